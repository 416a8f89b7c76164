// A linear value's display byte, which import takes from steps found once,
// against the curve itself: either side of every step, and across the
// whole range, finely near black where the steps are closest.
#include "../model/colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

int by_the_curve(double linear) {
    if (!(linear > 0)) return 0;
    if (linear >= 1) return 255;
    return static_cast<int>(std::lround(255 * display_of_linear(linear)));
}

TEST(Colour, DisplayBytesAreTheCurvesRounded) {
    int wrong = 0;
    double firstWrong = 0;
    auto check = [&](double linear) {
        if (display_byte(linear) != by_the_curve(linear) && wrong++ == 0) firstWrong = linear;
    };
    for (double v : {-1.0, -0.0, 0.0, 1e-300, 1.0, 1.5, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()})
        check(v);
    // Either side of each step, a little beyond where the curve is asked.
    for (int b = 1; b < 256; ++b) {
        const double step = linear_of_display((b - 0.5) / 255);
        for (int k = 1; k <= 40; ++k) check(step * (1 - k * 1e-8)), check(step * (1 + k * 1e-8));
    }
    for (int k = 0; k <= 20000; ++k) check(k / 20000.0), check(k / 2000000.0);
    EXPECT_EQ(wrong, 0) << "the first at " << firstWrong;
}

}  // namespace
