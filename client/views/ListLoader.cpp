#include "views/ListLoader.h"

#include "kit/ViewController.h"
#include "views/ChangeWatch.h"
#include "views/FailureAlert.h"

#include <QPointer>
#include <utility>

ListLoader::ListLoader(ViewController* screen, QStringList kinds, Load load,
                       std::function<void()> onChange)
    : QObject(screen), issue(std::move(load)), changed(std::move(onChange)),
      watch(new ChangeWatch(screen, std::move(kinds), [this] { reload(); })), listScreen(screen)
{
    connect(screen, &ViewController::appeared, this, [this] {
        hasAppeared = true;
        if (heldFill) {
            const Fill fill = std::exchange(heldFill, {});
            show(fill);
        }
    });
}

void ListLoader::load()
{
    start(true, true);
}

void ListLoader::loadKeepingRows()
{
    start(state != State::Loaded, true);
}

void ListLoader::reload()
{
    const bool shown = state == State::Loaded;
    start(!shown, !shown);
}

QString ListLoader::placeholderText(const QString& loadingText) const
{
    return state == State::Failed ? FailureAlert::retryRowText : loadingText;
}

bool ListLoader::retryTapped()
{
    if (state != State::Failed) {
        return false;
    }
    load();
    return true;
}

void ListLoader::start(bool showLoading, bool failureShows)
{
    watch->loadStarted();
    heldFill = {};
    if (showLoading) {
        state = State::Loading;
        changed();
    }
    const int mine = ++generation;
    QPointer<ListLoader> self(this);
    issue([self, mine, failureShows](const StoreError& error, Fill fill) {
        if (!self || mine != self->generation) {
            return; // a later load is under way, or the screen has gone
        }
        if (error) {
            if (failureShows) {
                self->state = State::Failed;
                self->changed();
            }
            return; // a reload that failed leaves the list as it was
        }
        if (self->outOfSight()) {
            // Another screen is in front, perhaps editing the records this one shows: what
            // it has not stored yet must not show here, nor cost this screen a layout.
            self->heldFill = fill ? fill : Fill([] {});
            return;
        }
        self->show(fill);
    });
}

bool ListLoader::outOfSight() const
{
    // A screen that has never appeared is still being put on screen (or only built).
    return hasAppeared && listScreen->appearance() != ViewController::Appearance::Appeared &&
           listScreen->appearance() != ViewController::Appearance::Appearing;
}

void ListLoader::show(const Fill& fill)
{
    if (fill) {
        fill();
    }
    state = State::Loaded;
    changed();
}
