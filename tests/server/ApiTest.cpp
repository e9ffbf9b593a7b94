// Every call over loopback HTTP, as a table of steps against one small class: each row
// is a request and the status and body parts it must get back. Rows run in order, so
// later rows see what earlier ones wrote.
#include "ServerFixture.h"

using nlohmann::json;

namespace {

// Rows of the table fill these fields by position, so a change in their order must be made in each
// row too. The target, body and expected parts may hold placeholders, which are replaced just
// before the call.
struct ApiCase
{
    const char* name;
    const char* method;
    std::string target;
    // Null in the rows that send no body; fill() hands null back unchanged.
    json body;
    // When false, the call is given an empty token instead of Ann's.
    bool withSession;
    unsigned status;
    // Only the parts that matter to the row. The "current user" row, for example, leaves out the
    // points Ann signed up with.
    json expected;
};

// Replaces {class}, {task}, {ann} in a text with the ids of the scenario.
std::string fill(std::string text, const std::map<std::string, std::string>& ids)
{
    // With task mapped to an id X, "/v1/records/Task/{task}" becomes "/v1/records/Task/X". A name
    // without an entry in the map stays in the text as it is.
    for (const auto& [name, id] : ids) {
        const std::string placeholder = "{" + name + "}";
        // The search starts again from the front after each replacement, so repeated placeholders
        // are filled too. It ends only because an id does not contain its own placeholder.
        for (auto at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder)) {
            text.replace(at, placeholder.size(), id);
        }
    }
    return text;
}

// Works on the dumped text, so a placeholder is found at any depth. JSON's own braces do not clash
// with it, since in dumped text an opening brace is followed by a quote or a closing brace, not by
// a bare name. Ids go in unescaped and so must hold no quotes or backslashes, or the parse would
// fail.
json fill(const json& value, const std::map<std::string, std::string>& ids)
{
    return value.is_null() ? value : json::parse(fill(value.dump(), ids));
}

class ApiTest : public ServerFixture
{
};

// One test holds the whole table because its rows share Ann's session and the records created
// here.
TEST_F(ApiTest, EachCallAnswersAsDocumented)
{
    const Account ann = signUp("ann@example.org", {{"fullName", "Ann Lee"}, {"points", 0}});
    const std::string classId = create(ann, "Class", {{"name", "Math 1"}, {"classCode", "ABCDE"}});
    // The points are the text "10", not a number: the row that queries for the integer 10 depends
    // on this to find nothing. The flag and the date are there for the row that matches on both.
    const std::string taskId = create(ann, "Task",
                                      {{"name", "Read"},
                                       {"points", "10"},
                                       {"isCompleted", false},
                                       {"myClass", ref("Class", classId)},
                                       {"dueDate", {{"type", "date"}, {"ms", 1765692000000}}}});
    // The keys are the names written between braces in the rows.
    const std::map<std::string, std::string> ids{
        {"class", classId}, {"task", taskId}, {"ann", ann.id}};
    // Holds the placeholder, not the id; it is filled together with the row that uses it.
    const json classRef = ref("Class", "{class}");

    // Order matters. The row that reads "Math 1" must come before the update to "Math 2". The
    // counter is absent at first, so adding 5 gives 5; then 5 - 50 = -45 is raised to the floor of
    // 0. The task is deleted only after the queries that find it, and the log-out is next to last
    // because it ends the session the other rows use. In the "$in" row, "noSuchClas" names no
    // class made here, so the match comes from the second reference.
    const std::vector<ApiCase> cases = {
        {"health", "GET", "/health", nullptr, false, 200, {{"status", "ok"}}},
        {"app opened without a session",
         "POST",
         "/v1/events/app-opened",
         {{"launchOptions", json::object()}},
         false,
         200,
         json::object()},
        {"current user",
         "GET",
         "/v1/users/me",
         nullptr,
         true,
         200,
         {{"user",
           {{"kind", "User"},
            {"objectId", "{ann}"},
            {"data", {{"username", "ann@example.org"}, {"fullName", "Ann Lee"}}}}}}},
        {"get by id",
         "GET",
         "/v1/records/Class/{class}",
         nullptr,
         true,
         200,
         {{"record", {{"kind", "Class"}, {"objectId", "{class}"}, {"data", {{"name", "Math 1"}}}}},
          {"included", json::array()}}},
        {"get with include",
         "GET",
         "/v1/records/Task/{task}?include=myClass",
         nullptr,
         true,
         200,
         {{"record", {{"data", {{"myClass", classRef}}}}},
          {"included", {{{"objectId", "{class}"}, {"data", {{"classCode", "ABCDE"}}}}}}}},
        {"query by text",
         "POST",
         "/v1/query",
         {{"kind", "Class"}, {"where", {{"classCode", "ABCDE"}}}},
         true,
         200,
         {{"records", {{{"objectId", "{class}"}}}}}},
        {"query by text of another case finds nothing",
         "POST",
         "/v1/query",
         {{"kind", "Class"}, {"where", {{"classCode", "abcde"}}}},
         true,
         200,
         {{"records", json::array()}}},
        {"query by reference with include",
         "POST",
         "/v1/query",
         {{"kind", "Task"}, {"where", {{"myClass", classRef}}}, {"include", {"myClass"}}},
         true,
         200,
         {{"records", {{{"objectId", "{task}"}}}}, {"included", {{{"objectId", "{class}"}}}}}},
        {"query by boolean and date",
         "POST",
         "/v1/query",
         {{"kind", "Task"},
          {"where",
           {{"isCompleted", false}, {"dueDate", {{"type", "date"}, {"ms", 1765692000000}}}}}},
         true,
         200,
         {{"records", {{{"objectId", "{task}"}}}}}},
        {"an integer does not match the text of its digits",
         "POST",
         "/v1/query",
         {{"kind", "Task"}, {"where", {{"points", 10}}}},
         true,
         200,
         {{"records", json::array()}}},
        {"query by one of several values",
         "POST",
         "/v1/query",
         {{"kind", "Task"},
          {"where",
           {{"myClass",
             {{"$in", {{{"type", "ref"}, {"kind", "Class"}, {"id", "noSuchClas"}}, classRef}}}}}}},
         true,
         200,
         {{"records", {{{"objectId", "{task}"}}}}}},
        {"\"$in\" takes an array",
         "POST",
         "/v1/query",
         {{"kind", "Task"}, {"where", {{"myClass", {{"$in", classRef}}}}}},
         true,
         400,
         {{"code", "bad_request"}}},
        {"\"$in\" takes values to compare",
         "POST",
         "/v1/query",
         {{"kind", "Task"}, {"where", {{"myClass", {{"$in", json::array({nullptr})}}}}}},
         true,
         400,
         {{"code", "invalid_value"}}},
        {"an empty \"$in\" is refused",
         "POST",
         "/v1/query",
         {{"kind", "Task"}, {"where", {{"myClass", {{"$in", json::array()}}}}}},
         true,
         400,
         {{"code", "bad_request"}}},
        {"query by username",
         "POST",
         "/v1/query",
         {{"kind", "User"}, {"where", {{"username", "ann@example.org"}}}},
         true,
         200,
         {{"records", {{{"objectId", "{ann}"}}}}}},
        {"query by objectId",
         "POST",
         "/v1/query",
         {{"kind", "Task"}, {"where", {{"objectId", "{task}"}}}},
         true,
         200,
         {{"records", {{{"objectId", "{task}"}}}}}},
        {"count",
         "POST",
         "/v1/query",
         {{"kind", "Task"}, {"count", true}},
         true,
         200,
         {{"count", 1}}},
        {"update sets and nulls keys",
         "PATCH",
         "/v1/records/Class/{class}",
         {{"set", {{"name", "Math 2"}, {"classType", nullptr}}}},
         true,
         200,
         {{"record", {{"data", {{"name", "Math 2"}, {"classType", nullptr}}}}}}},
        {"increment from absent",
         "PATCH",
         "/v1/records/Class/{class}",
         {{"increment", {{"counter", {{"by", 5}}}}}},
         true,
         200,
         {{"record", {{"data", {{"counter", 5}}}}}}},
        {"increment stops at its floor",
         "PATCH",
         "/v1/records/Class/{class}",
         {{"increment", {{"counter", {{"by", -50}, {"floor", 0}}}}}},
         true,
         200,
         {{"record", {{"data", {{"counter", 0}}}}}}},
        {"update own account",
         "PATCH",
         "/v1/records/User/{ann}",
         {{"set", {{"role", "Teacher"}}}},
         true,
         200,
         {{"record", {{"data", {{"role", "Teacher"}, {"username", "ann@example.org"}}}}}}},
        {"delete", "DELETE", "/v1/records/Task/{task}", nullptr, true, 200, json::object()},
        {"deleted is gone",
         "GET",
         "/v1/records/Task/{task}",
         nullptr,
         true,
         404,
         {{"code", "not_found"}}},
        {"log out", "POST", "/v1/logout", nullptr, true, 200, json::object()},
        {"the ended session is refused",
         "GET",
         "/v1/users/me",
         nullptr,
         true,
         401,
         {{"code", "invalid_session"}}},
    };
    for (const ApiCase& c : cases) {
        // Puts the row's name into the message of a failure below, which would otherwise show only
        // the shared line.
        SCOPED_TRACE(c.name);
        const auto response =
            call(c.method, fill(c.target, ids), fill(c.body, ids), c.withSession ? ann.token : "");
        // A failed expectation does not stop the loop, so one broken row can make later rows that
        // build on it fail as well; look at the first failure.
        EXPECT_EQ(response.status, c.status) << response.body;
        EXPECT_TRUE(containsJson(response.json(), fill(c.expected, ids))) << response.body;
    }
}

} // namespace
