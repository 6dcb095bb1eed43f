/*
 * Measures the contrast between two colours and shifts a colour until it reaches a wanted
 * contrast. Each channel is made linear, the three are weighed into a luminance, and two
 * luminances give the ratio on which the search for a legible colour rests.
 */
#include "ui/WFColors.h"

#include <QPalette>

#include <cmath>

namespace {

double channel(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// A t of 0 gives `from` and 1 gives `to`; the result is opaque.
QColor mixed(const QColor &from, const QColor &to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t), 1.0f);
}

// The red of failures where the window is light.
const QColor kErrorRed = QColor::fromRgbF(0.7f, 0.0f, 0.0f, 1.0f);

} // namespace

double WFContrastRatio(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    // The order of the colours does not matter. White on black gives 1.05 / 0.05 = 21, and the
    // 0.05 keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor WFLegibleColor(const QColor &accent, const QColor &background, double minimum) {
    if (WFContrastRatio(accent, background) >= minimum)
        return accent;
    // Towards whichever end stands out more from the background; the end
    // itself is the most that can be had.
    const QColor end =
        WFContrastRatio(Qt::white, background) >= WFContrastRatio(Qt::black, background)
            ? QColor(Qt::white)
            : QColor(Qt::black);
    constexpr int kSteps = 20;
    // Moves in steps of 5% and stops at 95%, since step 20 would be the end colour returned below.
    for (int step = 1; step < kSteps; ++step) {
        const QColor c = mixed(accent, end, double(step) / kSteps);
        if (WFContrastRatio(c, background) >= minimum)
            return c;
    }
    return end;
}

QColor WFErrorTextColor(const QPalette &palette) {
    return WFLegibleColor(kErrorRed, palette.color(QPalette::Window), 4.5);
}
