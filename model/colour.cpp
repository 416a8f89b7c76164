// sRGB transfer functions after IEC 61966-2-1 (the sRGB standard): a linear
// segment near black, a 2.4 power law above it.
#include "colour.h"

#include <array>
#include <bit>
#include <cmath>

double linear_of_display(double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); }

double display_of_linear(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

namespace {

// A linear value in (0, 1) through the curve, as the nearest byte.
int curve_byte(double linear) {
    return static_cast<int>(std::lround(255 * display_of_linear(linear)));
}

// An import converts every corner's colour: a power per channel took a
// tenth of its time. The curve rises, so a byte is the number of steps at
// or below the value: step b is the least double that the curve takes to
// b or more, found by halving a range of bit patterns (positive doubles
// order as their bits do). Buckets of 1/BUCKETS give the byte at their
// start: none holds more than one step.
constexpr int BUCKETS = 4096;
struct Steps {
    std::array<double, 257> first{};  // first[256]: above every value
    std::array<unsigned char, BUCKETS> byteAt{};
};

Steps steps_of_the_curve() {
    Steps steps;
    std::uint64_t below = std::bit_cast<std::uint64_t>(0.0);
    for (int b = 1; b < 256; ++b) {
        std::uint64_t at = std::bit_cast<std::uint64_t>(1.0);
        while (at - below > 1) {
            const std::uint64_t middle = below + (at - below) / 2;
            (curve_byte(std::bit_cast<double>(middle)) >= b ? at : below) = middle;
        }
        steps.first[std::size_t(b)] = std::bit_cast<double>(at);
    }
    steps.first[256] = 2;
    int byte = 0;
    for (int k = 0; k < BUCKETS; ++k) {
        while (byte < 255 && steps.first[std::size_t(byte) + 1] <= double(k) / BUCKETS) ++byte;
        steps.byteAt[std::size_t(k)] = static_cast<unsigned char>(byte);
    }
    return steps;
}

}  // namespace

int display_byte(double linear) {
    if (!(linear > 0)) return 0;  // NaN too
    if (linear >= 1) return 255;
    static const Steps STEPS = steps_of_the_curve();
    std::size_t byte = STEPS.byteAt[std::size_t(linear * BUCKETS)];
    while (STEPS.first[byte + 1] <= linear) ++byte;
    // A power's rounding need not keep the order of values a few units in
    // the last place apart: next to a step, the curve itself decides.
    const double near = 1e-9 * linear;
    if (linear - STEPS.first[byte] < near || STEPS.first[byte + 1] - linear < near) return curve_byte(linear);
    return int(byte);
}

std::uint16_t linear_u16(int display) {
    static const std::array<std::uint16_t, 256> TABLE = [] {
        std::array<std::uint16_t, 256> table{};
        for (int d = 0; d < 256; ++d)
            table[std::size_t(d)] = static_cast<std::uint16_t>(std::lround(65535 * linear_of_display(d / 255.0)));
        return table;
    }();
    return TABLE[std::size_t(display < 0 ? 0 : display > 255 ? 255 : display)];
}
