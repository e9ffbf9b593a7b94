#pragma once

#include "kit/SegueStyle.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class ViewController;

// The app's table of transitions: identifier -> how to make the destination and how
// to show it. The app registers its segues at start-up.
class Storyboard
{
public:
    using Factory = std::function<ViewController*()>;

    static Storyboard& main();

    void registerSegue(const QString& identifier, SegueStyle style, Factory factory);
    bool contains(const QString& identifier) const;
    void clear();

    // Makes the destination, lets the source prepare it, then shows it. Returns the
    // destination, or nullptr for an unknown identifier (nothing happens then).
    ViewController* perform(const QString& identifier, ViewController* source, QObject* sender);

private:
    struct Entry
    {
        SegueStyle style;
        Factory factory;
    };
    QHash<QString, Entry> entries;
};
