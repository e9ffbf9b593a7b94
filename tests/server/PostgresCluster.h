#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A throwaway PostgreSQL 15 cluster for tests: initdb and pg_ctl in a temporary folder,
// listening on a Unix socket in that folder only, stopped and removed with the process.
// initdb refuses root, so under root the cluster runs as the unprivileged "postgres" user
// that Debian's package creates. A missing PostgreSQL is an error, never a skipped test.
class PostgresCluster
{
public:
    // The process's cluster, started on first use.
    static PostgresCluster& shared();

    ~PostgresCluster(); // stops the server, removes the folder
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // Creates an empty database and returns its postgresql:// address.
    std::string createDatabase();
    std::string address(const std::string& database) const;
    // Runs SQL statements in `database` as the cluster's superuser.
    void exec(const std::string& database, const std::string& sql) const;

    static constexpr const char* binaries = "/usr/lib/postgresql/15/bin";

private:
    PostgresCluster();
    // Runs one of the PostgreSQL programs (as the cluster's user) and waits for it.
    void run(const std::string& program, std::vector<std::string> arguments) const;

    std::filesystem::path folder_;
    bool asPostgresUser_ = false;
    bool started_ = false;
    int databases_ = 0;
};
