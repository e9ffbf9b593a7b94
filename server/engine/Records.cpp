#include "server/engine/Records.h"

#include "server/engine/ApiError.h"
#include "server/engine/QueryCursor.h"
#include "server/engine/RecordWrites.h"
#include "wire/Name.h"

#include <iterator>

namespace quillora::server {

using storage::StoredRecord;

// Both arguments are kept as references, so they must outlive this object.
Records::Records(const AccessRules& rules, Idempotency& idempotency)
    : rules_(rules), idempotency_(idempotency)
{}

void Records::create(const Caller& caller, const std::string& kind, RecordChanges changes,
                     WriteReply<StoredRecord> reply)
{
    // A batch of one write and no checks. The id is empty because RecordWrites::create draws it
    // later, inside the transaction.
    applyBatch(caller, {{}, {{Batch::Write::Action::Create, kind, "", std::move(changes)}}},
               firstResult(std::move(reply)));
}

QueryResult Records::get(storage::StorageReader& reader, const Caller& caller,
                         const std::string& kind, const std::string& id,
                         const std::vector<std::string>& include) const
{
    checkKind(kind);
    checkId(id);
    // The default query passes every test, so this checks the include keys alone.
    checkQuery(storage::RecordQuery{}, include);
    QueryResult result;
    const auto access = rules_.forCaller(caller, reader);
    auto record = reader.findRecord(kind, id);
    // A record the caller may not read is one that does not exist, to the caller.
    auto shown = record ? access->visible(std::move(*record), CallerAccess::Scope::EachRecord)
                        : std::nullopt;
    if (!shown) {
        throw ApiError::notFound(kind + " " + id + " does not exist");
    }
    result.records.push_back(std::move(*shown));
    result.included = included(reader, *access, result.records, include);
    return result;
}

void Records::update(const Caller& caller, const std::string& kind, const std::string& id,
                     RecordChanges changes, WriteReply<StoredRecord> reply)
{
    applyBatch(caller, {{}, {{Batch::Write::Action::Update, kind, id, std::move(changes)}}},
               firstResult(std::move(reply)));
}

void Records::remove(const Caller& caller, const std::string& kind, const std::string& id,
                     WriteReply<Done> reply)
{
    // A deletion's only result is an empty optional, which firstResult would dereference, so this
    // reply converts to Done without looking at the results.
    applyBatch(caller, {{}, {{Batch::Write::Action::Delete, kind, id, {}}}},
               std::move(reply).from<BatchResults>([](const BatchResults&) { return Done{}; }));
}

void Records::applyBatch(const Caller& caller, Batch batch, WriteReply<BatchResults> reply)
{
    checkBatch(caller, batch);
    // The work is queued and may run after this call has returned, so it owns copies of the caller
    // and the batch. It also holds this, so the Records object must outlive the queued writes.
    idempotency_.submit<BatchResults>(
        [this, caller, batch = std::move(batch)](storage::StorageWriter& writer,
                                                 BatchResults& results) {
            writeBatch(writer, caller, batch, results);
        },
        std::move(reply));
}

// Everything that does not depend on the stored state is refused before the write.
void Records::checkBatch(const Caller& caller, const Batch& batch)
{
    for (const Batch::Check& check : batch.checks) {
        // Checks only count, so there are no include keys to pass.
        checkQuery(check.query, {});
    }
    for (const Batch::Write& write : batch.writes) {
        switch (write.action) {
        case Batch::Write::Action::Create:
            checkCreate(write.kind, write.changes);
            break;
        case Batch::Write::Action::Update:
            checkUpdate(caller, write.kind, write.id);
            break;
        case Batch::Write::Action::Delete:
            checkRemove(write.kind, write.id);
            break;
        }
    }
}

void Records::writeBatch(storage::StorageWriter& writer, const Caller& caller, const Batch& batch,
                         BatchResults& results) const
{
    // Access is built on the writer, so the rules and the counts below see the same transaction as
    // the writes.
    const auto access = rules_.forCaller(caller, writer);
    for (std::size_t i = 0; i < batch.checks.size(); ++i) {
        const auto& query = batch.checks[i].query;
        // The access rules look at the query first, as an argument, and return the scope that
        // tells countVisible how to count. All checks run before the first write, so the counts
        // describe the store as the batch found it. For example, a check with count 0 guards a
        // create against an existing match: if one is found, 1 differs from 0 and the batch ends
        // in a conflict.
        const auto found = countVisible(writer, *access, query, access->checkBatchQuery(query));
        if (found != batch.checks[i].count) {
            throw ApiError::conflict("the store has changed: check " + std::to_string(i) +
                                     " found " + std::to_string(found) + " records, not " +
                                     std::to_string(batch.checks[i].count));
        }
    }
    // The rules judge the whole batch before its first write is applied.
    access->checkWrites(batch);
    for (const Batch::Write& write : batch.writes) {
        // One result is pushed for each write, deletions included, so results[i] belongs to
        // batch.writes[i]. Both firstResult and settle are handed results built this way.
        results.push_back(applyWrite(writer, write));
    }
    // Runs last because it is given the results, which hold the ids and values the writes
    // produced. A throw here still fails the batch as a whole.
    access->settle(writer, batch, results);
}

// Fits a batch of exactly one create or update: front() needs at least one result, and the
// dereference needs that result to hold a record.
WriteReply<Records::BatchResults> Records::firstResult(WriteReply<StoredRecord> reply)
{
    return std::move(reply).from<BatchResults>(
        [](const BatchResults& results) { return *results.front(); });
}

QueryResult Records::find(storage::StorageReader& reader, const Caller& caller,
                          const storage::RecordQuery& asked,
                          const std::vector<std::string>& include, bool countOnly,
                          const std::string& after) const
{
    checkQuery(asked, include);
    const storage::RecordQuery query = withStoredAddresses(reader, asked);
    storage::RecordQuery page = query;
    if (!after.empty()) {
        page.after = QueryCursor::decode(after, query.orderAscending.value_or(""));
    }
    QueryResult result;
    if (query.relatedTo &&
        !reader.findRecord(query.relatedTo->ownerKind, query.relatedTo->ownerId)) {
        throw ApiError::notFound(query.relatedTo->ownerKind + " " + query.relatedTo->ownerId +
                                 " does not exist");
    }
    const auto access = rules_.forCaller(caller, reader);
    const auto scope = access->checkQuery(query);
    if (countOnly) {
        result.count = countVisible(reader, *access, query, scope);
        return result;
    }
    readPage(reader, *access, scope, page, include, result);
    return result;
}

storage::RecordQuery Records::withStoredAddresses(storage::StorageReader& reader,
                                                  storage::RecordQuery query)
{
    // A user name is an e-mail address, kept as typed and found without regard to case: a
    // parent types the child's address as it comes.
    if (query.kind != "User") {
        return query;
    }
    for (auto& [key, value] : query.equalities) {
        if (key == "username" && value.is<std::string>()) {
            if (const auto account = reader.findAccountByAddress(value.as<std::string>())) {
                value = wire::Value(account->username);
            }
        }
    }
    return query;
}

// Gives the stored record for a create or update and an empty optional for a deletion, as
// BatchResults expects.
std::optional<StoredRecord> Records::applyWrite(storage::StorageWriter& writer,
                                                const Batch::Write& write)
{
    switch (write.action) {
    case Batch::Write::Action::Create:
        return RecordWrites::create(writer, write.kind, write.changes);
    case Batch::Write::Action::Update:
        return RecordWrites::update(writer, write.kind, write.id, write.changes);
    case Batch::Write::Action::Delete:
        RecordWrites::remove(writer, write.kind, write.id);
        break;
    }
    return std::nullopt;
}

void Records::checkCreate(const std::string& kind, const RecordChanges& changes)
{
    checkKind(kind);
    if (kind == "User") {
        throw ApiError::forbidden("users are made by sign-up");
    }
    // An increment adds to a stored value, and a record being created has none yet.
    if (!changes.increment.empty()) {
        throw ApiError::badRequest("\"increment\" applies to stored records only");
    }
}

void Records::checkUpdate(const Caller& caller, const std::string& kind, const std::string& id)
{
    checkKind(kind);
    checkId(id);
    // Compares ids only, so another user's account is refused without a look at the store, whether
    // or not it exists.
    if (kind == "User" && id != caller.userId) {
        throw ApiError::forbidden("a user account can be changed only by its own session");
    }
}

void Records::checkRemove(const std::string& kind, const std::string& id)
{
    checkKind(kind);
    checkId(id);
    if (kind == "User") {
        throw ApiError::forbidden("user accounts cannot be deleted");
    }
}

// Fills result with one page. It reads one record beyond the page size, drops what the caller may
// not see, adds the included records and stops at whichever limit comes first, the number of
// records or their bytes. Hidden records take no place on the page but do move the cursor, so a
// page can be short or even empty and still have a next.
void Records::readPage(storage::StorageReader& reader, CallerAccess& access,
                       CallerAccess::Scope scope, const storage::RecordQuery& query,
                       const std::vector<std::string>& include, QueryResult& result)
{
    const std::int64_t size = query.limit.value_or(defaultPageSize);
    storage::RecordQuery probe = query;
    // With the default size of 100 the probe asks for 101 records. If 101 come back, more is true;
    // the 101st is shown only if an earlier one was hidden, and otherwise opens the next page.
    probe.limit = size + 1; // one more than the page tells whether more follow
    probe.maxDataBytes = maxPageBytes;
    auto found = reader.findRecords(probe);

    std::size_t readBytes = 0;
    // Summed before the loop below, which moves the records out of found.
    for (const StoredRecord& record : found) {
        readBytes += record.dataBytes;
    }
    // Reading stopped at the budget: more may follow even when the probe came back short.
    bool more = readBytes >= maxPageBytes || found.size() > static_cast<std::size_t>(size);
    std::size_t pageBytes = 0;
    std::set<std::pair<std::string, std::string>> seen;
    // The next page starts after the last record looked at, shown or not.
    std::optional<QueryCursor::Position> last;
    const std::string order = query.orderAscending.value_or("");
    for (StoredRecord& record : found) {
        // Tested before the record is looked at, so last stays on the final record of this page.
        // With a limit of 0 the loop ends here at once, last stays empty and no next is set.
        if (result.records.size() == static_cast<std::size_t>(size)) {
            break;
        }
        // Taken before the record is moved into visible, since the cursor needs its values
        // afterwards.
        const auto position = QueryCursor::positionOf(record, order);
        auto shown = access.visible(std::move(record), scope);
        if (!shown) {
            last = position;
            continue;
        }
        // Included records count towards the page's bytes. One that an earlier record already
        // brought in is left out by seen, so its bytes are counted once.
        auto referred = includedBy(reader, access, *shown, include, seen);
        std::size_t bytes = shown->dataBytes;
        for (const StoredRecord& target : referred) {
            bytes += target.dataBytes;
        }
        // A page holds at least one record, however large.
        if (!result.records.empty() && pageBytes + bytes > maxPageBytes) {
            // The record that does not fit is dropped without moving last, so the next page reads
            // it again and starts with it. With 1.5 MiB on the page, a record of 1 MiB would make
            // 2.5 MiB, over the limit of 2 MiB, and waits.
            more = true;
            break;
        }
        pageBytes += bytes;
        last = position;
        result.records.push_back(std::move(*shown));
        std::move(referred.begin(), referred.end(), std::back_inserter(result.included));
    }
    if (more && last) {
        result.next = QueryCursor::encode(order, *last);
    }
}

// Lets the store count when the scope does not call for a look at each record. Otherwise it reads
// the matches and asks visible about every one, which costs time in proportion to the matches, not
// to the visible records.
std::int64_t Records::countVisible(storage::StorageReader& reader, CallerAccess& access,
                                   const storage::RecordQuery& query, CallerAccess::Scope scope)
{
    if (scope != CallerAccess::Scope::EachRecord) {
        return reader.countRecords(query);
    }
    // Counted page by page, so that a count never holds all of its matches.
    storage::RecordQuery page = query;
    // Order does not change a count, and the positions taken below are built for a query without
    // one, so the two must agree.
    page.orderAscending.reset();
    // Replaces any limit of the query, which therefore does not cap this count.
    page.limit = maxPageSize;
    std::int64_t count = 0;
    while (true) {
        auto records = reader.findRecords(page);
        for (StoredRecord& record : records) {
            // Set for each record before it is moved away; the last one's position remains and
            // starts the next read. Hidden records move it too, or the loop would read them again.
            page.after = QueryCursor::positionOf(record, "");
            count += access.visible(std::move(record), scope) ? 1 : 0;
        }
        // A short page is the last. 2,500 matches take reads of 1,000, 1,000 and 500; exactly
        // 2,000 take a third read that finds nothing.
        if (records.size() < static_cast<std::size_t>(maxPageSize)) {
            return count;
        }
    }
}

void Records::checkKind(const std::string& kind)
{
    if (!wire::Name::isValid(kind)) {
        throw ApiError::invalidName("\"" + kind +
                                    "\" is not a valid kind: use 1 to 64 letters, digits or _");
    }
}

void Records::checkId(const std::string& id)
{
    // A malformed id gets the same kind of error as an id with no record, since no record can have
    // it.
    if (!wire::Name::isValidId(id)) {
        throw ApiError::notFound("\"" + id + "\" is not a record id");
    }
}

void Records::checkQuery(const storage::RecordQuery& query, const std::vector<std::string>& include)
{
    if (query.kind) {
        checkKind(*query.kind);
    }
    for (const auto& [key, value] : query.equalities) {
        if (!wire::Name::isValid(key)) {
            throw ApiError::invalidName("\"" + key + "\" is not a valid key");
        }
        if (value.is<wire::RelationMarker>()) {
            throw ApiError::invalidValue("\"" + key + "\": a relation cannot be compared");
        }
    }
    for (const auto& [key, values] : query.oneOf) {
        if (!wire::Name::isValid(key)) {
            throw ApiError::invalidName("\"" + key + "\" is not a valid key");
        }
        if (values.empty() || values.size() > static_cast<std::size_t>(maxPageSize)) {
            throw ApiError::badRequest("\"" + key + "\": \"$in\" lists 1 to " +
                                       std::to_string(maxPageSize) + " values");
        }
        for (const wire::Value& value : values) {
            if (value.isNull() || value.is<wire::RelationMarker>()) {
                throw ApiError::invalidValue("\"" + key +
                                             "\": \"$in\" lists values to compare, not null");
            }
        }
    }
    if (query.relatedTo) {
        checkKind(query.relatedTo->ownerKind);
        if (!wire::Name::isValid(query.relatedTo->key)) {
            throw ApiError::invalidName("\"" + query.relatedTo->key + "\" is not a valid key");
        }
        if (!wire::Name::isValidId(query.relatedTo->ownerId)) {
            throw ApiError::invalidValue("\"relatedTo\" needs a record id");
        }
    }
    if (query.orderAscending && !wire::Name::isValid(*query.orderAscending)) {
        throw ApiError::invalidName("\"" + *query.orderAscending + "\" is not a valid key");
    }
    if (query.equalities.size() + query.oneOf.size() > maxEqualities) {
        throw ApiError::badRequest("a query may compare at most " + std::to_string(maxEqualities) +
                                   " keys");
    }
    if (query.limit && (*query.limit < 0 || *query.limit > maxPageSize)) {
        throw ApiError::badRequest("\"limit\" must be 0 to " + std::to_string(maxPageSize) +
                                   "; page on with \"after\"");
    }
    if (include.size() > maxIncludeKeys) {
        throw ApiError::badRequest("a read may include at most " + std::to_string(maxIncludeKeys) +
                                   " keys");
    }
    for (const std::string& key : include) {
        if (!wire::Name::isValid(key)) {
            throw ApiError::invalidName("\"" + key + "\" is not a valid key to include");
        }
    }
}

std::vector<StoredRecord> Records::included(storage::StorageReader& reader, CallerAccess& access,
                                            const std::vector<StoredRecord>& records,
                                            const std::vector<std::string>& keys)
{
    std::vector<StoredRecord> result;
    // Shared by all the records, so a target that several of them refer to is returned once.
    std::set<std::pair<std::string, std::string>> seen;
    for (const StoredRecord& record : records) {
        auto referred = includedBy(reader, access, record, keys, seen);
        std::move(referred.begin(), referred.end(), std::back_inserter(result));
    }
    return result;
}

// Follows references one level deep: those inside an included record are not followed. A key that
// is absent or holds something other than a reference is skipped without an error.
std::vector<StoredRecord> Records::includedBy(storage::StorageReader& reader, CallerAccess& access,
                                              const StoredRecord& record,
                                              const std::vector<std::string>& keys,
                                              std::set<std::pair<std::string, std::string>>& seen)
{
    std::vector<StoredRecord> result;
    for (const std::string& key : keys) {
        const auto it = record.data.find(key);
        if (it == record.data.end() || !it->second.is<wire::Reference>()) {
            continue;
        }
        const auto& ref = it->second.as<wire::Reference>();
        // Marked as seen before the lookup, so a target that is missing or hidden is not looked up
        // again for later records either.
        if (!seen.insert({ref.kind, ref.id}).second) {
            continue;
        }
        // A reference to a deleted record, or one the caller may not read, includes
        // nothing: readers treat it as absent.
        auto target = reader.findRecord(ref.kind, ref.id);
        auto shown = target ? access.visible(std::move(*target), CallerAccess::Scope::EachRecord)
                            : std::nullopt;
        if (shown) {
            result.push_back(std::move(*shown));
        }
    }
    return result;
}

} // namespace quillora::server
