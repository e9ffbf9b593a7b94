#pragma once

// How a segue shows its destination.
enum class SegueStyle
{
    Push,    // onto the source's navigation stack
    Present, // a new navigation stack, rooted at the destination, over the window
    Root     // a new navigation stack that replaces everything in the window
};
