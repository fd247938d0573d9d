// The launcher's background: a citadel in a valley of embers at dusk, under the game's title. The window
// shows the top 216 rows; the controls cover the upper left and the right, so the title sits in the open band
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

// The title's letters as an outline, set in bold DejaVu Serif.
QPainterPath titleText(const QString& text, int pixelSize, qreal spacing)
{
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path;
}

void drawTitle(QPainter& painter)
{
    QPainterPath word = titleText(QStringLiteral("KELVARO"), 27, 1.5);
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

    QPainterPath sub = titleText(QStringLiteral("EMBERFOLD"), 11, 4.5);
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

    // A citadel on the near ridge, its windows lit, in the open ground beside the buttons.
    const QColor stone(18, 6, 12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(stone);
    painter.drawRect(QRectF(112, 168, 62, 24));
    const struct {
        qreal x, width, top;
    } towers[] = { { 108, 10, 150 }, { 122, 8, 158 }, { 136, 12, 138 }, { 156, 8, 156 }, { 168, 10, 148 } };
    for (const auto& tower : towers) {
        painter.drawRect(QRectF(tower.x, tower.top, tower.width, 192 - tower.top));
        QPainterPath roof;
        roof.moveTo(tower.x - 1.5, tower.top);
        roof.lineTo(tower.x + tower.width / 2, tower.top - tower.width * 1.2);
        roof.lineTo(tower.x + tower.width + 1.5, tower.top);
        roof.closeSubpath();
        painter.drawPath(roof);
    }
    painter.setBrush(QColor(255, 180, 70));
    for (const QPointF window : { QPointF(112, 158), QPointF(141, 146), QPointF(141, 156), QPointF(172, 157),
             QPointF(125, 166), QPointF(159, 164), QPointF(130, 176), QPointF(150, 178) })
        painter.drawRect(QRectF(window, QSizeF(1.6, 2.6)));
    QRadialGradient hearth(QPointF(142, 186), 26);
    hearth.setColorAt(0.0, QColor(255, 120, 30, 90));
    hearth.setColorAt(1.0, QColor(255, 60, 0, 0));
    painter.setBrush(hearth);
    painter.drawEllipse(QPointF(142, 186), 26, 26);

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
