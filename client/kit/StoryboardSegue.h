#pragma once

#include "kit/SegueStyle.h"

#include <QString>

class ViewController;

// One transition being performed, as the source's prepareForSegue sees it. For a
// presented stack, destination() is the first screen inside it.
class StoryboardSegue
{
public:
    StoryboardSegue(const QString& identifier, ViewController* source, ViewController* destination,
                    SegueStyle style);

    QString identifier() const { return id; }
    ViewController* source() const { return from; }
    ViewController* destination() const { return to; }
    SegueStyle style() const { return segueStyle; }
    template <typename T> T* destinationAs() const { return dynamic_cast<T*>(to); }

private:
    QString id;
    ViewController* from;
    ViewController* to;
    SegueStyle segueStyle;
};
