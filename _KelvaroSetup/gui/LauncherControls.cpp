/*
 * Draws the launcher's own controls. GraphicButton is a coloured button with a two-level bevel, a
 * pressed look, a focus outline and a click on Enter. CaptionFrame is an etched frame whose
 * caption interrupts the top line. LinkLabel is a label that emits clicked on a left-button
 * release inside it.
 */
#include "gui/LauncherControls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

GraphicButton::GraphicButton(const QString& caption, const QColor& backColor, QWidget* parent)
    : QAbstractButton(parent)
    , m_backColor(backColor)
{
    setText(caption);
    // Takes focus both by Tab and by click, so that the focus outline and Enter work.
    setFocusPolicy(Qt::StrongFocus);
}

QSize GraphicButton::sizeHint() const
{
    // The text's single-line size plus 16 by 10 pixels of room for the bevel.
    return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(16, 10);
}

void GraphicButton::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter comes with the keypad modifier; any other modifier leaves the key to others.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Only a plain, non-repeated Return or Enter clicks, so holding the key clicks once; every
    // other key, Space included, goes to QAbstractButton.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain
        && !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void GraphicButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    const bool down = isDown();
    painter.fillRect(r, m_backColor);

    const QColor light = Qt::white;
    const QColor shadow(128, 128, 128);
    const QColor dark = Qt::black;
    // Top and left edges take the first colour and stop one pixel short; bottom and right take the
    // second, drawn last so that they own the far corners.
    auto bevel = [&](const QRect& box, const QColor& topLeft, const QColor& bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(box.topLeft(), box.topRight() - QPoint(1, 0));
        painter.drawLine(box.topLeft(), box.bottomLeft() - QPoint(0, 1));
        painter.setPen(bottomRight);
        painter.drawLine(box.bottomLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomRight());
    };
    QRect box = r;
    // With focus, a black outline takes the outer pixel and the bevel moves one pixel in.
    if (hasFocus()) {
        painter.setPen(dark);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        box.adjust(1, 1, -1, -1);
    }
    // Pressed, the button shows a single grey outline. Raised, it shows a white-and-black outer
    // bevel and an inner bevel of a lighter shade and grey.
    if (down) {
        painter.setPen(shadow);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    } else {
        bevel(box, light, dark);
        bevel(box.adjusted(1, 1, -1, -1), m_backColor.lighter(115), shadow);
    }

    // Pressing shifts the text one pixel down and to the right.
    const QRect textRect = r.translated(down ? 1 : 0, down ? 1 : 0);
    painter.setPen(isEnabled() ? Qt::black : shadow);
    painter.setFont(font());
    // TextShowMnemonic underlines the letter after an ampersand instead of showing the ampersand.
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text());
        // A dotted rectangle 6 by 2 pixels larger than the text, centred on it and clipped to 3
        // pixels inside the button.
        QRect focus(QPoint(0, 0), textSize + QSize(6, 2));
        focus.moveCenter(textRect.center());
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawRect(focus.intersected(r.adjusted(3, 3, -4, -4)));
    }
}

CaptionFrame::CaptionFrame(
    const QString& caption, const QColor& backColor, const QColor& captionColor, QWidget* parent)
    : QWidget(parent)
    , m_caption(caption)
    , m_captionColor(captionColor)
{
    // The background colour comes from the Window role, painted because of autofill.
    QPalette p = palette();
    p.setColor(QPalette::Window, backColor);
    setPalette(p);
    setAutoFillBackground(true);
}

void CaptionFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    // Half the font's height, so the top line passes through the middle of the caption.
    const int lineY = metrics.height() / 2;
    // Two pixels are left at the right and bottom for the white copy, offset by one pixel, which
    // gives the etched look.
    const QRect border = rect().adjusted(0, lineY, -2, -2);
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(border);
    painter.setPen(Qt::white);
    painter.drawRect(border.translated(1, 1));

    // The caption box starts 6 pixels in and is 4 pixels wider than the text. It is filled with
    // the background to erase the border beneath it.
    const QRect captionRect(6, 0, metrics.horizontalAdvance(m_caption) + 4, metrics.height());
    painter.fillRect(captionRect, palette().color(QPalette::Window));
    painter.setPen(m_captionColor);
    painter.drawText(captionRect, Qt::AlignCenter, m_caption);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // clicked is emitted only when the left button is released inside the label; pressing and then
    // dragging outside does not emit it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}
