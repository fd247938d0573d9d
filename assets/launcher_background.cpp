// The launcher's background: a volcanic valley at dusk under the game's title. The window shows the
// top 216 rows; the controls cover the upper left and the right, so the title sits in the open band
// on the left and the ground under the link stays dark.
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

namespace {

QPainterPath ridge(const QList<QPointF>& points, qreal bottom)
{
    QPainterPath path(QPointF(points.first().x(), bottom));
    for (const QPointF& p : points)
        path.lineTo(p);
    path.lineTo(points.last().x(), bottom);
    path.closeSubpath();
    return path;
}

void drawTitle(QPainter& painter)
{
    QFont big(QStringLiteral("DejaVu Serif"));
    big.setPixelSize(27);
    big.setBold(true);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    QPainterPath word;
    word.addText(0, 0, big, QStringLiteral("KELVARO"));
    const QRectF box = word.boundingRect();
    word.translate(92 - box.center().x(), 124 - box.bottom() + 2);

    // A glow behind the letters, then a dark outline and a molten gold fill.
    for (int r = 6; r >= 1; --r) {
        painter.setPen(QPen(QColor(255, 110, 20, 18), r * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(word);
    }
    painter.setPen(QPen(QColor(40, 8, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(word);
    QLinearGradient gold(0, 100, 0, 126);
    gold.setColorAt(0.0, QColor(255, 246, 190));
    gold.setColorAt(0.45, QColor(255, 196, 60));
    gold.setColorAt(0.55, QColor(230, 120, 20));
    gold.setColorAt(1.0, QColor(150, 40, 10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gold);
    painter.drawPath(word);

    QFont small(QStringLiteral("DejaVu Serif"));
    small.setPixelSize(11);
    small.setBold(true);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 4.5);
    QPainterPath sub;
    sub.addText(0, 0, small, QStringLiteral("EMBERFOLD"));
    const QRectF subBox = sub.boundingRect();
    sub.translate(92 - subBox.center().x() + 2, 139);
    painter.setPen(QPen(QColor(30, 5, 0), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(sub);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 214, 150));
    painter.drawPath(sub);

    // Thin rules either side of the lower word.
    painter.setPen(QPen(QColor(255, 170, 70, 200), 1));
    painter.drawLine(QPointF(14, 135.5), QPointF(92 - subBox.width() / 2 - 4, 135.5));
    painter.drawLine(QPointF(92 + subBox.width() / 2 + 8, 135.5), QPointF(170, 135.5));
}

} // namespace

QImage drawImage()
{
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0.0, QColor(10, 6, 24));
    sky.setColorAt(0.35, QColor(48, 14, 40));
    sky.setColorAt(0.62, QColor(150, 44, 24));
    sky.setColorAt(0.72, QColor(220, 96, 30));
    sky.setColorAt(0.80, QColor(90, 24, 12));
    sky.setColorAt(1.0, QColor(12, 4, 4));
    painter.fillRect(image.rect(), sky);

    QRandomGenerator random(20061);
    for (int i = 0; i < 70; ++i) {
        const QPointF star(random.bounded(320.0), random.bounded(90.0));
        painter.setPen(QColor(255, 240, 220, 40 + random.bounded(140)));
        painter.drawPoint(star);
    }

    // The volcano's glow, then three ranges of mountains from far to near.
    QRadialGradient glow(QPointF(150, 168), 120);
    glow.setColorAt(0.0, QColor(255, 150, 50, 170));
    glow.setColorAt(1.0, QColor(255, 80, 20, 0));
    painter.fillRect(image.rect(), glow);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 24, 40));
    painter.drawPath(ridge({ { 0, 150 }, { 40, 128 }, { 70, 140 }, { 118, 110 }, { 140, 120 }, { 150, 116 },
                               { 162, 122 }, { 205, 104 }, { 250, 132 }, { 290, 118 }, { 320, 136 } },
        240));
    painter.setBrush(QColor(40, 12, 22));
    painter.drawPath(ridge({ { 0, 170 }, { 30, 156 }, { 64, 166 }, { 96, 146 }, { 124, 160 }, { 176, 150 },
                               { 214, 164 }, { 258, 148 }, { 300, 162 }, { 320, 156 } },
        240));

    // Lava running down into the valley.
    QPainterPath lava;
    lava.moveTo(146, 118);
    lava.cubicTo(140, 140, 160, 150, 132, 176);
    lava.cubicTo(118, 190, 150, 200, 126, 216);
    QPen lavaPen(QColor(255, 140, 40, 220), 2.2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(lavaPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(lava);
    painter.setPen(QPen(QColor(255, 230, 150), 0.8));
    painter.drawPath(lava);

    painter.setPen(Qt::NoPen);
    QLinearGradient ground(0, 180, 0, 240);
    ground.setColorAt(0.0, QColor(24, 8, 8));
    ground.setColorAt(1.0, QColor(6, 2, 2));
    painter.setBrush(ground);
    painter.drawPath(ridge(
        { { 0, 192 }, { 50, 182 }, { 100, 190 }, { 150, 184 }, { 200, 194 }, { 260, 186 }, { 320, 192 } },
        240));

    // Embers rising from the valley.
    for (int i = 0; i < 90; ++i) {
        const QPointF ember(random.bounded(320.0), 60 + random.bounded(170.0));
        const qreal size = 0.4 + random.bounded(1.4);
        if (ember.x() > 178 && ember.y() > 194)
            continue; // the link's text lies there
        QRadialGradient spark(ember, size * 2.5);
        spark.setColorAt(0.0, QColor(255, 230, 160, 230));
        spark.setColorAt(0.4, QColor(255, 130, 30, 160));
        spark.setColorAt(1.0, QColor(255, 60, 0, 0));
        painter.setBrush(spark);
        painter.drawEllipse(ember, size * 2.5, size * 2.5);
    }

    drawTitle(painter);
    painter.end();
    return image;
}
