#pragma once

#include "model/Record.h"

#include <functional>

// The link between a parent and a child, a Parenthood record, stored at most once per
// pair: a second tap, a second phone or a second attempt finds the first link and
// stores nothing.
class ParenthoodLink
{
public:
    enum class Outcome
    {
        Linked,        // a new link was stored
        AlreadyLinked, // the store already holds a link of the two; nothing was stored
        Unsettled,     // the link was sent and no answer came: it may be stored
        Failed         // nothing is known to be stored
    };

    ParenthoodLink() = delete;

    static void create(const Record& parent, const Record& child,
                       std::function<void(Outcome)> done = {});
    // Whether the e-mail one side named is the other's: without regard to ASCII case, as the
    // store matches them, since people type addresses in any case.
    static bool namesAddress(const QString& named, const QString& address);
};
