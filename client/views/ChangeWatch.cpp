/*
 * Gathers store changes into one reload through a single-shot timer, and holds that reload back as
 * a stale mark while the screen is not in front. The screen's next appearance redeems the mark.
 */
#include "views/ChangeWatch.h"

#include "kit/ViewController.h"
#include "model/ObjectStore.h"

#include <QTimer>

ChangeWatch::ChangeWatch(ViewController* viewController, QStringList kindsShown,
                         std::function<void()> load)
    : QObject(viewController), screen(viewController), kinds(std::move(kindsShown)),
      reload(std::move(load)), burst(new QTimer(this))
{
    burst->setSingleShot(true);
    burst->setInterval(burstMilliseconds);
    connect(burst, &QTimer::timeout, this, &ChangeWatch::reloadWhenSeen);
    connect(&ObjectStore::shared(), &ObjectStore::recordChanged, this,
            [this](const StoreEvent& event) { changeTold(event.kind); });
    connect(&ObjectStore::shared(), &ObjectStore::reloadNeeded, this, &ChangeWatch::reloadWhenSeen);
    connect(viewController, &ViewController::appeared, this, [this] {
        if (stale) {
            reloadWhenSeen();
        }
    });
}

void ChangeWatch::loadStarted()
{
    stale = false;
    burst->stop();
}

void ChangeWatch::changeTold(const QString& kind)
{
    // A running timer is not restarted, so steady changes cannot postpone the reload: changes at
    // 0, 100 and 200 ms give one at about 250 ms.
    if (kinds.contains(kind) && !burst->isActive()) {
        burst->start();
    }
}

void ChangeWatch::reloadWhenSeen()
{
    if (!screen || screen->appearance() != ViewController::Appearance::Appeared) {
        stale = true;
        return;
    }
    loadStarted();
    reload();
}
