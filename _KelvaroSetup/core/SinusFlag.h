#pragma once

#include "core/BlockSurface.h"

#include <array>
#include <cstdint>

// Draws a flag picture as if it waved in the wind: 2 by 2 blocks displaced along a sine wave, up to
// 5 pixels up or down by column and up to 1.25 pixels left or right by row.
// Failures (a phase or a size that does not fit a 32-bit integer) are thrown as std::overflow_error.
class SinusFlag {
public:
    void buildSineTable();
    void drawFlag(const BlockSurface& source, BlockSurface& destination);

    std::array<float, 129> sineTable {};
    std::int32_t wavePhase = 0;
};
