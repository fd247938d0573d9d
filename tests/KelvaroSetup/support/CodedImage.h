#pragma once

#include <QImage>

// A source whose every pixel names its own position, so a destination pixel tells where it came from.
inline QRgb codeOf(int x, int y)
{
    return qRgb(10 + x, 20 + y, 0x5a);
}

inline QImage codedImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, codeOf(x, y));
    return image;
}
