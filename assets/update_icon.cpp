// The updater's icon: a globe with a green arrow coming down into a box, in the 16 standard colours.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <climits>

// A 32×32 picture is painted in full colour first. Each of its pixels is then mapped onto a
// 17-entry indexed image: either the nearest of the 16 colours or the transparent entry.
QImage drawImage()
{
    QImage art(32, 32, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::transparent);
    {
        // The painter lives in this block, so it ends before the pixels of art are read below.
        QPainter p(&art);
        // With antialiasing off, edges are hard, which leaves fewer half-transparent pixels to
        // fall either side of the alpha cut at 128.
        p.setRenderHint(QPainter::Antialiasing, false);

        // Globe with meridians and parallels.
        QRadialGradient sea(QPointF(11, 9), 16);
        // The stops are palette colours, but the blends between them are not; the loop below maps
        // those blends to their nearest entry.
        sea.setColorAt(0, QColor(0, 255, 255));
        sea.setColorAt(0.5, QColor(0, 0, 255));
        sea.setColorAt(1, QColor(0, 0, 128));
        p.setPen(QPen(QColor(0, 0, 128), 1));
        p.setBrush(sea);
        p.drawEllipse(QRect(2, 1, 22, 22));
        p.setBrush(QColor(0, 128, 0));
        p.setPen(Qt::NoPen);
        QPainterPath land;
        land.moveTo(7, 5);
        land.cubicTo(11, 3, 14, 7, 12, 10);
        land.cubicTo(10, 13, 14, 16, 11, 19);
        land.cubicTo(8, 17, 5, 13, 6, 9);
        land.closeSubpath();
        // addEllipse adds a second, separate subpath, so the single drawPath fills both land
        // masses.
        land.addEllipse(QRectF(15, 6, 5, 4));
        p.drawPath(land);
        p.setPen(QPen(QColor(0, 255, 255), 1));
        p.setBrush(Qt::NoBrush);
        // A narrow ellipse inside the globe serves as the meridians, and the line below it is the
        // equator at y 12.
        p.drawEllipse(QRect(8, 1, 10, 22));
        p.drawLine(3, 12, 23, 12);

        // Box the update lands in.
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(128, 128, 0));
        p.drawRect(QRect(13, 22, 17, 8));
        p.setBrush(QColor(255, 255, 0));
        // The 2 px yellow strip across the top of the box gets its own black outline, so it reads
        // as a lid.
        p.drawRect(QRect(13, 22, 17, 2));

        // Arrow.
        QPolygon arrow;
        // The shaft spans x 19–25 from y 8 to y 16. The head widens to x 15–29 and meets at
        // (22,24), which reaches past the top of the box at y 22.
        arrow << QPoint(19, 8) << QPoint(25, 8) << QPoint(25, 16) << QPoint(29, 16) << QPoint(22, 24)
              << QPoint(15, 16) << QPoint(19, 16);
        p.setBrush(QColor(0, 255, 0));
        p.setPen(QPen(QColor(0, 128, 0), 1));
        p.drawPolygon(arrow);
        p.setPen(QPen(Qt::white, 1));
        // A white line along the left edge of the shaft acts as a highlight.
        p.drawLine(20, 9, 20, 16);
    }

    // The 16 standard colours, and one entry for the transparent mask.
    const QList<QRgb> colours = {
        qRgb(0, 0, 0),
        qRgb(128, 0, 0),
        qRgb(0, 128, 0),
        qRgb(128, 128, 0),
        qRgb(0, 0, 128),
        qRgb(128, 0, 128),
        qRgb(0, 128, 128),
        qRgb(192, 192, 192),
        qRgb(128, 128, 128),
        qRgb(255, 0, 0),
        qRgb(0, 255, 0),
        qRgb(255, 255, 0),
        qRgb(0, 0, 255),
        qRgb(255, 0, 255),
        qRgb(0, 255, 255),
        qRgb(255, 255, 255),
    };
    // The 16 colours take indices 0–15 and the transparent entry is appended as index 16, so a
    // loop index into colours is also a valid pixel index.
    QImage icon(32, 32, QImage::Format_Indexed8);
    QList<QRgb> table = colours;
    table.append(qRgba(0, 0, 0, 0));
    icon.setColorTable(table);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb c = art.pixel(x, y);
            // Index 16 is the default and is kept for every pixel whose alpha is below 128.
            int best = 16;
            if (qAlpha(c) >= 128) {
                int bestDistance = INT_MAX;
                for (int i = 0; i < colours.size(); ++i) {
                    const int dr = qRed(c) - qRed(colours[i]);
                    const int dg = qGreen(c) - qGreen(colours[i]);
                    const int db = qBlue(c) - qBlue(colours[i]);
                    // This is the squared RGB distance. For the pixel (100,100,100), grey
                    // (128,128,128) scores 3·28² = 2352 and black scores 30000, so index 8 wins.
                    // The largest possible score, 3·255² = 195075, fits in an int.
                    const int distance = dr * dr + dg * dg + db * db;
                    // The comparison is strict, so on a tie the lower index is kept.
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = i;
                    }
                }
            }
            icon.setPixel(x, y, uint(best));
        }
    }
    return icon;
}
