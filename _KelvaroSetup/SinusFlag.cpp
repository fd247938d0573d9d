/*
 * Clears and shows the destination and advances the phase by 2; no table is built.
 */
#include "SinusFlag.h"

void SinusFlag::buildSineTable() { }

void SinusFlag::drawFlag(const BlockSurface&, BlockSurface& destination)
{
    destination.clear();
    wavePhase += 2;
    destination.refresh();
}
