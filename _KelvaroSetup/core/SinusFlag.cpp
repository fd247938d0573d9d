/*
 * Builds a table of ten times the sine at 5.625-degree steps and uses it to draw each source pixel
 * position as a 2 by 2 block displaced by the wave. Each drawFlag call advances the shared phase
 * by 2, so successive calls draw the wave further along. buildSineTable must run first; otherwise
 * every offset reads 0 and the flag is drawn flat.
 */
#include "core/SinusFlag.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// 3.141592 / 180 on purpose, not pi / 180: the table's values depend on the shortened pi.
constexpr double degreesToRadians = 0.01745328888888889;

// Nearest integer, exact halves to the even neighbour, independent of the floating-point rounding mode.
std::int32_t toInt32(double value)
{
    // Values outside the 32-bit range throw instead of converting, and so does NaN, which fails
    // both comparisons.
    if (!(value > double(std::numeric_limits<std::int32_t>::min()) - 0.5
            && value < double(std::numeric_limits<std::int32_t>::max()) + 0.5))
        throw std::overflow_error("overflow converting to an integer");
    const double lower = std::floor(value);
    const double fraction = value - lower;
    double result = lower;
    // For example, 2.5 stays 2 and 3.5 becomes 4; for -2.5 the floor is -3, which is odd, so the
    // result is -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(lower, 2.0) != 0.0))
        result = lower + 1.0;
    return std::int32_t(result);
}

std::int32_t checkedAdd(std::int32_t a, std::int32_t b)
{
    std::int32_t sum = 0;
    // Throws instead of wrapping when the sum passes a 32-bit limit.
    if (__builtin_add_overflow(a, b, &sum))
        throw std::overflow_error("overflow in the wave phase");
    return sum;
}

} // namespace

void SinusFlag::buildSineTable()
{
    // Entry i holds 10 times the sine of i times 5.625 degrees, a value between -10 and 10. The
    // 128 steps span 720 degrees, two whole periods, and entry 0 keeps its initial 0.
    for (std::int16_t i = 1; i <= 128; ++i) {
        const double angle = double(i) * 5.625;
        const double radians = angle * degreesToRadians;
        sineTable[std::size_t(i)] = float(10.0 * std::sin(radians));
    }
}

void SinusFlag::drawFlag(const BlockSurface& source, BlockSurface& destination)
{
    destination.clear();
    wavePhase = checkedAdd(wavePhase, 2);
    // Both loop bounds are inclusive, so a surface of height h gets h + 1 rows.
    const std::int32_t height = toInt32(destination.scaleHeight());
    // 64-bit counters: a loop bound of the largest 32-bit value must still end.
    for (std::int64_t row = 0; row <= height; ++row) {
        // The width is read again for every row.
        const std::int32_t width = toInt32(destination.scaleWidth());
        for (std::int64_t column = 0; column <= width; ++column) {
            // Masking with 127 keeps the index within 0 to 127. The horizontal shift follows the
            // row, and dividing by 8 limits it to 1.25 pixels. With phase 2 at row 0, index 2
            // holds about 1.95, so dx is about 0.24.
            const float dx = sineTable[std::size_t(checkedAdd(wavePhase, std::int32_t(row)) & 127)] / 8.0f;
            const float x = float(column) + dx;
            // The vertical shift follows the column and is halved, giving up to 5 pixels.
            const float dy = sineTable[std::size_t(checkedAdd(wavePhase, std::int32_t(column)) & 127)] / 2.0f;
            const float y = float(row) + dy;
            // Rounded destination coordinates can fall outside the surface; copyBlock clips them.
            destination.copyBlock(toInt32(x), toInt32(y), source, int(column), int(row));
        }
    }
    destination.refresh();
}
