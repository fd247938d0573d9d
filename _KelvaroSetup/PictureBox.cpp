/*
 * Keeps an off-screen image the size of the inner area and paints it inside a flat or sunken
 * border. A left-button release inside the box emits clicked.
 */
#include "PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

PictureBox::PictureBox(Border border, QWidget* parent)
    : QWidget(parent)
    , m_border(border)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int PictureBox::borderWidth() const { return m_border == Border::Flat ? 1 : 2; }

// The size is clamped at zero: a sunken box 40 pixels wide has an inner width of 36.
double PictureBox::scaleWidth() const { return std::max(0, width() - 2 * borderWidth()); }

double PictureBox::scaleHeight() const { return std::max(0, height() - 2 * borderWidth()); }

void PictureBox::setBackColor(const QColor& color)
{
    m_backColor = color;
    clear();
}

// A picture larger than the inner area is cropped; any uncovered area shows the back colour.
void PictureBox::setPicture(const QImage& picture)
{
    clear();
    QPainter painter(&m_image);
    painter.drawImage(0, 0, picture);
    painter.end();
    refresh();
}

void PictureBox::clear()
{
    // The image is rebuilt at the current inner size, so it follows resizes.
    m_image = QImage(int(scaleWidth()), int(scaleHeight()), QImage::Format_RGB32);
    m_image.fill(m_backColor);
}

void PictureBox::copyBlock(int, int, const BlockSurface&, int, int) { }

void PictureBox::refresh() { update(); }

void PictureBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The old contents are kept at the top left, cropped or padded with the back colour.
    const QImage old = m_image;
    clear();
    QPainter painter(&m_image);
    painter.drawImage(0, 0, old);
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int b = borderWidth();
    if (m_border == Border::Flat) {
        painter.fillRect(rect(), Qt::black);
        painter.setPen(QColor(128, 128, 128));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    } else {
        painter.fillRect(rect(), QColor(160, 160, 160));
        painter.setPen(QColor(64, 64, 64));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.drawLine(0, 0, 0, height() - 1);
    }
    painter.drawImage(b, b, m_image);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must fall inside the box, so dragging out before releasing gives no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}
