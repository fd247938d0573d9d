#pragma once

#include "BlockSurface.h"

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
    QColor backColor() const { return m_backColor; }

    // Loads a picture into the persistent image at the top left corner.
    void setPicture(const QImage& picture);
    const QImage& image() const { return m_image; }

    double scaleWidth() const override;
    double scaleHeight() const override;
    void clear() override;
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

    Border m_border;
    QColor m_backColor = Qt::black;
    QImage m_image;
};
