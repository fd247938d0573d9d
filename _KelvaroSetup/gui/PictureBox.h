#pragma once

#include "core/BlockSurface.h"

#include <QColor>
#include <QImage>
#include <QWidget>

// A picture box with a persistent image: what is drawn into it stays until it is cleared, whether or not
// the box is on screen. Its inner area is the widget less its border on each side.
class PictureBox : public QWidget, public BlockSurface {
    Q_OBJECT
public:
    enum class Border {
        Flat, // one pixel
        Sunken3D, // two pixels, three-dimensional
    };

    explicit PictureBox(Border border, QWidget* parent = nullptr);

    void setBackColor(const QColor& color);

    // Loads a picture into the persistent image at the top left corner.
    void setPicture(const QImage& picture);
    const QImage& image() const;

    double scaleWidth() const override;
    double scaleHeight() const override;
    void clear() override;
    std::optional<std::uint32_t> pixelAt(int x, int y) const override;
    void copyBlock(int x, int y, const BlockSurface& source, int sourceX, int sourceY) override;
    void refresh() override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int borderWidth() const;
    QSize innerSize() const;
    // Brings the image to the inner size, keeping its top left; a hidden widget gets no resize events.
    void fitImage() const;

    Border m_border;
    QColor m_backColor = Qt::black;
    mutable QImage m_image;
};
