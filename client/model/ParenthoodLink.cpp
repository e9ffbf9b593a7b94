#include "model/ParenthoodLink.h"

#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"
#include "model/WriteBatch.h"

#include <algorithm>

bool ParenthoodLink::namesAddress(const QString& named, const QString& address)
{
    const auto folded = [](QChar c) {
        return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + 32) : c;
    };
    return !named.isEmpty() && named.size() == address.size() &&
           std::equal(named.begin(), named.end(), address.begin(),
                      [&](QChar a, QChar b) { return folded(a) == folded(b); });
}

void ParenthoodLink::create(const Record& parent, const Record& child,
                            std::function<void(Outcome)> done)
{
    Record link(Kind::Parenthood);
    link.set(Key::parent, parent);
    link.set(Key::child, child);
    // The check and the creation run in one store transaction, so two phones pressing at
    // the same moment still store one link.
    Query existing(Kind::Parenthood);
    existing.whereEqual(Key::parent, parent).whereEqual(Key::child, child);
    WriteBatch batch;
    batch.requireCount(existing, 0);
    batch.save(link);
    ObjectStore::shared().saveAll(batch, [done](bool saved, StoreError error) {
        if (!done) {
            return;
        }
        if (saved) {
            done(Outcome::Linked);
        } else if (error.code() == QStringLiteral("conflict")) {
            done(Outcome::AlreadyLinked);
        } else if (error.leavesOutcomeUnknown()) {
            done(Outcome::Unsettled);
        } else {
            done(Outcome::Failed);
        }
    });
}
