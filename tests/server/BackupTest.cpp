// Backup and restore between the backends: a school's SQLite store moves to PostgreSQL and
// back with nothing lost, and a log-in works after the move.
#include "PostgresCluster.h"
#include "ServerFixture.h"
#include "server/BackupCommand.h"

#include <fstream>
#include <sstream>

using nlohmann::json;
using quillora::server::BackupCommand;

namespace {

// Reads in binary mode so that line ends are not translated and copies can be compared byte for
// byte. A file that cannot be opened gives an empty string.
std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the command in this process and returns its exit code, 0 for success. The option is "--out"
// for a backup and "--in" for a restore.
int command(const std::string& name, const std::string& database, const std::string& fileOption,
            const std::filesystem::path& file)
{
    // The lookup answers with an empty string for any name, so the outcome depends on the
    // arguments alone.
    return BackupCommand::run({name, "--db", database, fileOption, file.string()},
                              [](const std::string&) { return std::string(); });
}

class BackupTest : public ServerFixture
{
protected:
    // Sends the bytes as they are, with the headers written out here, because call() is given its
    // bodies as JSON.
    HttpTestClient::Response upload(const std::string& bytes, const std::string& token)
    {
        return client->request("POST", "/v1/files?name=profilePic", bytes,
                               {{"X-Quillora-Application-Id", applicationId},
                                {"X-Quillora-Client-Key", clientKey},
                                {"X-Quillora-Session-Token", token},
                                {"Content-Type", "application/octet-stream"}});
    }
};

TEST_F(BackupTest, SqliteToPostgresAndBackKeepsEverythingAndLogInStillWorks)
{
    const Account ann = signUp("ann@example.org", {{"fullName", "Ann Lee"}});
    const std::string theClass = create(ann, "Class", {{"classCode", "ABCDE"}});
    const std::string task =
        create(ann, "Task", {{"myClass", ref("Class", theClass)}, {"points", "10"}});
    // A relation is read back through "relatedTo" after the move, apart from the plain reference
    // the task holds.
    ASSERT_EQ(call("PATCH", "/v1/records/Class/" + theClass,
                   {{"addRelation", {{"students", {ref("User", ann.id)}}}}}, ann.token)
                  .status,
              200u);
    // Six signature bytes and 5000 more, running through each byte value from 0 to 255. Zeros and
    // line ends are among them, so a step that treated the file as text would change it.
    std::string bytes = "\x89PNG\r\n";
    for (int i = 0; i < 5000; ++i) {
        bytes += static_cast<char>(i % 256);
    }
    const auto uploaded = upload(bytes, ann.token);
    ASSERT_EQ(uploaded.status, 201u) << uploaded.body;
    const std::string fileId = uploaded.json()["file"]["id"];
    call("POST", "/v1/events/app-opened");
    // Kept whole, to be compared with the same call's answer after the move.
    const json taskBefore = call("GET", "/v1/records/Task/" + task, nullptr, ann.token).json();

    // The first copy is taken from the store while its server serves it.
    const std::string postgres = PostgresCluster::shared().createDatabase();
    const auto sqliteOut = folder / "from-sqlite.backup";
    const auto postgresOut = folder / "from-postgres.backup";
    const auto movedBack = folder / "moved-back.db";
    // The steps form a chain, each reading what the one before wrote, so a failure ends the test
    // at once.
    ASSERT_EQ(command("backup", config().databasePath.string(), "--out", sqliteOut), 0);
    ASSERT_EQ(command("restore", postgres, "--in", sqliteOut), 0);
    ASSERT_EQ(command("backup", postgres, "--out", postgresOut), 0);
    ASSERT_EQ(command("restore", movedBack.string(), "--in", postgresOut), 0);
    // Both backends held the same store: the two copies are the same, byte for byte.
    EXPECT_EQ(contents(sqliteOut), contents(postgresOut));
    // Rules out that the copies are equal only because both are empty.
    EXPECT_NE(contents(sqliteOut).find("\"account\""), std::string::npos);

    // The server is stopped before its path changes, then started on the store that went through
    // both backends.
    server->stop();
    config().databasePath = movedBack;
    startServer();
    // The sign-up password must still be accepted, so what is needed to check it has to survive
    // the move.
    const auto loggedIn =
        call("POST", "/v1/login", {{"username", "ann@example.org"}, {"password", "secret1"}});
    ASSERT_EQ(loggedIn.status, 200u) << loggedIn.body;
    const std::string token = loggedIn.json()["sessionToken"];
    EXPECT_EQ(call("GET", "/v1/records/Task/" + task, nullptr, token).json(), taskBefore);
    // The account is put together from the old id and the new token, as the token in ann no longer
    // works here.
    const json students =
        query({ann.id, token},
              {{"relatedTo", {{"kind", "Class"}, {"id", theClass}, {"key", "students"}}}});
    ASSERT_EQ(students["records"].size(), 1u) << students;
    EXPECT_EQ(students["records"][0]["objectId"], ann.id);
    EXPECT_EQ(query({ann.id, token},
                    {{"kind", "Task"}, {"where", {{"myClass", ref("Class", theClass)}}}})["records"]
                  .size(),
              1u);
    EXPECT_EQ(call("GET", "/v1/files/" + fileId, nullptr, token).body, bytes);
    // The old session was left out of the copy: it ended with the move.
    EXPECT_EQ(call("GET", "/v1/records/Task/" + task, nullptr, ann.token).status, 401u);
}

TEST_F(BackupTest, ARestoreRefusesAStoreInUseAndACutFileAndChangesNothing)
{
    const Account ann = signUp("ann@example.org");
    create(ann, "Task", {{"points", "10"}});
    const auto backup = folder / "store.backup";
    ASSERT_EQ(command("backup", config().databasePath.string(), "--out", backup), 0);
    // The target is the store the running server is using, and it already holds records. The count
    // below shows that the refusal left its one task in place.
    EXPECT_NE(command("restore", config().databasePath.string(), "--in", backup), 0);
    EXPECT_EQ(query(ann, {{"kind", "Task"}, {"count", true}})["count"], 1);

    const std::string whole = contents(backup);
    const auto cut = folder / "cut.backup";
    // Cuts the copy just before its last end entry, leaving the rest intact. The temporary stream
    // closes at the end of the statement, so the file is fully written before the restore reads
    // it.
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.rfind("{\"end\""));
    // The same database takes both failed restores and then the good one, so anything left behind
    // could get in the way of the last.
    const std::string postgres = PostgresCluster::shared().createDatabase();
    EXPECT_NE(command("restore", postgres, "--in", cut), 0);
    EXPECT_NE(command("restore", postgres, "--in", folder / "missing.backup"), 0);
    // Nothing of the cut file stayed: the whole backup still restores.
    EXPECT_EQ(command("restore", postgres, "--in", backup), 0);
}

TEST_F(BackupTest, TheStoreIsNamedByTheServersConfigFileAsTheBackupTimerNamesIt)
{
    signUp("ann@example.org");
    const auto settings = folder / "server.conf";
    // The file also has a comment line and a listen setting, which the backup must get past to
    // find db.
    std::ofstream(settings) << "# the server's own settings\nlisten = 127.0.0.1:8700\ndb = "
                            << config().databasePath.string() << "\n";
    const auto noEnvironment = [](const std::string&) { return std::string(); };
    const auto backup = folder / "nightly.backup";
    // No --db is given, so the store's path can only come from the file.
    ASSERT_EQ(
        BackupCommand::run({"backup", "--config", settings.string(), "--out", backup.string()},
                           noEnvironment),
        0);
    // The address is in the copy only if the store named in the file was the one read.
    EXPECT_NE(contents(backup).find("ann@example.org"), std::string::npos);
    // --db wins over the file; without either there is nothing to back up.
    EXPECT_EQ(BackupCommand::run({"backup", "--config", settings.string(), "--db",
                                  (folder / "no" / "such.db").string(), "--out",
                                  (folder / "other.backup").string()},
                                 noEnvironment),
              1);
    // With no store named the code is 2, while the named store that could not be backed up gave 1.
    EXPECT_EQ(BackupCommand::run({"backup", "--out", backup.string()}, noEnvironment), 2);
}

} // namespace
