#include "model/ParenthoodLink.h"

#include "model/ObjectStore.h"
#include "model/Query.h"
#include "model/Schema.h"

void ParenthoodLink::create(const Record& parent, const Record& child,
                            std::function<void(Outcome)> done)
{
    const auto finish = [done](Outcome outcome) {
        if (done) {
            done(outcome);
        }
    };
    Query existing(Kind::Parenthood);
    existing.whereEqual(Key::parent, parent).whereEqual(Key::child, child);
    ObjectStore::shared().countAll(existing, [parent, child, finish](int count, StoreError error) {
        if (error) {
            finish(Outcome::Failed);
            return;
        }
        if (count > 0) {
            finish(Outcome::AlreadyLinked);
            return;
        }
        Record link(Kind::Parenthood);
        link.set(Key::parent, parent);
        link.set(Key::child, child);
        ObjectStore::shared().saveRecord(link, [finish](bool saved, StoreError) {
            finish(saved ? Outcome::Linked : Outcome::Failed);
        });
    });
}
