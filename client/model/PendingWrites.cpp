#include "model/PendingWrites.h"

#include "model/HttpClient.h"

#include <QStringList>

QByteArray PendingWrites::keyOf(const QByteArray& digest) const
{
    for (const auto& [key, sent] : writes) {
        if (sent == digest) {
            return key;
        }
    }
    return {};
}

void PendingWrites::settle(const QByteArray& key, const QByteArray& digest,
                           const StoreError& error)
{
    if (!error.leavesOutcomeUnknown() && !isAnswer(error)) {
        return; // nothing reached the store (a refused connection): what was pending still is
    }
    writes.removeIf([&](const QPair<QByteArray, QByteArray>& write) {
        return write.first == key || write.second == digest;
    });
    if (error.leavesOutcomeUnknown()) {
        writes.append({key, digest});
        if (writes.size() > kept) {
            writes.removeFirst();
        }
    }
}

bool PendingWrites::isAnswer(const StoreError& error)
{
    // The client's own codes for a store that said nothing (or nothing that can be read).
    static const QStringList unanswered{QStringLiteral("network"), QStringLiteral("timeout"),
                                        QStringLiteral("untrusted_server"),
                                        QStringLiteral("clear_text"), QStringLiteral("bad_answer")};
    return !error || !unanswered.contains(error.code());
}

QByteArray PendingWrites::keyFor(const QList<PendingWrites*>& holders, const QByteArray& digest)
{
    for (const PendingWrites* holder : holders) {
        if (const QByteArray key = holder->keyOf(digest); !key.isEmpty()) {
            return key;
        }
    }
    return HttpClient::newIdempotencyKey();
}

void PendingWrites::settleAll(const QList<PendingWrites*>& holders, const QByteArray& key,
                              const QByteArray& digest, const StoreError& error)
{
    for (PendingWrites* holder : holders) {
        holder->settle(key, digest, error);
    }
}
