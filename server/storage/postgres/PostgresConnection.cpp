#include "server/storage/postgres/PostgresConnection.h"

#include "server/storage/ReadWait.h"
#include "server/storage/postgres/PostgresError.h"
#include "server/storage/postgres/PostgresStallWatch.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

namespace quillora::server::storage {

namespace {

using Clock = std::chrono::steady_clock;

std::string field(const PGresult* result, int code)
{
    const char* value = PQresultErrorField(result, code);
    return value ? value : "";
}

// Waits until `socket` can be read from (or written to), `due` passes or the watch gives
// up every wait; true in the first case.
bool readyBy(int socket, bool forReading, Clock::time_point due, const PostgresStallWatch* watch)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
        if (left.count() <= 0 || (watch && watch->givesUpAll())) {
            return false;
        }
        // In short slices: a server that stops does not wait for the rest of the deadline.
        pollfd polled{socket, static_cast<short>(forReading ? POLLIN : POLLOUT), 0};
        const int ready =
            ::poll(&polled, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 50)));
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            return true; // libpq itself sees what went wrong
        }
    }
}

} // namespace

PostgresConnection::PostgresConnection(const std::string& conninfo,
                                       std::chrono::milliseconds deadline,
                                       PostgresStallWatch* watch,
                                       std::optional<Clock::time_point> connectBy)
    : watch_(watch)
{
    if (!connectBy && deadline.count() > 0) {
        connectBy = Clock::now() + deadline;
    }
    connect(conninfo, connectBy);
    socket_ = PQsocket(conn_);
    // The server's notices (such as a warning about a harmless statement) are not ours to print.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    if (watch_) {
        watch_->watch(this);
    }
    try {
        // Acknowledged writes must survive a crash of the database server, whatever the
        // database's own default; values are compared as bytes, never by a locale.
        exec("SET synchronous_commit = on; SET client_encoding = 'UTF8'");
        if (deadline.count() > 0) {
            const std::string ms = std::to_string(deadline.count());
            exec("SET statement_timeout = " + ms + "; SET lock_timeout = " + ms);
        }
    } catch (...) {
        close();
        throw;
    }
}

PostgresConnection::~PostgresConnection()
{
    close();
}

void PostgresConnection::close() noexcept
{
    if (watch_) {
        watch_->forget(this);
    }
    if (const auto sockets = waitedOnBy_.lock()) {
        sockets->forget(socket_);
    }
    PQfinish(conn_);
}

void PostgresConnection::connect(const std::string& conninfo, std::optional<Clock::time_point> due)
{
    // A database that accepts a connection and never answers it holds libpq's own
    // connecting for ever: with a deadline, the steps are waited for here.
    conn_ = due ? PQconnectStart(conninfo.c_str()) : PQconnectdb(conninfo.c_str());
    for (auto step = PGRES_POLLING_WRITING;
         due && conn_ && PQstatus(conn_) != CONNECTION_BAD && step != PGRES_POLLING_OK;
         step = PQconnectPoll(conn_)) {
        if (!readyBy(PQsocket(conn_), step == PGRES_POLLING_READING, *due, watch_)) {
            PQfinish(conn_);
            conn_ = nullptr;
            throw StorageError("cannot connect to PostgreSQL: no answer in time", true);
        }
    }
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
        PQfinish(conn_);
        conn_ = nullptr;
        // libpq's message names the host and the failure, never the password. The call
        // changed nothing, and may be tried again once the database is back.
        throw StorageError("cannot connect to PostgreSQL: " + message, true);
    }
}

std::optional<Clock::time_point> PostgresConnection::waitingSince() const
{
    const auto since = waitingSince_.load();
    if (since == 0) {
        return std::nullopt;
    }
    return Clock::time_point(Clock::duration(since));
}

void PostgresConnection::abandon() noexcept
{
    abandoned_ = true;
    // Both ways: a wait on the socket, blocked in libpq or on an event loop, sees its end
    // at once, and the database sees the link gone once it looks.
    ::shutdown(socket_, SHUT_RDWR);
}

void PostgresConnection::exec(const std::string& sql)
{
    endRead();
    flushBegin();
    check(execNow(sql.c_str()).get());
}

void PostgresConnection::begin(std::string sql)
{
    pendingBegin_ = std::move(sql);
}

void PostgresConnection::commit()
{
    if (!pendingBegin_.empty()) {
        pendingBegin_.clear(); // nothing ran: there is nothing to commit
        return;
    }
    exec("COMMIT");
}

void PostgresConnection::endReadLater()
{
    if (!pendingBegin_.empty()) {
        pendingBegin_.clear(); // nothing ran: there is nothing to end
        return;
    }
    readToEnd_ = true;
    readLeftAt_ = std::chrono::steady_clock::now();
}

void PostgresConnection::endRead() noexcept
{
    if (!readToEnd_) {
        return;
    }
    readToEnd_ = false;
    // Nothing of the read depends on how it ends; a connection that is left in its
    // transaction is no longer usable, and is thrown away.
    try {
        execNow("COMMIT");
    } catch (...) {
    }
}

void PostgresConnection::rollback()
{
    endRead();
    pendingBegin_.clear();
    if (inTransaction()) {
        exec("ROLLBACK");
    }
}

std::int64_t PostgresConnection::execute(const std::string& sql,
                                         const std::vector<PostgresParam>& params)
{
    const Result result = run(sql, params, nullptr, 0, nullptr);
    const char* changed = PQcmdTuples(result.get());
    return *changed ? std::stoll(changed) : 0;
}

void PostgresConnection::query(const std::string& sql, const std::vector<PostgresParam>& params,
                               const std::function<void(const PostgresRow&)>& onRow)
{
    const Result result = run(sql, params, nullptr, 0, nullptr);
    const int rows = PQntuples(result.get());
    for (int row = 0; row < rows; ++row) {
        onRow(PostgresRow(result.get(), row));
    }
}

void PostgresConnection::queryWhile(const std::string& sql,
                                    const std::vector<PostgresParam>& params,
                                    const std::function<bool(const PostgresRow&)>& onRow)
{
    run(sql, params, nullptr, 0, &onRow);
}

void PostgresConnection::executeWithBytes(const std::string& sql,
                                          const std::vector<PostgresParam>& params,
                                          const std::string& bytes)
{
    run(sql, params, &bytes, 0, nullptr);
}

std::optional<std::string> PostgresConnection::queryBytes(const std::string& sql,
                                                          const std::vector<PostgresParam>& params)
{
    const Result result = run(sql, params, nullptr, 1, nullptr);
    if (PQntuples(result.get()) == 0 || PQgetisnull(result.get(), 0, 0)) {
        return std::nullopt;
    }
    return std::string(PQgetvalue(result.get(), 0, 0),
                       static_cast<std::size_t>(PQgetlength(result.get(), 0, 0)));
}

bool PostgresConnection::inTransaction() const
{
    return PQtransactionStatus(conn_) != PQTRANS_IDLE;
}

bool PostgresConnection::isUsable() const
{
    return !abandoned_ && PQstatus(conn_) == CONNECTION_OK &&
           PQtransactionStatus(conn_) == (readToEnd_ ? PQTRANS_INTRANS : PQTRANS_IDLE) &&
           PQpipelineStatus(conn_) == PQ_PIPELINE_OFF;
}

PostgresConnection::Result
PostgresConnection::run(const std::string& sql, const std::vector<PostgresParam>& params,
                        const std::string* bytes, int resultFormat,
                        const std::function<bool(const PostgresRow&)>* onRow)
{
    const std::string& name = prepared(sql);
    auto texts = values(params);
    std::vector<int> lengths(texts.size(), 0);
    std::vector<int> formats(texts.size(), 0);
    if (bytes) {
        texts.push_back(bytes->data());
        lengths.push_back(static_cast<int>(bytes->size()));
        formats.push_back(1);
    }
    useWaitOfThisThread();
    // Blocking, libpq sends a statement larger than the socket holds only as the database
    // takes it in: a database that stopped answering holds the send as it would a result.
    Waiting sending(*this);
    const int opening = sendOpening();
    if (!PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(texts.size()), texts.data(),
                             lengths.data(), formats.data(), resultFormat) ||
        (opening > 0 && !PQpipelineSync(conn_))) {
        failSending();
    }
    sending.end();
    Result failure = readOpening(opening);
    if (onRow) {
        PQsetSingleRowMode(conn_);
    }
    // Every result must be read before the connection serves anything else; rows after
    // the last one wanted are read and dropped one by one.
    Result last(nullptr, PQclear);
    bool wanted = true;
    std::exception_ptr thrown;
    while (PGresult* next = nextResult()) {
        Result result(next, PQclear);
        const auto status = PQresultStatus(next);
        if (status == PGRES_SINGLE_TUPLE) {
            if (onRow && wanted && !thrown) {
                try {
                    wanted = (*onRow)(PostgresRow(next, 0));
                } catch (...) {
                    thrown = std::current_exception();
                }
            }
        } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            last = std::move(result);
        } else if (!failure) {
            failure = std::move(result);
        }
    }
    if (opening > 0) {
        Result sync(nextResult(), PQclear);
        PQexitPipelineMode(conn_);
    }
    if (failure) {
        check(failure.get());
    }
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    if (!last) {
        failSending();
    }
    return last;
}

int PostgresConnection::sendOpening()
{
    const bool endsRead = std::exchange(readToEnd_, false);
    const std::string begin = std::exchange(pendingBegin_, {});
    std::vector<const char*> opening;
    if (endsRead && begin == transactionBegin_) {
        // A read that follows one of its own kind: one statement ends the last and opens
        // this one with the same isolation, and its snapshot is taken by its first statement.
        opening.push_back("COMMIT AND CHAIN");
    } else {
        if (endsRead) {
            opening.push_back("COMMIT");
        }
        if (!begin.empty()) {
            opening.push_back(begin.c_str());
        }
    }
    if (opening.empty()) {
        return 0;
    }
    if (!PQenterPipelineMode(conn_)) {
        failSending();
    }
    for (const char* sql : opening) {
        if (!PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0)) {
            failSending();
        }
    }
    if (!begin.empty()) {
        transactionBegin_ = begin;
    }
    return static_cast<int>(opening.size());
}

PostgresConnection::Result PostgresConnection::readOpening(int count)
{
    Result failure(nullptr, PQclear);
    for (int i = 0; i < count; ++i) {
        Result result = lastResult();
        if (!failure && result && PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
            failure = std::move(result);
        }
    }
    return failure;
}

void PostgresConnection::flushBegin()
{
    if (!pendingBegin_.empty()) {
        const std::string begin = std::move(pendingBegin_);
        pendingBegin_.clear();
        exec(begin);
        transactionBegin_ = begin;
    }
}

PostgresConnection::Result PostgresConnection::execNow(const char* sql)
{
    useWaitOfThisThread();
    if (const Waiting sending(*this); !PQsendQuery(conn_, sql)) {
        failSending();
    }
    return lastResult();
}

PostgresConnection::Result PostgresConnection::lastResult()
{
    // As PQexec: the last result, or the first that failed.
    Result kept(nullptr, PQclear);
    bool failed = false;
    while (PGresult* next = nextResult()) {
        Result result(next, PQclear);
        if (!failed) {
            const auto status = PQresultStatus(next);
            failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
            kept = std::move(result);
        }
    }
    return kept;
}

void PostgresConnection::useWaitOfThisThread()
{
    // Without a wait of its own the thread blocks in libpq; with one, nothing blocks.
    const int nonblocking = ReadWait::current() ? 1 : 0;
    if (PQisnonblocking(conn_) != nonblocking && PQsetnonblocking(conn_, nonblocking) != 0) {
        failSending();
    }
}

PGresult* PostgresConnection::nextResult()
{
    const Waiting waited(*this);
    return waitForResult();
}

PostgresConnection::Waiting::Waiting(PostgresConnection& db)
{
    if (!db.watch_ || db.waitingSince_ != 0) {
        return; // nothing watches, or an outer wait is marked already
    }
    db_ = &db;
    db.waitingSince_ = Clock::now().time_since_epoch().count();
    if (db.watch_->givesUpAll()) {
        db.abandon(); // the watch may have looked before this wait began
    }
}

PostgresConnection::Waiting::~Waiting()
{
    end();
}

void PostgresConnection::Waiting::end()
{
    if (db_) {
        db_->waitingSince_ = 0;
        db_ = nullptr;
    }
}

PGresult* PostgresConnection::waitForResult()
{
    if (ReadWait* wait = ReadWait::current()) {
        if (waitedOnBy_.expired()) {
            waitedOnBy_ = wait->sockets();
        }
        const int socket = PQsocket(conn_);
        // Statements are small: what is left to send goes out once the socket takes it.
        for (int left = PQflush(conn_); left != 0; left = PQflush(conn_)) {
            if (left < 0) {
                failSending();
            }
            wait->untilWritable(socket);
        }
        while (PQisBusy(conn_)) {
            wait->untilReadable(socket);
            if (!PQconsumeInput(conn_)) {
                failSending();
            }
        }
    }
    return PQgetResult(conn_);
}

void PostgresConnection::failSending()
{
    if (abandoned_) {
        throw PostgresError("database: no answer in time; the connection was dropped", "", true);
    }
    throw PostgresError(std::string("database: ") + PQerrorMessage(conn_), "");
}

std::vector<const char*> PostgresConnection::values(const std::vector<PostgresParam>& params) const
{
    std::vector<const char*> texts;
    for (const auto& param : params) {
        // A text parameter travels as a C string: a NUL byte would cut it short and the
        // statement would run on another value than the caller's.
        if (!param.isNull() && param.text().find('\0') != std::string::npos) {
            throw StorageError("a text with a NUL byte cannot be stored in PostgreSQL");
        }
        texts.push_back(param.isNull() ? nullptr : param.text().c_str());
    }
    return texts;
}

const std::string& PostgresConnection::prepared(const std::string& sql)
{
    if (const auto it = statements_.find(sql); it != statements_.end()) {
        return it->second;
    }
    if (statements_.size() >= maxCachedStatements) {
        exec("DEALLOCATE ALL");
        statements_.clear();
    }
    const std::string name = "q" + std::to_string(nextStatement_++);
    useWaitOfThisThread();
    if (const Waiting sending(*this);
        !PQsendPrepare(conn_, name.c_str(), sql.c_str(), 0, nullptr)) {
        failSending();
    }
    check(lastResult().get());
    return statements_.emplace(sql, name).first->second;
}

void PostgresConnection::check(const PGresult* result)
{
    const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) {
        return;
    }
    if (!result || abandoned_) {
        failSending();
    }
    // Only the primary message: the detail may quote the values of a row.
    std::string message = field(result, PG_DIAG_MESSAGE_PRIMARY);
    if (message.empty()) {
        message = PQerrorMessage(conn_);
    }
    PostgresError error("database: " + message, field(result, PG_DIAG_SQLSTATE));
    hadConflict_ = hadConflict_ || error.isConflict();
    throw error;
}

} // namespace quillora::server::storage
