/*
 * Builds, addresses, pauses and tears down a PostgreSQL cluster by running its command-line
 * programs as child processes, and sends it SQL over connections of its own. An owning object
 * makes the folder, leaves a watchdog behind, then runs initdb and pg_ctl start, in that order; a
 * borrowing object takes just the path of a folder in use. The data directory, the socket address
 * and the postmaster's pid are all found from that folder. The owned flag decides what destruction
 * does: stop the whole cluster, or drop the databases still on this object's list.
 */
#include "PostgresCluster.h"

#include "server/storage/postgres/PostgresConnection.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The database role, not the system user: initdb creates it and address() logs in as it, so both
// must use this one name.
constexpr const char* superuser = "postgres";

bool runsAsRoot()
{
    return geteuid() == 0;
}

// Wraps text as one word for /bin/sh. A single quote cannot stand inside single quotes, so it
// closes them, adds an escaped quote and opens them again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

std::string databaseOf(const std::string& address)
{
    const auto start = address.find(":///") + 4;
    return address.substr(start, address.find('?') - start);
}

} // namespace

PostgresCluster& PostgresCluster::shared()
{
    // Initialised once even when several threads call first; if the lambda throws, the next call
    // tries again.
    static const std::unique_ptr<PostgresCluster> cluster = [] {
        const char* named = std::getenv("QUILLORA_TEST_POSTGRES");
        if (!named || !*named) {
            return std::make_unique<PostgresCluster>(getpid());
        }
        std::ifstream file(named);
        std::string folder;
        if (!std::getline(file, folder) || !std::filesystem::exists(folder)) {
            throw std::runtime_error(std::string("QUILLORA_TEST_POSTGRES names ") + named +
                                     ", which names no running cluster: the ctest fixture "
                                     "postgres_cluster_start failed or was not run");
        }
        // The borrowing constructor is private, out of make_unique's reach, hence the plain new.
        return std::unique_ptr<PostgresCluster>(new PostgresCluster(std::filesystem::path(folder)));
    }();
    return *cluster;
}

// No destructor runs when a constructor throws, so if initdb or the start fails, the folder is
// left to the watchdog, which removes it once the owner ends.
PostgresCluster::PostgresCluster(pid_t owner) : owned_(true)
{
    if (!std::filesystem::exists(std::filesystem::path(binaries) / "initdb")) {
        throw std::runtime_error(std::string("PostgreSQL 15 is not installed (no ") + binaries +
                                 "/initdb): run scripts/setup");
    }
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() /
              ("quillora-pg-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    if (runsAsRoot()) {
        const passwd* user = getpwnam("postgres");
        if (!user) {
            throw std::runtime_error("running as root, but there is no \"postgres\" user to run "
                                     "the test cluster as: run scripts/setup");
        }
        // initdb and the server then run as that user and must be able to write the data, the log
        // and the socket here.
        if (chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
            throw std::runtime_error("cannot hand " + folder_.string() + " to postgres");
        }
    }
    // Watched from before it exists, so that no moment of the start can leave it behind.
    watch(owner);
    // No fsync: a test cluster dies with its folder, and the tests never crash it. Room for
    // the connections of as many test processes as a machine runs at once.
    run("initdb", {"-D", (folder_ / "data").string(), "-U", superuser, "-A", "trust", "-E", "UTF8",
                   "--locale=C", "--no-sync"});
    // With -w, pg_ctl returns once the server is ready, so a database can be created straight
    // after construction. The empty listen_addresses turns TCP off, and -k puts the socket in the
    // folder, where address() points.
    run("pg_ctl",
        {"-D", (folder_ / "data").string(), "-w", "-s", "-l", (folder_ / "log").string(), "-o",
         "-c listen_addresses='' -c fsync=off -c max_connections=1000 -k " + folder_.string(),
         "start"});
}

PostgresCluster::PostgresCluster(std::filesystem::path folder) : folder_(std::move(folder)) {}

PostgresCluster::~PostgresCluster()
{
    if (owned_) {
        try {
            resume(); // a paused cluster takes no signal to stop until it runs again
        } catch (...) {
        }
        stop(folder_);
        return;
    }
    // Another process's cluster outlives this one: leave it as it was found.
    for (const auto& name : databases_) {
        // A destructor must not throw, and one failed drop should not keep the others from being
        // tried. IF EXISTS covers a name that was listed but whose creation failed.
        try {
            exec("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        } catch (...) {
        }
    }
}

void PostgresCluster::pause()
{
    if (!owned_) {
        throw std::logic_error("only a test's own cluster may be paused, never a shared one");
    }
    // The postmaster first: stopped, it starts no process that would be missed.
    for (const pid_t pid : processes()) {
        ::kill(pid, SIGSTOP);
    }
}

void PostgresCluster::resume()
{
    // SIGCONT does nothing to a process that is already running, so the destructor can call this
    // without knowing whether the cluster was paused.
    for (const pid_t pid : processes()) {
        ::kill(pid, SIGCONT);
    }
}

std::vector<pid_t> PostgresCluster::processes() const
{
    std::ifstream pidFile(folder_ / "data" / "postmaster.pid");
    pid_t postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0) {
        throw std::runtime_error("no postmaster.pid in " + folder_.string());
    }
    std::vector<pid_t> found{postmaster};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // /proc/PID/stat: "PID (name) state PPID ...", where the name may hold spaces.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries that are no process, and processes that ended since the listing, give no line
        // and are passed over.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        // Cutting after the last parenthesis keeps a name from shifting the fields: "815 (a) b) S
        // 812 ..." leaves "S 812 ...", so the parent is 812.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == postmaster) {
            found.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
        }
    }
    return found;
}

void PostgresCluster::stop(const std::filesystem::path& folder)
{
    if (std::filesystem::exists(folder / "data" / "postmaster.pid")) {
        try {
            // This temporary borrows the folder and has no databases listed, so its own destructor
            // does nothing. Immediate mode skips the shutdown checkpoint, as the data is deleted
            // next.
            PostgresCluster(folder).run("pg_ctl", {"-D", (folder / "data").string(), "-w", "-s",
                                                   "-m", "immediate", "stop"});
        } catch (...) {
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string PostgresCluster::createDatabase()
{
    std::string name;
    {
        const std::lock_guard lock(mutex_);
        static int made = 0;
        // The pid separates processes sharing a cluster, the counter the databases within one:
        // process 812's third is test_812_3. Listing the name before CREATE lets the destructor
        // clean up after a failure halfway.
        name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++made);
        databases_.push_back(name);
    }
    exec("postgres", "CREATE DATABASE " + name);
    return address(name);
}

void PostgresCluster::dropDatabase(const std::string& address)
{
    const std::string name = databaseOf(address);
    // Dropped first, unlisted second: if the drop throws, the name stays listed and the destructor
    // tries again. FORCE ends sessions still connected.
    exec("postgres", "DROP DATABASE " + name + " WITH (FORCE)");
    const std::lock_guard lock(mutex_);
    std::erase(databases_, name);
}

std::string PostgresCluster::address(const std::string& database) const
{
    // A host that begins with a slash is a socket directory to libpq.
    return "postgresql:///" + database + "?host=" + folder_.string() + "&user=" + superuser;
}

void PostgresCluster::exec(const std::string& database, const std::string& sql) const
{
    quillora::server::storage::PostgresConnection(address(database)).exec(sql);
}

void PostgresCluster::watch(pid_t owner) const
{
    // A pidfd stands for the process itself, not its number, so a reused pid cannot be mistaken
    // for the owner.
    const int ownerFd = static_cast<int>(syscall(SYS_pidfd_open, owner, 0));
    if (ownerFd < 0) {
        throw std::runtime_error("cannot watch process " + std::to_string(owner));
    }
    // A paused cluster takes no signal to stop until it runs again.
    const std::string postmaster = quoted((folder_ / "data" / "postmaster.pid").string());
    // The && chain ends in a semicolon, so the stop and the removal still run when there is no pid
    // file to read.
    std::string script = "pm=$(head -n 1 " + postmaster +
                         " 2>/dev/null) && kill -CONT \"$pm\" && pkill -CONT -P \"$pm\"; ";
    for (const auto& part : stopCommand()) {
        script += quoted(part) + " ";
    }
    script += ">/dev/null 2>&1; rm -rf " + quoted(folder_.string());
    // Built before the fork, as allocating memory in the child could deadlock on a lock another
    // thread held. argv points into these strings, so they must not change afterwards.
    std::vector<std::string> command = {"/bin/sh", "-c", script};
    std::vector<char*> argv;
    for (auto& part : command) {
        argv.push_back(part.data());
    }
    argv.push_back(nullptr);
    // Forked twice and in a session of its own, the watchdog is no child of the owner's:
    // whatever kills the owner and its children (ctest's time-out does) leaves it. Between
    // fork and exec only async-signal-safe calls, as the test process has threads.
    const pid_t child = fork();
    if (child == 0) {
        if (fork() != 0) {
            _exit(0);
        }
        setsid();
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // Holding ctest's output pipe would keep the test from ending in ctest's eyes.
        for (int fd = STDERR_FILENO + 1; fd < 65536; ++fd) {
            if (fd != ownerFd) {
                close(fd);
            }
        }
        // The pidfd becomes readable when the owner ends; the poll has no time-out and is repeated
        // only when a signal interrupts it.
        pollfd ended{ownerFd, POLLIN, 0};
        while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ownerFd);
    if (child < 0) {
        throw std::runtime_error("cannot start the test cluster's watchdog");
    }
    // Reaps the middle process, which exits at once, so this wait is short and leaves no zombie.
    waitpid(child, nullptr, 0);
}

std::vector<std::string> PostgresCluster::stopCommand() const
{
    return asClusterUser({std::string(binaries) + "/pg_ctl", "-D", (folder_ / "data").string(),
                          "-w", "-s", "-m", "immediate", "stop"});
}

std::vector<std::string> PostgresCluster::asClusterUser(std::vector<std::string> command)
{
    if (runsAsRoot()) {
        // The "--" ends runuser's own options, so that -D and the rest reach the PostgreSQL
        // program.
        command.insert(command.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
    }
    return command;
}

void PostgresCluster::run(const std::string& program, std::vector<std::string> arguments) const
{
    std::vector<std::string> command{std::string(binaries) + "/" + program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command = asClusterUser(std::move(command));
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
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + command.front());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code means something only after a normal exit, so death by a signal is tested first
    // and counts as failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(program + " failed for the test cluster in " + folder_.string());
    }
}
