// E-mail addresses are kept as typed and matched without regard to case: a parent who types
// the child's address in other capitals finds the child, sees that the child named them, and
// links, on either backend alike.
#include "ServerFixture.h"
#include "StorageBackend.h"
#include "server/rules/ClassroomRules.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

class AddressMatchTest : public ServerFixture,
                         public ::testing::WithParamInterface<const StorageBackend*>
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        config().databasePath = GetParam()->freshDatabase(folder);
        config().accessRules = std::make_shared<quillora::server::ClassroomRules>();
        restartServer();
        child = signUp("Sam.Lee@School.example", {{"fullName", "Sam Lee"}, {"role", "student"}});
        parent = signUp("pat@home.example", {{"fullName", "Pat Lee"}, {"role", "parent"}});
        stranger = signUp("stranger@home.example", {{"fullName", "Stranger"}});
    }

    json findByAddress(const Account& as, const std::string& typed)
    {
        const auto response = call("POST", "/v1/query",
                                   {{"kind", "User"}, {"where", {{"username", typed}}}}, as.token);
        EXPECT_EQ(response.status, 200u) << response.body;
        return response.json()["records"];
    }

    Account child, parent, stranger;
};

TEST_P(AddressMatchTest, AParentFindsAndLinksAChildWhateverTheCaseOfEitherAddress)
{
    // The child named the parent in capitals of the child's own.
    ASSERT_EQ(call("PATCH", "/v1/records/User/" + child.id,
                   {{"set", {{"parenthoodEmail", "Pat@Home.Example"}}}}, child.token)
                  .status,
              200u);

    const json found = findByAddress(parent, "sam.lee@SCHOOL.example");
    ASSERT_EQ(found.size(), 1u) << found;
    EXPECT_EQ(found[0]["objectId"], child.id);
    EXPECT_EQ(found[0]["data"]["username"], "Sam.Lee@School.example") << "kept as typed";
    EXPECT_EQ(found[0]["data"]["parenthoodEmail"], "Pat@Home.Example")
        << "shown to the one it names";

    // Whom the child named stays hidden from anyone else, in any case.
    const json forStranger = findByAddress(stranger, "SAM.LEE@SCHOOL.EXAMPLE");
    ASSERT_EQ(forStranger.size(), 1u);
    EXPECT_FALSE(forStranger[0]["data"].contains("parenthoodEmail")) << forStranger;
    const auto strangersLink =
        call("POST", "/v1/records/Parenthood",
             {{"data", {{"parent", ref("User", stranger.id)}, {"child", ref("User", child.id)}}}},
             stranger.token);
    EXPECT_EQ(strangersLink.status, 403u) << strangersLink.body;

    const auto link =
        call("POST", "/v1/records/Parenthood",
             {{"data", {{"parent", ref("User", parent.id)}, {"child", ref("User", child.id)}}}},
             parent.token);
    EXPECT_EQ(link.status, 201u) << link.body;
}

TEST_P(AddressMatchTest, TheAccountWithTheVeryAddressComesFirstAndOnlyAsciiLettersFold)
{
    const Account upper = signUp("Ann@School.example");
    const Account lower = signUp("ann@school.example");
    const Account accented = signUp("\xC3\x89lise@school.example"); // "Élise"

    EXPECT_EQ(findByAddress(stranger, "Ann@School.example")[0]["objectId"], upper.id);
    EXPECT_EQ(findByAddress(stranger, "ann@school.example")[0]["objectId"], lower.id);
    EXPECT_EQ(findByAddress(stranger, "ANN@SCHOOL.EXAMPLE").size(), 1u);
    // Both backends fold the same letters: "é" is not "É" to either.
    EXPECT_EQ(findByAddress(stranger, "\xC3\x89LISE@school.example")[0]["objectId"], accented.id);
    EXPECT_TRUE(findByAddress(stranger, "\xC3\xA9lise@school.example").empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, AddressMatchTest, ::testing::ValuesIn(StorageBackend::all()),
                         [](const auto& test) { return test.param->name(); });

} // namespace
