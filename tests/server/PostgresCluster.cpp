/*
 * Starts one PostgreSQL server for the test process when shared() is first called, then hands out
 * numbered databases on it. The constructor creates the folder, runs initdb and then pg_ctl start;
 * both go through run(), which throws on failure, so a broken step ends the set-up. The data, the
 * log and the socket lie in folder_, which is why address() can name the server by that path
 * alone.
 */
#include "PostgresCluster.h"

#include "server/storage/postgres/PostgresConnection.h"

#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// initdb creates this role and address() logs in as it, so both must use the same name.
constexpr const char* superuser = "postgres";

} // namespace

PostgresCluster& PostgresCluster::shared()
{
    // Built once even if threads race here; if the constructor throws, the next call tries again.
    static PostgresCluster cluster;
    return cluster;
}

PostgresCluster::PostgresCluster()
{
    if (!std::filesystem::exists(std::filesystem::path(binaries) / "initdb")) {
        throw std::runtime_error(std::string("PostgreSQL 15 is not installed (no ") + binaries +
                                 "/initdb): run scripts/setup");
    }
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() /
              ("quillora-pg-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    // Set before the first run(), which reads it to choose the user the programs run as.
    asPostgresUser_ = geteuid() == 0;
    if (asPostgresUser_) {
        const passwd* user = getpwnam("postgres");
        if (!user) {
            throw std::runtime_error("running as root, but there is no \"postgres\" user to run "
                                     "the test cluster as: run scripts/setup");
        }
        // The folder was made by root, and initdb, running as postgres, must be able to write in
        // it.
        if (chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
            throw std::runtime_error("cannot hand " + folder_.string() + " to postgres");
        }
    }
    // No fsync: a test cluster dies with its folder, and the tests never crash it.
    run("initdb", {"-D", (folder_ / "data").string(), "-U", superuser, "-A", "trust", "-E", "UTF8",
                   "--locale=C", "--no-sync"});
    // -w returns only once the server accepts connections, so createDatabase() can connect
    // straight away.
    run("pg_ctl",
        {"-D", (folder_ / "data").string(), "-w", "-s", "-l", (folder_ / "log").string(), "-o",
         "-c listen_addresses='' -c fsync=off -c max_connections=200 -k " + folder_.string(),
         "start"});
    started_ = true;
}

PostgresCluster::~PostgresCluster()
{
    if (started_) {
        try {
            // An immediate stop skips the shutdown checkpoint; the data is about to be deleted
            // anyway. A destructor must not throw, so a failed stop is swallowed.
            run("pg_ctl",
                {"-D", (folder_ / "data").string(), "-w", "-s", "-m", "immediate", "stop"});
        } catch (...) {
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string PostgresCluster::createDatabase()
{
    const std::string name = "test" + std::to_string(++databases_);
    exec("postgres", "CREATE DATABASE " + name);
    return address(name);
}

std::string PostgresCluster::address(const std::string& database) const
{
    // No host stands between the slashes; libpq takes a host parameter that starts with a slash as
    // the directory of a Unix socket.
    return "postgresql:///" + database + "?host=" + folder_.string() + "&user=" + superuser;
}

void PostgresCluster::exec(const std::string& database, const std::string& sql) const
{
    quillora::server::storage::PostgresConnection(address(database)).exec(sql);
}

void PostgresCluster::run(const std::string& program, std::vector<std::string> arguments) const
{
    std::vector<std::string> command;
    // The "--" ends runuser's own options, so that -D and the rest reach the PostgreSQL program.
    if (asPostgresUser_) {
        command = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    }
    command.push_back(std::string(binaries) + "/" + program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `command`, which must stay unchanged until the
    // spawn.
    std::vector<char*> argv;
    for (auto& part : command) {
        argv.push_back(part.data());
    }
    argv.push_back(nullptr);
    // Their chatter would bury the test's own output; failures go to stderr and the log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + command.front());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal counts as failure too, not just a non-zero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(program + " failed for the test cluster in " + folder_.string());
    }
}
