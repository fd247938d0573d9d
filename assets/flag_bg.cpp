// The Bulgarian flag: white, green and red horizontal bands of equal height, 70 by 49 pixels.
#include <QImage>
#include <QPainter>

QImage drawImage()
{
    constexpr int width = 70;
    constexpr int height = 49;
    QImage image(width, height, QImage::Format_RGB32);
    const QColor bands[] = { QColor(255, 255, 255), QColor(0, 150, 110), QColor(214, 38, 18) };
    QPainter painter(&image);
    for (int band = 0; band < 3; ++band) {
        // Band edges at the nearest rows to thirds of the height: 16, 17 and 16 rows.
        const int top = (band * height + 1) / 3;
        const int bottom = ((band + 1) * height + 1) / 3;
        painter.fillRect(0, top, width, bottom - top, bands[band]);
    }
    return image;
}
