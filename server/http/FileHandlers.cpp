/*
 * Stores uploads through the engine and serves downloads as streams. An upload is answered by the
 * engine's callback; a download returns at once with the size and a function that reads the pieces
 * later.
 */
#include "server/http/FileHandlers.h"

#include "server/http/AnswerWhenKept.h"
#include "server/http/IdempotencyHeader.h"
#include "wire/Value.h"

namespace quillora::server {

FileHandlers::FileHandlers(Engine& engine) : engine_(engine) {}

void FileHandlers::upload(const ApiRequest& request, Router::Answer answer)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    const auto name = request.query.find("name");
    if (name == request.query.end()) {
        throw ApiError::badRequest("an upload needs ?name=");
    }
    engine_.files().upload(
        caller, name->second, request.body,
        answerWhenKept<wire::FileReference>(
            std::move(answer), IdempotencyHeader::keyOf(request, caller.userId),
            [](const wire::FileReference& file) {
                return ApiResponse::json(201, {{"file", wire::Value(file).toJson()}});
            }));
}

ApiResponse FileHandlers::download(const ApiRequest& request)
{
    const std::string id = request.params.at(0);
    // The size is looked up before the answer is built because the header announces it ahead of
    // the first piece.
    std::size_t size = 0;
    engine_.accounts().readAs(request.sessionToken,
                              [&](const Caller& caller, storage::StorageReader& reader) {
                                  size = engine_.files().size(reader, caller, id);
                              });
    // The reader runs after this method has returned, so it holds its own copy of id; files is a
    // reference and must outlive the answer.
    return ApiResponse::stream(
        "application/octet-stream", size,
        [&files = engine_.files(), id](std::size_t offset, std::size_t length) {
            return files.read(id, offset, length);
        });
}

} // namespace quillora::server
