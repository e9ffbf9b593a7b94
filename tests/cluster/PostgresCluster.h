#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

// A throwaway PostgreSQL 15 cluster for tests: initdb and pg_ctl in a temporary folder,
// listening on a Unix socket in that folder only. initdb refuses root, so under root the
// cluster runs as the unprivileged "postgres" user that Debian's package creates. A
// missing PostgreSQL is an error, never a skipped test.
//
// A ctest run starts one cluster for all its test processes (postgres_test_cluster, a
// fixture) and names it in QUILLORA_TEST_POSTGRES; a test binary run alone starts one of
// its own. Either way a watchdog process stops the cluster and removes its folder when
// the process it belongs to ends, however it ends: a killed test leaves nothing running.
class PostgresCluster
{
public:
    // The ctest run's cluster, or else this process's own, started on first use.
    static PostgresCluster& shared();

    // Starts a new cluster that belongs to the process `owner`.
    explicit PostgresCluster(pid_t owner);
    // Stops the cluster in `folder` and removes it.
    static void stop(const std::filesystem::path& folder);

    // Stops a cluster of this object's own; drops the databases it made in another's.
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Leaves the cluster running when this object ends, for the processes it was made for;
    // its watchdog still stops it with its owner.
    void release() { owned_ = false; }
    const std::filesystem::path& folder() const { return folder_; }

    // Creates an empty database, named apart from every other process's, and returns its
    // postgresql:// address.
    std::string createDatabase();
    // Drops a database that createDatabase() made, closing its connections.
    void dropDatabase(const std::string& address);
    std::string address(const std::string& database) const;
    // Runs SQL statements in `database` as the cluster's superuser.
    void exec(const std::string& database, const std::string& sql) const;

    // Stops every process of a cluster of this object's own (SIGSTOP), as a host that
    // stopped answering: connections to it are accepted by the kernel and never answered.
    // Refused for a cluster that other processes share. resume() lets it go on.
    void pause();
    void resume();

    static constexpr const char* binaries = "/usr/lib/postgresql/15/bin";

private:
    // Uses the running cluster in `folder`, which belongs to someone else.
    explicit PostgresCluster(std::filesystem::path folder);
    // Starts the process that waits for `owner` to end, then stops the cluster.
    void watch(pid_t owner) const;
    // pg_ctl's stop of the cluster, run as the cluster's user.
    std::vector<std::string> stopCommand() const;
    static std::vector<std::string> asClusterUser(std::vector<std::string> command);
    // The postmaster and its children, the postmaster first.
    std::vector<pid_t> processes() const;
    // Runs one of the PostgreSQL programs (as the cluster's user) and waits for it.
    void run(const std::string& program, std::vector<std::string> arguments) const;

    std::filesystem::path folder_;
    bool owned_ = false;
    std::mutex mutex_;
    std::vector<std::string> databases_; // made here and not dropped yet
};
