// The launcher's icon: a flame on a dark round badge with a gold rim.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

QImage drawImage()
{
    // Every layer is painted over the one before, in this order: a gold disc, a darker inset disc
    // that leaves a ring of the gold showing as the rim, the flame, then its pale core.
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared first; everything outside the disc
    // stays see-through.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient rim(0, 0, 48, 48);
    rim.setColorAt(0.0, QColor(255, 230, 150));
    rim.setColorAt(0.5, QColor(200, 130, 30));
    rim.setColorAt(1.0, QColor(110, 50, 10));
    // With no pen, every shape below is only filled, so its edges come from the brushes alone.
    painter.setPen(Qt::NoPen);
    painter.setBrush(rim);
    painter.drawEllipse(QRectF(1, 1, 46, 46));

    QRadialGradient inside(QPointF(24, 30), 22);
    inside.setColorAt(0.0, QColor(110, 24, 10));
    inside.setColorAt(1.0, QColor(20, 4, 10));
    painter.setBrush(inside);
    // The inner disc spans 4.5 to 43.5 and the outer one spans 1 to 47, so a 3.5 px band of the
    // rim gradient shows on every side.
    painter.drawEllipse(QRectF(4.5, 4.5, 39, 39));

    QPainterPath outer;
    outer.moveTo(24, 7);
    outer.cubicTo(30, 16, 38, 20, 36, 31);
    outer.cubicTo(35, 38, 30, 41, 24, 41);
    outer.cubicTo(17, 41, 12, 37, 12, 30);
    outer.cubicTo(12, 24, 16, 21, 17, 15);
    outer.cubicTo(20, 19, 21, 22, 21, 25);
    outer.cubicTo(24, 20, 25, 14, 24, 7);
    // The gradient runs vertically from y 7 to y 41, the flame's tip and base, so the tip is
    // yellow and the base is red.
    QLinearGradient fire(0, 7, 0, 41);
    fire.setColorAt(0.0, QColor(255, 240, 120));
    fire.setColorAt(0.5, QColor(255, 140, 20));
    fire.setColorAt(1.0, QColor(200, 40, 10));
    painter.setBrush(fire);
    painter.drawPath(outer);

    QPainterPath core;
    core.moveTo(24, 22);
    core.cubicTo(28, 28, 31, 31, 29, 36);
    core.cubicTo(28, 39, 20, 39, 19, 35);
    core.cubicTo(18, 31, 22, 29, 24, 22);
    painter.setBrush(QColor(255, 245, 200));
    painter.drawPath(core);
    // Ending the painter finishes all drawing before the image is handed back.
    painter.end();
    return image;
}
