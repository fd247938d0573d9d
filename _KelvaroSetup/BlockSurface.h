#pragma once

// A drawing surface in pixels with a persistent image, as the flag renderer sees it.
class BlockSurface {
public:
    virtual ~BlockSurface() = default;

    // Inner width and height in pixels.
    virtual double scaleWidth() const = 0;
    virtual double scaleHeight() const = 0;

    // Fills the whole image with the background colour.
    virtual void clear() = 0;

    // Copies the 2 by 2 block at (sourceX, sourceY) of source unchanged to (x, y), clipped at this
    // surface's edges.
    virtual void copyBlock(int x, int y, const BlockSurface& source, int sourceX, int sourceY) = 0;

    // Shows the image as it now is.
    virtual void refresh() = 0;
};
