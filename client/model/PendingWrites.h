#pragma once

#include "model/StoreError.h"

#include <QByteArray>
#include <QList>
#include <QPair>

// The writes a record or file went out in whose answer never came: the key each was sent
// under, with a digest of the request. The same request sent again, as when a person presses
// the same button after the app gave up, goes under the same key, so the store applies it
// once whichever of the two reached it. Another request is a write of its own, with a key of
// its own: the store refuses a key sent again with another body.
class PendingWrites
{
public:
    // The key the request with this digest went under, or none.
    QByteArray keyOf(const QByteArray& digest) const;
    // After the end of the request `digest` sent under `key`: kept while the store has not
    // said what became of it, forgotten once it answers (stored, or refused: a refused write
    // keeps nothing at the store), and as it was when nothing reached the store.
    void settle(const QByteArray& key, const QByteArray& digest, const StoreError& error);

    // The key for the request with this digest among several holders (the records of a
    // batch): the one it went under before, or a new one.
    static QByteArray keyFor(const QList<PendingWrites*>& holders, const QByteArray& digest);
    static void settleAll(const QList<PendingWrites*>& holders, const QByteArray& key,
                          const QByteArray& digest, const StoreError& error);

private:
    // Whether the store itself answered (a success or a refusal).
    static bool isAnswer(const StoreError& error);

    // A record takes part in few writes at once; the oldest unknown one goes first.
    static constexpr int kept = 8;
    QList<QPair<QByteArray, QByteArray>> writes; // key and digest, the latest last
};
