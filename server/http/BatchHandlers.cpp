/*
 * Turns a batch request into one engine call and the stored records back into JSON. The caller is
 * authenticated first, since both the batch and the idempotency key are tied to that user.
 */
#include "server/http/BatchHandlers.h"

#include "server/http/AnswerWhenKept.h"
#include "server/http/IdempotencyHeader.h"
#include "server/http/RecordJson.h"
#include "server/http/RequestJson.h"

namespace quillora::server {

BatchHandlers::BatchHandlers(Engine& engine) : engine_(engine) {}

void BatchHandlers::apply(const ApiRequest& request, Router::Answer answer)
{
    const Caller caller = engine_.accounts().authenticate(request.sessionToken);
    // Nothing has reached the engine yet, so a body that fails to parse leaves every record as it
    // was.
    const auto body = RequestJson::object(request.body, {"checks", "writes"});
    engine_.records().applyBatch(
        caller, RequestJson::batch(body),
        answerWhenKept<Records::BatchResults>(
            std::move(answer), IdempotencyHeader::keyOf(request, caller.userId),
            [](const Records::BatchResults& stored) {
                auto results = nlohmann::json::array();
                // Each result gets one entry in the same order; one without a record becomes {},
                // so later entries keep their positions.
                for (const auto& record : stored) {
                    results.push_back(record
                                          ? nlohmann::json{{"record", RecordJson::toJson(*record)}}
                                          : nlohmann::json::object());
                }
                return ApiResponse::json(200, {{"results", results}});
            }));
}

} // namespace quillora::server
