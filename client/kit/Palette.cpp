/*
 * Clamps alpha to 0 to 1 and scales it: 0.6 becomes 153.
 */
#include "kit/Palette.h"

#include <algorithm>
#include <cmath>

QColor Palette::rgb(int red, int green, int blue, double alpha)
{
    const int a = static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
    return QColor(red, green, blue, a);
}
