/*
 * Keeps an RGB32 image the size of the widget's inner area and paints it inside a flat or sunken
 * border. clear and setBackColor rebuild that image filled with the back colour. fitImage is
 * called before each read and write and on resize; it grows or crops the image while keeping its
 * top-left content. copyBlock moves 2×2 blocks from any BlockSurface, this one included, into the
 * image, and refresh only schedules a repaint, so drawing into the image and showing it are
 * separate steps.
 */
#include "gui/PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

PictureBox::PictureBox(Border border, QWidget* parent)
    : QWidget(parent)
    , m_border(border)
{
    // paintEvent covers every pixel with the border and the image, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Gives the box an image at its first inner size, filled with the default black.
    clear();
}

int PictureBox::borderWidth() const
{
    return m_border == Border::Flat ? 1 : 2;
}

double PictureBox::scaleWidth() const
{
    // Clamped so that a widget narrower than its two borders gives 0, not a negative size: for
    // example, width 3 with a sunken border gives 0.
    return std::max(0, width() - 2 * borderWidth());
}

double PictureBox::scaleHeight() const
{
    return std::max(0, height() - 2 * borderWidth());
}

void PictureBox::setBackColor(const QColor& color)
{
    m_backColor = color;
    // Changing the colour wipes whatever was drawn before.
    clear();
}

void PictureBox::setPicture(const QImage& picture)
{
    // Clearing first leaves the back colour wherever the picture does not reach; a larger picture
    // is cut at the right and bottom edges.
    clear();
    // A zero inner size gives a null image, which cannot be painted on.
    if (!m_image.isNull()) {
        QPainter painter(&m_image);
        painter.drawImage(0, 0, picture);
    }
    refresh();
}

QSize PictureBox::innerSize() const
{
    return QSize(int(scaleWidth()), int(scaleHeight()));
}

void PictureBox::clear()
{
    // A zero width or height makes this a null image, which fitImage and pixelAt then treat as
    // having no pixels.
    m_image = QImage(innerSize(), QImage::Format_RGB32);
    m_image.fill(m_backColor);
}

void PictureBox::fitImage() const
{
    // Growing from 100×50 to 120×50 keeps the old 100 columns and adds 20 columns of back colour;
    // shrinking drops the right and bottom edges.
    if (m_image.size() == innerSize())
        return;
    QImage fitted(innerSize(), QImage::Format_RGB32);
    fitted.fill(m_backColor);
    if (!fitted.isNull() && !m_image.isNull()) {
        QPainter painter(&fitted);
        painter.drawImage(0, 0, m_image);
    }
    // m_image is mutable, so the const readers can refit it.
    m_image = fitted;
}

const QImage& PictureBox::image() const
{
    // Fitted first, so the result always has the current inner size, even for a hidden widget.
    fitImage();
    return m_image;
}

std::optional<std::uint32_t> PictureBox::pixelAt(int x, int y) const
{
    fitImage();
    // Coordinates outside the inner area give no value rather than failing.
    if (!m_image.valid(x, y))
        return std::nullopt;
    return m_image.pixel(x, y);
}

// Copies the 2×2 block whose top left is at (sourceX, sourceY) in the source to (x, y) here.
void PictureBox::copyBlock(int x, int y, const BlockSurface& source, int sourceX, int sourceY)
{
    fitImage();
    // Read the whole block first so that a copy within one surface reads what was there before.
    std::optional<std::uint32_t> block[2][2];
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
            block[dy][dx] = source.pixelAt(sourceX + dx, sourceY + dy);
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            const std::optional<std::uint32_t>& pixel = block[dy][dx];
            // Pixels the source lacks, and targets outside this image, are skipped one by one: a
            // block at the last column writes only its left half.
            if (!pixel || !m_image.valid(x + dx, y + dy))
                continue;
            // The persistent image has no alpha channel: the copy keeps the colour exactly.
            m_image.setPixel(x + dx, y + dy, *pixel | 0xff000000u);
        }
    }
}

void PictureBox::refresh()
{
    // Only schedules a repaint; nothing reaches the screen until the event loop runs.
    update();
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitImage();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (m_border == Border::Flat) {
        painter.setPen(QColor(128, 128, 128));
        painter.drawRect(0, 0, w - 1, h - 1);
    } else {
        // Sunken: shadow above and to the left, light below and to the right, two pixels deep.
        const auto ring = [&](int i, const QColor& shadow, const QColor& light) {
            painter.setPen(shadow);
            painter.drawLine(i, i, w - 2 - i, i);
            painter.drawLine(i, i, i, h - 2 - i);
            painter.setPen(light);
            painter.drawLine(i, h - 1 - i, w - 1 - i, h - 1 - i);
            painter.drawLine(w - 1 - i, i, w - 1 - i, h - 1 - i);
        };
        ring(0, QColor(128, 128, 128), QColor(255, 255, 255));
        ring(1, QColor(64, 64, 64), QColor(192, 192, 192));
    }
    const int b = borderWidth();
    // image() fits the image first, so it exactly fills the area inside the border.
    painter.drawImage(b, b, image());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must be the left button and still inside the widget, so dragging off before
    // letting go gives no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}
