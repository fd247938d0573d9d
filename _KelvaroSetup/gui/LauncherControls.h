#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

// A command button in the graphical style: its background colour fills the face inside a raised
// three-dimensional border, sunken while pressed. Space and Enter click it when it has the focus.
class GraphicButton : public QAbstractButton {
    Q_OBJECT
public:
    GraphicButton(const QString& caption, const QColor& backColor, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor m_backColor;
};

// A frame: a background of its own, an etched border and a caption in the top left corner.
class CaptionFrame : public QWidget {
    Q_OBJECT
public:
    CaptionFrame(const QString& caption, const QColor& backColor, const QColor& captionColor,
        QWidget* parent = nullptr);

    QString caption() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
    QColor m_captionColor;
};

// A label that reports a click, used as a web link.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
