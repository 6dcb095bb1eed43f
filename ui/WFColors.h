// Colours that stay legible whatever palette the desktop gives the window
// (light, dark, high contrast): an accent colour is kept as it is where it
// stands out enough from its background, and is otherwise moved towards
// white on a dark background, or towards black on a light one, just as far
// as it takes.
#pragma once

#include <QColor>

class QPalette;

// The contrast ratio of two colours as the accessibility guidelines define
// it, from 1 (the same) to 21 (black on white); alpha is ignored.
double WFContrastRatio(const QColor &a, const QColor &b);

// `accent`, or the nearest colour in the direction away from `background`
// whose contrast with it is at least `minimum` (3 for pictures, 4.5 for
// text). Never less legible than the palette's own text would be.
QColor WFLegibleColor(const QColor &accent, const QColor &background, double minimum);

// The colour of a failure's text on `palette`'s window: a dark red on a
// light window, a lighter red on a dark one.
QColor WFErrorTextColor(const QPalette &palette);
