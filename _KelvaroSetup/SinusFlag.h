#pragma once

#include "BlockSurface.h"

#include <array>
#include <cstdint>

// Draws a flag picture as if it waved in the wind: 2 by 2 blocks displaced along a sine wave.
class SinusFlag {
public:
    void buildSineTable();
    void drawFlag(const BlockSurface& source, BlockSurface& destination);

    std::array<float, 129> sineTable {};
    std::int32_t wavePhase = 0;
};
