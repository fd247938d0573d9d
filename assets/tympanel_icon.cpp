// The sound browser's window icon: a brass speaker sounding from an enamelled badge.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

// The layers are painted in order (rimmed badge, enamel, speaker, waves, gloss), and each covers
// the ones before it, so reordering them changes what hides what.
QImage drawImage()
{
    const int size = 64;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Badge: deep blue enamel in a brass rim.
    QRectF badge(2, 2, size - 4, size - 4);
    // The gradient runs diagonally across the badge, so the rim is lightest at the top left and
    // darkest at the bottom right.
    QLinearGradient rim(badge.topLeft(), badge.bottomRight());
    rim.setColorAt(0, QColor(250, 222, 140));
    rim.setColorAt(0.5, QColor(190, 140, 50));
    rim.setColorAt(1, QColor(110, 70, 20));
    // This dark 1.5 px outline applies only to the rim; the pen is cleared again before the
    // enamel.
    p.setPen(QPen(QColor(60, 35, 10), 1.5));
    p.setBrush(rim);
    p.drawRoundedRect(badge, 13, 13);
    QRadialGradient enamel(QPointF(24, 20), 46);
    enamel.setColorAt(0, QColor(70, 110, 200));
    enamel.setColorAt(0.6, QColor(28, 44, 110));
    enamel.setColorAt(1, QColor(10, 14, 45));
    p.setPen(Qt::NoPen);
    p.setBrush(enamel);
    // The badge is 60×60 at (2,2) and the enamel is 52×52 at (6,6). Its corner radius is 10
    // instead of 13, so the brass band stays about as wide at the corners as along the sides.
    p.drawRoundedRect(badge.adjusted(4, 4, -4, -4), 10, 10);

    // Speaker: a box and a flared cone.
    QLinearGradient brass(QPointF(0, 20), QPointF(0, 46));
    brass.setColorAt(0, QColor(255, 236, 170));
    brass.setColorAt(0.5, QColor(214, 162, 60));
    brass.setColorAt(1, QColor(130, 84, 24));
    // The box spans x 13–21 and y 26–38. The cone flares from it to x 32, where it spans y 16–48,
    // and closeSubpath joins the last point back to the first.
    QPainterPath speaker;
    speaker.moveTo(13, 26);
    speaker.lineTo(21, 26);
    speaker.lineTo(32, 16);
    speaker.lineTo(32, 48);
    speaker.lineTo(21, 38);
    speaker.lineTo(13, 38);
    speaker.closeSubpath();
    p.setPen(QPen(QColor(70, 40, 10), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(brass);
    p.drawPath(speaker);
    // A pale pen at alpha 170 draws a highlight just inside the top edge of the box.
    p.setPen(QPen(QColor(255, 245, 210, 170), 1.2));
    p.drawLine(QPointF(15, 28), QPointF(20, 28));

    // Sound waves, fading outwards.
    const QPointF centre(31, 32);
    // The arcs are centred on (31,32). For i = 0, 1, 2, the radius is 8, 15 and 22, the alpha is
    // 255, 195 and 135, and the pen is 3.2, 2.7 and 2.2 px wide, so each wave is fainter and
    // thinner than the last.
    for (int i = 0; i < 3; ++i) {
        const double radius = 8 + i * 7;
        QColor wave(255, 214, 110);
        wave.setAlpha(255 - i * 60);
        p.setPen(QPen(wave, 3.2 - i * 0.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // drawArc takes angles in sixteenths of a degree, so each arc starts at −45° and spans
        // 90°, opening to the right of the cone.
        p.drawArc(
            QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), -45 * 16, 90 * 16);
    }

    // Gloss on the enamel.
    QLinearGradient gloss(QPointF(0, 6), QPointF(0, 30));
    gloss.setColorAt(0, QColor(255, 255, 255, 80));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    // The rectangle spans x 8–56 and y 7–29, inside the enamel.
    p.drawRoundedRect(QRectF(8, 7, size - 16, 22), 8, 8);
    return image;
}
