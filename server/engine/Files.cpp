/*
 * Checks and queues file uploads, and serves stored files back. An upload has its name and size
 * checked before anything is queued; the write that Idempotency then runs picks the id and inserts
 * the file. A download takes two steps: size() settles whether the caller may read the file, then
 * read() fetches a range by id alone, in a read of its own. So size() has to come first, as read()
 * asks nothing about the caller.
 */
#include "server/engine/Files.h"

#include "server/engine/ApiError.h"
#include "server/engine/Clock.h"
#include "server/engine/Secrets.h"
#include "wire/Name.h"

namespace quillora::server {

namespace {

constexpr std::size_t fileIdLength = 16;

} // namespace

Files::Files(storage::Storage& storage, const AccessRules& rules, Idempotency& idempotency,
             std::size_t maxFileBytes)
    : storage_(storage), rules_(rules), idempotency_(idempotency), maxFileBytes_(maxFileBytes)
{}

void Files::upload(const Caller&, const std::string& name, std::string bytes,
                   WriteReply<wire::FileReference> reply)
{
    if (!wire::Name::isValidFileName(name)) {
        throw ApiError::invalidName("\"" + name +
                                    "\" is not a valid file name: use 1 to 128 letters, digits, "
                                    "_ . or -, not starting with a dot");
    }
    if (bytes.size() > maxFileBytes_) {
        throw ApiError::tooLarge("a file may hold at most " + std::to_string(maxFileBytes_) +
                                 " bytes");
    }
    // Shared, so that the bytes are never copied, however often the write is tried.
    auto file = std::make_shared<storage::StoredFile>(
        storage::StoredFile{"", name, std::move(bytes), Clock::nowMs()});
    idempotency_.submit<wire::FileReference>(
        [file](storage::StorageWriter& writer, wire::FileReference& reference) {
            // Picked within the write, so that the check for a free id and the insert share one
            // transaction. A repeated try picks a new id.
            do {
                file->id = Secrets::randomId(fileIdLength);
            } while (writer.idExists(file->id));
            writer.insertFile(*file);
            reference = {file->name, file->id};
        },
        std::move(reply));
}

std::size_t Files::size(storage::StorageReader& reader, const Caller& caller,
                        const std::string& id) const
{
    std::optional<std::int64_t> size;
    // A malformed id skips the lookup and gets the same not_found as an unknown one.
    if (wire::Name::isValidId(id)) {
        size = reader.fileSize(id);
        // Clearing the size makes a file the caller may not read look just like a missing one, so
        // the answer does not reveal that it exists.
        if (size && !rules_.forCaller(caller, reader)->mayReadFile(id)) {
            size.reset();
        }
    }
    if (!size) {
        throw ApiError::notFound("file " + id + " does not exist");
    }
    return static_cast<std::size_t>(*size);
}

std::string Files::read(const std::string& id, std::size_t offset, std::size_t length)
{
    std::string bytes;
    // The callback fills a local through a reference, so it has to have run by the time this call
    // returns.
    storage_.read([&](storage::StorageReader& reader) {
        bytes = reader.readFile(id, static_cast<std::int64_t>(offset), length);
    });
    return bytes;
}

} // namespace quillora::server
