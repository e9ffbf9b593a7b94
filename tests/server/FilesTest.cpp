// Files: bytes in, the same bytes out, within the size limit.
#include "ServerFixture.h"

#include <sqlite3.h>

using nlohmann::json;

namespace {

// Reads the database behind the server's back, to see what a refusal left there.
int countRows(const std::filesystem::path& database, const std::string& table)
{
    sqlite3* db = nullptr;
    int count = -1;
    // A read-only open does not create a missing database, so the count stays -1, which no real
    // row count can be.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // A table name cannot be bound as a parameter, so it is joined into the text and has to be
        // a plain identifier.
        const std::string sql = "SELECT count(*) FROM " + table;
        // SQLite takes a plain function pointer, so the lambda captures nothing and gets the
        // count's address through the void pointer. count(*) yields one row, hence one call.
        sqlite3_exec(
            db, sql.c_str(),
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = std::stoi(values[0]);
                return 0;
            },
            &count, nullptr);
    }
    // SQLite wants the handle closed even when the open failed, and accepts null.
    sqlite3_close(db);
    return count;
}

class FilesTest : public ServerFixture
{
protected:
    HttpTestClient::Response upload(const std::string& target, const std::string& bytes,
                                    const std::string& token)
    {
        return client->request("POST", target, bytes,
                               {{"X-Quillora-Application-Id", applicationId},
                                {"X-Quillora-Client-Key", clientKey},
                                {"X-Quillora-Session-Token", token},
                                {"Content-Type", "application/octet-stream"}});
    }
};

TEST_F(FilesTest, UploadedBytesComeBackUnchangedAndCanBeReferenced)
{
    const Account user = signUp("pic@example.org");
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // Runs through all 256 byte values 15 times and 160 bytes further, so zeros, line breaks and
    // bytes above 127 all have to survive the trip.
    for (int i = 0; i < 4000; ++i) {
        bytes += static_cast<char>(i % 256);
    }
    const auto uploaded = upload("/v1/files?name=profilePic", bytes, user.token);
    // Stops the test here, as the steps below need the file object from this answer.
    ASSERT_EQ(uploaded.status, 201u) << uploaded.body;
    const json file = uploaded.json()["file"];
    EXPECT_EQ(file["type"], "file");
    EXPECT_EQ(file["name"], "profilePic");

    const auto downloaded =
        call("GET", "/v1/files/" + file["id"].get<std::string>(), nullptr, user.token);
    EXPECT_EQ(downloaded.status, 200u);
    EXPECT_EQ(downloaded.headers.at("Content-Type"), "application/octet-stream");
    EXPECT_EQ(downloaded.body, bytes);

    // The object from the upload goes into the record as it is, and must come back equal.
    const auto set =
        call("PATCH", "/v1/records/User/" + user.id, {{"set", {{"profilePic", file}}}}, user.token);
    EXPECT_EQ(set.status, 200u) << set.body;
    EXPECT_EQ(set.json()["record"]["data"]["profilePic"], file);
}

TEST_F(FilesTest, TooLargeOrBadlyNamedUploadsAreRefusedAndStoreNothing)
{
    const Account user = signUp("big@example.org");
    // 65537 bytes, one more than the limit that the last upload meets exactly.
    const auto tooLarge = upload("/v1/files?name=big", std::string(64 * 1024 + 1, 'x'), user.token);
    EXPECT_EQ(tooLarge.status, 413u);
    EXPECT_EQ(tooLarge.json()["code"], "too_large");
    // Percent-decoded, the name is ../etc. The next call has no name at all and gets a different
    // code.
    EXPECT_EQ(upload("/v1/files?name=..%2Fetc", "x", user.token).json()["code"], "invalid_name");
    EXPECT_EQ(upload("/v1/files", "x", user.token).json()["code"], "bad_request");
    EXPECT_EQ(call("GET", "/v1/files/doesNotExist1", nullptr, user.token).status, 404u);
    // Exactly the limit is fine.
    EXPECT_EQ(upload("/v1/files?name=edge", std::string(64 * 1024, 'x'), user.token).status, 201u);

    // The one row is the upload of exactly 65536 bytes, so the refused ones left none behind.
    EXPECT_EQ(countRows(config().databasePath, "files"), 1);
}

} // namespace
