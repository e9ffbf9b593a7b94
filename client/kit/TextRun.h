#pragma once

#include <QColor>
#include <QFont>
#include <optional>

// A styled stretch of a Label's text (attributed text): characters [start, start+length)
// drawn in font and, when given, color.
struct TextRun
{
    int start = 0;
    int length = 0;
    QFont font;
    std::optional<QColor> color;
};
