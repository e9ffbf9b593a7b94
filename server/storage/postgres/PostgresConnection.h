#pragma once

#include "server/storage/ReadWait.h"
#include "server/storage/postgres/PostgresParam.h"
#include "server/storage/postgres/PostgresRow.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillora::server::storage {

class PostgresStallWatch;

// One libpq connection with its statements prepared once and kept by SQL text. The
// statement cache is bounded: queries come in many shapes, and a statement per shape
// kept forever would grow the server's memory without end. Not shared between threads at
// the same time.
class PostgresConnection
{
public:
    // `conninfo` is a postgresql:// URI or key=value settings; what it leaves out comes
    // from libpq's PG* environment variables.
    // With a deadline, every statement that runs (or waits for a lock) longer fails as
    // timed out instead of holding its caller, and so does a connection not made by
    // `connectBy` (by default, the deadline from now). With a `watch`, a wait for an answer
    // that the database does not end itself is given up there.
    explicit PostgresConnection(
        const std::string& conninfo,
        std::chrono::milliseconds deadline = std::chrono::milliseconds(0),
        PostgresStallWatch* watch = nullptr,
        std::optional<std::chrono::steady_clock::time_point> connectBy = std::nullopt);
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // Runs statements without parameters or results (settings, DDL).
    void exec(const std::string& sql);
    // Opens a transaction with `sql` (a BEGIN) when the first statement of it runs, in the
    // same round trip; a transaction in which nothing ran costs none.
    void begin(std::string sql);
    void commit();
    // Leaves a read-only transaction to be ended by the next statement on the connection,
    // in the same round trip: a read then wakes the server once instead of twice. Whoever
    // keeps the connection idle ends it soon with endRead().
    void endReadLater();
    bool hasReadToEnd() const { return readToEnd_; }
    // When the transaction that hasReadToEnd() names was left: a read that runs no
    // statement leaves the one before it open, and does not make it any younger.
    std::chrono::steady_clock::time_point readLeftAt() const { return readLeftAt_; }
    // Ends the transaction left by endReadLater(), if any. Does not throw: a connection on
    // which that fails is no longer usable.
    void endRead() noexcept;
    void rollback();
    // Runs one statement; returns the number of rows it changed.
    std::int64_t execute(const std::string& sql, const std::vector<PostgresParam>& params);
    void query(const std::string& sql, const std::vector<PostgresParam>& params,
               const std::function<void(const PostgresRow&)>& onRow);
    // As query(), but rows arrive one at a time and none is kept after the first for which
    // `onRow` returns false.
    void queryWhile(const std::string& sql, const std::vector<PostgresParam>& params,
                    const std::function<bool(const PostgresRow&)>& onRow);
    // Binds `bytes` as raw binary after `params` (file contents).
    void executeWithBytes(const std::string& sql, const std::vector<PostgresParam>& params,
                          const std::string& bytes);
    // The first column of the first row as raw bytes; none without a row.
    std::optional<std::string> queryBytes(const std::string& sql,
                                          const std::vector<PostgresParam>& params);

    // False once the link to the server is lost, or a transaction could not be ended;
    // such a connection is thrown away.
    bool isUsable() const;
    bool inTransaction() const;
    // Whether a statement since the last call to forgetConflict() lost a race with a
    // concurrent transaction, even if the caller's code caught what that threw.
    bool hadConflict() const { return hadConflict_; }
    void forgetConflict() { hadConflict_ = false; }

    // Since when the connection waits for the database (to take what it sends, or for its
    // answer); none while it does not.
    // Safe from any thread.
    std::optional<std::chrono::steady_clock::time_point> waitingSince() const;
    // Drops the link from any thread, without waiting for the database (which may not
    // answer at all): the wait under way ends, and it and every later call fail as timed
    // out. Only while the connection is alive: PostgresStallWatch keeps to that.
    void abandon() noexcept;

    static constexpr std::size_t maxCachedStatements = 64;

private:
    using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

    // Marks the connection as waiting for the database, for the watch, while it lives or
    // until end(); the outermost mark counts.
    class Waiting
    {
    public:
        explicit Waiting(PostgresConnection& db);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
        void end();

    private:
        PostgresConnection* db_ = nullptr;
    };

    std::vector<const char*> values(const std::vector<PostgresParam>& params) const;
    // Runs a prepared statement and returns its result, or with `onRow` hands its rows
    // over one at a time (returning the closing, empty result).
    Result run(const std::string& sql, const std::vector<PostgresParam>& params,
               const std::string* bytes, int resultFormat,
               const std::function<bool(const PostgresRow&)>* onRow);
    void flushBegin();
    // Sends what must run before the next statement (the end of the last read, the BEGIN
    // of this transaction) ahead of it, in one pipeline; returns how many statements.
    int sendOpening();
    // Reads the results of what sendOpening() sent; returns the first that failed.
    Result readOpening(int count);
    // Sends `sql` and returns as PQexec does, without blocking a thread that has a ReadWait.
    Result execNow(const char* sql);
    Result lastResult();
    // Puts the connection in the mode this thread needs: non-blocking with a ReadWait.
    void useWaitOfThisThread();
    // The next result of what was sent: through this thread's ReadWait if it has one,
    // which lets its thread serve others while the database answers.
    PGresult* nextResult();
    PGresult* waitForResult();
    void close() noexcept;
    // Opens the link, waiting until `due` at most.
    void connect(const std::string& conninfo,
                 std::optional<std::chrono::steady_clock::time_point> due);
    [[noreturn]] void failSending();
    const std::string& prepared(const std::string& sql);
    void check(const PGresult* result);

    PGconn* conn_ = nullptr;
    PostgresStallWatch* watch_ = nullptr;
    int socket_ = -1; // fixed once connected, so that abandon() may use it from elsewhere
    std::atomic<std::chrono::steady_clock::rep> waitingSince_ = 0; // 0: not waiting
    std::atomic<bool> abandoned_ = false;
    // Where the socket is kept registered by the waits of reads that ran on an event loop.
    std::weak_ptr<ReadWait::Sockets> waitedOnBy_;
    std::unordered_map<std::string, std::string> statements_; // SQL text -> statement name
    std::size_t nextStatement_ = 0;
    bool hadConflict_ = false;
    std::string pendingBegin_;
    bool readToEnd_ = false;
    std::string transactionBegin_; // the BEGIN of the transaction under way, or the last
    std::chrono::steady_clock::time_point readLeftAt_;
};

} // namespace quillora::server::storage
