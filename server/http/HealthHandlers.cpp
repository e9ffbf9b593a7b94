#include "server/http/HealthHandlers.h"

#include "server/http/LogText.h"
#include "server/log/ServerLog.h"
#include "server/storage/Storage.h"

#include <exception>

namespace quillora::server {

namespace {

// The database's own words go to the log only: they may name hosts and users.
ApiResponse notReady(const std::exception_ptr& failure)
{
    std::string reason = "an unknown failure";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
    }
    ServerLog::error("not ready: " + LogText::printable(reason));
    return ApiResponse::error(
        ApiError::unavailable("the database does not answer; try again shortly"));
}

} // namespace

HealthHandlers::HealthHandlers(storage::Storage& storage) : storage_(storage) {}

void HealthHandlers::ready(const ApiRequest&, Router::Answer answer)
{
    try {
        // A read that touches the records, and an empty write: the write lock is what a
        // locked SQLite file or a stuck writer withholds while reads still pass.
        storage_.read([](storage::StorageReader& reader) { reader.idExists("ready"); });
        storage_.submitWrite([](storage::StorageWriter&) {},
                             [answer](std::exception_ptr failure) {
                                 answer([failure] {
                                     return failure ? notReady(failure)
                                                    : ApiResponse::json(200, {{"status", "ready"}});
                                 });
                             });
    } catch (...) {
        const auto failure = std::current_exception();
        answer([failure] { return notReady(failure); });
    }
}

} // namespace quillora::server
