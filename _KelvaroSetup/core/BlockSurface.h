#pragma once

#include <cstdint>
#include <optional>

// A drawing surface in pixels with a persistent image, as the flag renderer sees it.
class BlockSurface {
public:
    virtual ~BlockSurface() = default;

    // Inner width and height in pixels.
    virtual double scaleWidth() const = 0;
    virtual double scaleHeight() const = 0;

    // Fills the whole image with the background colour.
    virtual void clear() = 0;

    // The pixel of the persistent image at (x, y) as 0xAARRGGBB, or nothing outside the image.
    virtual std::optional<std::uint32_t> pixelAt(int x, int y) const = 0;

    // Copies the 2 by 2 block at (sourceX, sourceY) of source unchanged to (x, y), clipped at this
    // surface's edges. Pixels of the block that lie beyond the source image leave this surface as it was.
    virtual void copyBlock(int x, int y, const BlockSurface& source, int sourceX, int sourceY) = 0;

    // Shows the image as it now is.
    virtual void refresh() = 0;
};
