/*
 * Ties the engine's parts to one storage and one set of rules, and puts rate limits in front of
 * two calls. A class code query is checked against two limiters before it runs and counted only if
 * it finds nothing, while an app-opened event is counted before its write is queued. Both refusals
 * are thrown straight to the caller.
 */
#include "server/engine/Engine.h"

#include "server/engine/ApiError.h"
#include "server/engine/DeferredWrite.h"

#include <algorithm>

namespace quillora::server {

Engine::Engine(std::unique_ptr<storage::Storage> storage, std::shared_ptr<const AccessRules> rules,
               std::size_t maxFileBytes, const AccessLimits& limits, const Clock& clock)
    : storage_(std::move(storage)), rules_(std::move(rules)), clock_(clock),
      idempotency_(*storage_, limits, clock),
      accounts_(*storage_, *rules_, limits, clock, idempotency_), records_(*rules_, idempotency_),
      files_(*storage_, *rules_, idempotency_, maxFileBytes),
      appOpenedPerAddress_(limits.appOpenedPerAddress, clock),
      classCodeMissesPerAccount_(limits.classCodeMissesPerAccount, clock),
      classCodeMissesPerAddress_(limits.classCodeMissesPerAddress, clock)
{
    // Runs last, when all members exist; if it throws, construction fails and the destructor does
    // not run.
    storage_->write([this](storage::StorageWriter& writer) { rules_->upgrade(writer); });
}

Engine::~Engine()
{
    // Members die in reverse order, so idempotency_ would go before storage_ while queued work and
    // held claims still point to it.
    storage_->finishWrites();
}

QueryResult Engine::find(storage::StorageReader& reader, const Caller& caller,
                         const std::string& clientAddress, const storage::RecordQuery& query,
                         const std::vector<std::string>& include, bool countOnly,
                         const std::string& after)
{
    if (!isClassCodeLookup(query, after)) {
        return records_.find(reader, caller, query, include, countOnly, after);
    }
    // The longer wait satisfies both limits: 1500 ms and 4200 ms give 4200, which the client sees
    // as 5 seconds.
    const std::int64_t wait = std::max(classCodeMissesPerAccount_.waitMs(caller.userId),
                                       classCodeMissesPerAddress_.waitMs(clientAddress));
    if (wait > 0) {
        throw ApiError::tooManyRequests("too many class codes that match no class; try again later",
                                        wait);
    }
    QueryResult result = records_.find(reader, caller, query, include, countOnly, after);
    // A count-only query answers in `count`, so its records can't tell a miss. A find that throws
    // counts nothing.
    if (result.count ? *result.count == 0 : result.records.empty()) {
        classCodeMissesPerAccount_.count(caller.userId);
        classCodeMissesPerAddress_.count(clientAddress);
    }
    return result;
}

void Engine::recordAppOpened(const std::string& clientAddress, Then<Done> then)
{
    // take() returns 0 once it has counted the event; a refused one is not counted.
    if (const std::int64_t wait = appOpenedPerAddress_.take(clientAddress)) {
        throw ApiError::tooManyRequests("too many app-opened events from this address", wait);
    }
    // The time is captured now, so work that waits or runs again records the same moment.
    DeferredWrite::submit<Done>(
        *storage_,
        [at = clock_.now()](storage::StorageWriter& writer, Done&) {
            writer.recordEvent("appOpened", at);
        },
        std::move(then));
}

// One classCode equality is enough, whatever other conditions stand beside it.
bool Engine::isClassCodeLookup(const storage::RecordQuery& query, const std::string& after)
{
    // The first page only: a later page of a lookup that found classes is no guess.
    return query.kind == "Class" && after.empty() &&
           std::any_of(query.equalities.begin(), query.equalities.end(),
                       [](const auto& equality) { return equality.first == "classCode"; });
}

} // namespace quillora::server
