// The router answers every request with JSON, whatever its handler throws and whatever
// bytes its path and messages hold.
#include "server/http/Router.h"

#include <gtest/gtest.h>
#include <stdexcept>

using quillora::server::ApiError;
using quillora::server::ApiRequest;
using quillora::server::ApiResponse;
using quillora::server::Router;

namespace {

// A Router is driven directly, with no server or socket. Three routes throw in different ways and
// the last case asks for a path with no route; each answer must be parseable JSON with the
// expected status, code and message. Stderr is captured around the whole loop and read once at the
// end, to tell logged failures from unlogged ones.
TEST(RouterTest, EveryFailureBecomesAJsonAnswerWithTheWholeMessage)
{
    Router router("app", "key");
    router.add("GET", "/int", [](const ApiRequest&) -> ApiResponse { throw 42; });
    router.add("GET", "/runtime",
               [](const ApiRequest&) -> ApiResponse { throw std::runtime_error("disk on fire"); });
    router.add("GET", "/refused", [](const ApiRequest&) -> ApiResponse {
        // The explicit length of 11 keeps the text after the NUL; without it the string would end
        // at "cut".
        throw ApiError::badRequest(std::string("cut\0here \xff!", 11));
    });
    struct Case
    {
        const char* name;
        std::string path;
        unsigned status;
        const char* code;
        std::string messagePart;
    };
    // The expected texts hold U+FFFD, the bytes ef bf bd, in place of an invalid byte. The
    // refusal's 11 bytes so become 13: one byte goes and three come in.
    const std::vector<Case> cases = {
        {"a handler throwing what is no exception", "/int", 500, "internal", "nothing was changed"},
        {"a handler failing inside", "/runtime", 500, "internal", "nothing was changed"},
        {"a message with a NUL and a byte that is not UTF-8", "/refused", 400, "bad_request",
         std::string("cut\0here \xef\xbf\xbd!", 13)},
        {"a path that is not UTF-8", "/\xff\xfe", 404, "not_found", "no call GET /\xef\xbf\xbd"},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApiRequest request;
        request.method = "GET";
        request.path = c.path;
        ApiResponse response;
        // The callback writes to a local of this iteration and the checks follow directly, so the
        // answer must arrive before handle() returns.
        router.handle(request, [&response](ApiResponse answer) { response = std::move(answer); });
        EXPECT_EQ(response.status, c.status);
        // The last argument turns parse exceptions off, so a malformed body gives a discarded
        // value that the next check reports along with its text.
        const auto body = nlohmann::json::parse(response.body, nullptr, false);
        ASSERT_FALSE(body.is_discarded()) << response.body;
        EXPECT_EQ(body["code"], c.code);
        EXPECT_NE(body["error"].get<std::string>().find(c.messagePart), std::string::npos)
            << response.body;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // Internal failures are logged with what went wrong; refusals are not.
    EXPECT_NE(log.find("disk on fire"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /int"), std::string::npos) << log;
    EXPECT_EQ(log.find("/refused"), std::string::npos) << log;
}

} // namespace
