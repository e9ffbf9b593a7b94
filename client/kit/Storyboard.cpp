/*
 * Looks up a named segue, builds its destination and puts it on screen. Registration fills two
 * tables, one keyed by identifier alone and one by source class and identifier, and perform() asks
 * find() to choose between them. The source's prepareForSegue runs after the destination exists
 * and before it is shown, so data can be handed over in time.
 */
#include "kit/Storyboard.h"

#include "kit/NavigationController.h"
#include "kit/StoryboardSegue.h"
#include "kit/ViewController.h"
#include "kit/Window.h"

Storyboard& Storyboard::main()
{
    static Storyboard storyboard;
    return storyboard;
}

void Storyboard::registerSegue(const QString& identifier, SegueStyle style, Factory factory)
{
    // Registering an identifier again replaces its earlier entry.
    entries.insert(identifier, Entry{style, std::move(factory)});
}

void Storyboard::registerSegueFromClass(const QString& sourceClass, const QString& identifier,
                                        SegueStyle style, Factory factory)
{
    sourceEntries.insert({sourceClass, identifier}, Entry{style, std::move(factory)});
}

bool Storyboard::contains(const QString& identifier) const
{
    return entries.contains(identifier);
}

void Storyboard::clear()
{
    entries.clear();
    sourceEntries.clear();
}

// Walks from the source's own class up through its base classes, so the nearest class with an
// entry wins and the shared table is the fallback. The pointer aims into a hash and holds only
// until that table changes.
const Storyboard::Entry* Storyboard::find(const QString& identifier,
                                          const ViewController* source) const
{
    if (source != nullptr) {
        for (const QMetaObject* type = source->metaObject(); type != nullptr;
             type = type->superClass()) {
            const auto found =
                sourceEntries.constFind({QString::fromLatin1(type->className()), identifier});
            if (found != sourceEntries.constEnd()) {
                return &found.value();
            }
        }
    }
    const auto found = entries.constFind(identifier);
    return found != entries.constEnd() ? &found.value() : nullptr;
}

ViewController* Storyboard::perform(const QString& identifier, ViewController* source,
                                    QObject* sender)
{
    const Entry* found = find(identifier, source);
    if (found == nullptr || !found->factory) {
        qWarning("Storyboard: no segue named %s", qPrintable(identifier));
        return nullptr;
    }
    ViewController* destination = found->factory();
    if (destination == nullptr) {
        return nullptr;
    }
    SegueStyle style = found->style;
    NavigationController* stack = source != nullptr ? source->navigationController() : nullptr;
    if (style == SegueStyle::Push && stack == nullptr) {
        style = SegueStyle::Present; // a screen outside any stack cannot push
    }
    // The fallback to Present is settled before the segue is built, so prepareForSegue sees the
    // style really used.
    StoryboardSegue segue(identifier, source, destination, style);
    if (source != nullptr) {
        source->prepareForSegue(segue, sender);
    }
    Window* window = source != nullptr ? source->hostWindow() : nullptr;
    if (window == nullptr) {
        window = Window::current();
    }
    switch (style) {
    case SegueStyle::Push:
        stack->pushViewController(destination, true);
        break;
    case SegueStyle::Present:
    case SegueStyle::Root:
        if (window == nullptr) {
            qWarning("Storyboard: no window for %s", qPrintable(identifier));
            // No stack or window has taken the destination yet, so it is deleted here to avoid a
            // leak.
            delete destination;
            return nullptr;
        }
        if (style == SegueStyle::Present) {
            window->presentViewController(new NavigationController(destination), true);
        } else {
            window->setRootViewController(new NavigationController(destination));
        }
        break;
    }
    return destination;
}
