#include "server/storage/postgres/PostgresChangeListener.h"

#include "server/storage/postgres/PostgresTransaction.h"

#include <chrono>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>

namespace quillora::server::storage {

namespace {

constexpr int pollMs = 200; // how soon a stop is noticed
constexpr auto reconnectAfter = std::chrono::seconds(1);

} // namespace

PostgresChangeListener::PostgresChangeListener(std::string conninfo, std::function<void()> changed)
    : conninfo_(std::move(conninfo)), changed_(std::move(changed)), thread_([this] { run(); })
{}

PostgresChangeListener::~PostgresChangeListener()
{
    stopping_ = true;
    thread_.join();
}

void PostgresChangeListener::run()
{
    while (!stopping_) {
        listenOnce();
        // Whatever was notified while no connection listened is in the log.
        changed_();
        for (auto waited = std::chrono::milliseconds(0); !stopping_ && waited < reconnectAfter;
             waited += std::chrono::milliseconds(pollMs)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        }
    }
}

void PostgresChangeListener::listenOnce()
{
    const std::unique_ptr<PGconn, void (*)(PGconn*)> db(PQconnectdb(conninfo_.c_str()), PQfinish);
    if (PQstatus(db.get()) != CONNECTION_OK) {
        return;
    }
    const std::unique_ptr<PGresult, void (*)(PGresult*)> listening(
        PQexec(db.get(), (std::string("LISTEN ") + PostgresTransaction::changeChannel).c_str()),
        PQclear);
    if (PQresultStatus(listening.get()) != PGRES_COMMAND_OK) {
        return;
    }
    while (!stopping_) {
        pollfd ready{PQsocket(db.get()), POLLIN, 0};
        const int polled = ::poll(&ready, 1, pollMs);
        if (polled < 0 || (polled > 0 && PQconsumeInput(db.get()) == 0)) {
            return;
        }
        bool notified = false;
        while (PGnotify* notice = PQnotifies(db.get())) {
            notified = true;
            PQfreemem(notice);
        }
        if (notified) {
            changed_();
        }
    }
}

} // namespace quillora::server::storage
