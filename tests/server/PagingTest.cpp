// Queries answer in pages: a default and a largest page size, and "next" to page on.
// Paging on through any order yields exactly the records of one large page, in its order.
#include "ServerFixture.h"

#include <thread>

using nlohmann::json;

namespace {

class PagingTest : public ServerFixture
{
protected:
    // Creates `count` records of `kind` from four clients at once (group commit makes
    // that quick); `data(i)` gives the data of the i-th.
    void createMany(const Account& as, const std::string& kind, int count,
                    const std::function<json(int)>& data)
    {
        std::vector<std::thread> threads;
        for (int c = 0; c < 4; ++c) {
            threads.emplace_back([&, c] {
                HttpTestClient own(server->port());
                for (int i = c; i < count; i += 4) {
                    const auto response =
                        own.request("POST", "/v1/records/" + kind, json{{"data", data(i)}}.dump(),
                                    {{"X-Quillora-Application-Id", applicationId},
                                     {"X-Quillora-Client-Key", clientKey},
                                     {"X-Quillora-Session-Token", as.token}});
                    EXPECT_EQ(response.status, 201u) << response.body;
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }

    // The objectIds of every page of `query`, following "next"; counts the pages.
    std::vector<std::string> allPages(const Account& as, json request, int* pages = nullptr)
    {
        std::vector<std::string> ids;
        for (int page = 1;; ++page) {
            const json answer = query(as, request);
            for (const json& record : answer["records"]) {
                ids.push_back(record["objectId"]);
            }
            if (!answer.contains("next")) {
                if (pages) {
                    *pages = page;
                }
                return ids;
            }
            request["after"] = answer["next"];
        }
    }
};

TEST_F(PagingTest, WithoutALimitAPageHoldsTheDefaultAndNextLeadsOn)
{
    const Account ann = signUp("ann@example.org");
    createMany(ann, "Task", 130, [](int i) { return json{{"n", i}}; });
    const json first = query(ann, {{"kind", "Task"}});
    EXPECT_EQ(first["records"].size(), 100u);
    ASSERT_TRUE(first["next"].is_string());
    const json second = query(ann, {{"kind", "Task"}, {"after", first["next"]}});
    EXPECT_EQ(second["records"].size(), 30u);
    EXPECT_FALSE(second.contains("next"));

    const json whole = query(ann, {{"kind", "Task"}, {"limit", 1000}});
    EXPECT_EQ(whole["records"].size(), 130u);
    EXPECT_FALSE(whole.contains("next"));
    // A count counts every match, whatever the page.
    EXPECT_EQ(query(ann, {{"kind", "Task"}, {"count", true}, {"limit", 5}})["count"], 130);
}

TEST_F(PagingTest, PagingOnInEveryOrderGivesOneLargePageInItsOrder)
{
    const Account ann = signUp("ann@example.org");
    const std::string classId = create(ann, "Class", {{"name", "Math"}});
    // Ranks with ties, gaps (no key, or null) and values of several types, so that the
    // order has runs of equal values and records without the key.
    createMany(ann, "Task", 40, [&](int i) {
        json data{{"n", i}, {"myClass", ref("Class", classId)}};
        if (i % 5 == 1) {
            data["rank"] = nullptr;
        } else if (i % 5 == 2) {
            data["rank"] = "text " + std::to_string(i % 3);
        } else if (i % 5 != 0) {
            data["rank"] = i % 4;
        }
        if (i % 7 == 0) {
            data["rank"] = {{"type", "float"}, {"value", 1.5}};
        }
        return data;
    });
    for (int i = 0; i < 40; i += 3) {
        // Some updated, so that updatedAt differs from the natural order.
        const auto tasks = query(ann, {{"kind", "Task"}, {"where", {{"n", i}}}})["records"];
        ASSERT_EQ(call("PATCH", "/v1/records/Task/" + tasks[0]["objectId"].get<std::string>(),
                       {{"set", {{"touched", true}}}}, ann.token)
                      .status,
                  200u);
    }
    const json byClass = {{"myClass", ref("Class", classId)}};
    const std::vector<std::pair<const char*, json>> cases = {
        {"natural order", {{"kind", "Task"}}},
        {"natural order with an equality", {{"kind", "Task"}, {"where", byClass}}},
        {"by creation", {{"kind", "Task"}, {"orderAscending", "createdAt"}}},
        {"by update", {{"kind", "Task"}, {"orderAscending", "updatedAt"}}},
        {"by a key with ties, gaps and mixed types",
         {{"kind", "Task"}, {"orderAscending", "rank"}}},
        {"by a key, with an equality",
         {{"kind", "Task"}, {"where", byClass}, {"orderAscending", "rank"}}},
    };
    for (const auto& [name, base] : cases) {
        SCOPED_TRACE(name);
        json whole = base;
        whole["limit"] = 1000;
        std::vector<std::string> expected;
        const json onePage = query(ann, whole);
        for (const json& record : onePage["records"]) {
            expected.push_back(record["objectId"]);
        }
        ASSERT_EQ(expected.size(), 40u);
        json paged = base;
        paged["limit"] = 7;
        int pages = 0;
        EXPECT_EQ(allPages(ann, paged, &pages), expected);
        EXPECT_EQ(pages, 6);
    }
}

TEST_F(PagingTest, ARecordDeletedBetweenPagesMakesNoneOfTheOthersGoMissing)
{
    const Account ann = signUp("ann@example.org");
    createMany(ann, "Task", 10, [](int i) { return json{{"n", i}}; });
    const json first = query(ann, {{"kind", "Task"}, {"limit", 4}});
    std::vector<std::string> ids;
    for (const json& record : first["records"]) {
        ids.push_back(record["objectId"]);
    }
    // The last record of the page the cursor stands on, and the first of the next.
    const json rest = query(ann, {{"kind", "Task"}, {"limit", 1000}});
    ASSERT_EQ(call("DELETE", "/v1/records/Task/" + ids.back(), nullptr, ann.token).status, 200u);
    ASSERT_EQ(call("DELETE",
                   "/v1/records/Task/" + rest["records"][4]["objectId"].get<std::string>(), nullptr,
                   ann.token)
                  .status,
              200u);
    const auto more = allPages(ann, {{"kind", "Task"}, {"limit", 4}, {"after", first["next"]}});
    std::vector<std::string> expected;
    for (std::size_t i = 5; i < 10; ++i) {
        expected.push_back(rest["records"][i]["objectId"]);
    }
    EXPECT_EQ(more, expected);
}

TEST_F(PagingTest, ACursorIsReadOnlyInTheOrderItCameFrom)
{
    const Account ann = signUp("ann@example.org");
    createMany(ann, "Task", 3, [](int i) { return json{{"n", i}}; });
    const json first = query(ann, {{"kind", "Task"}, {"limit", 1}, {"orderAscending", "n"}});
    ASSERT_TRUE(first["next"].is_string());
    for (const json& other :
         {json{{"kind", "Task"}, {"after", first["next"]}},
          json{{"kind", "Task"}, {"after", first["next"]}, {"orderAscending", "createdAt"}},
          json{{"kind", "Task"}, {"after", "e30"}}}) {
        const auto response = call("POST", "/v1/query", other, ann.token);
        EXPECT_EQ(response.status, 400u) << other.dump();
        EXPECT_EQ(response.json()["code"], "bad_request");
    }
}

} // namespace
