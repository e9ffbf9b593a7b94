/*
 * Stores what one transition needs; neither screen is owned or deleted here.
 */
#include "kit/StoryboardSegue.h"

StoryboardSegue::StoryboardSegue(const QString& identifier, ViewController* source,
                                 ViewController* destination, SegueStyle style)
    : id(identifier), from(source), to(destination), segueStyle(style)
{}
