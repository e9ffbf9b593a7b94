#pragma once

#include "kit/SegueStyle.h"

#include <QHash>
#include <QObject>
#include <QPair>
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
    // Screens of class Source (and its subclasses) that perform identifier reach this
    // destination instead of the one every other screen reaches, as each screen of a
    // layout has segues of its own.
    template <typename Source>
    void registerSegueFrom(const QString& identifier, SegueStyle style, Factory factory)
    {
        registerSegueFromClass(Source::staticMetaObject.className(), identifier, style,
                               std::move(factory));
    }
    void registerSegueFromClass(const QString& sourceClass, const QString& identifier,
                                SegueStyle style, Factory factory);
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
    // The entry for identifier as source performs it, or nullptr.
    const Entry* find(const QString& identifier, const ViewController* source) const;

    QHash<QString, Entry> entries;
    QHash<QPair<QString, QString>, Entry> sourceEntries; // (source class, identifier)
};
