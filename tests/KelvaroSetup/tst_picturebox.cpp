/*
 * Checks PictureBox, a widget that keeps its picture in an image the size of its inner area: the
 * widget less a border of one pixel (flat) or two (sunken 3D). codedImage gives each pixel a
 * colour that codeOf gives back for the same position, so a mismatch shows exactly which source
 * pixel landed where. The cases cover block copies clipped on both sides, border drawing,
 * repainting after being covered, how clear, setPicture, setBackColor and resize fill the image,
 * and when a press and release count as a click.
 */
#include "gui/PictureBox.h"
#include "support/CodedImage.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The back colour for the boxes, which tells pixels that were not written apart from copied ones.
const QRgb background = qRgb(1, 2, 3);

} // namespace

class TestPictureBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void copyBlock_data();
    void copyBlock();
    void borders_data();
    void borders();
    void keepsItsImageWhenCoveredAndUncovered();
    void clearAndPicture_data();
    void clearAndPicture();
    void resizeKeepsTheImage();
    void clicked_data();
    void clicked();
};

// copyBlock copies a 2 by 2 block, as the inside row shows: at and from are its top-left corners,
// and written[i] must hold source pixel readFrom[i]. Parts outside either image are dropped. For
// example, at (-1,2) from (0,0) loses the left column, so (0,2) and (0,3) get source (1,0) and
// (1,1).
void TestPictureBox::copyBlock_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QList<QPoint>>("written");
    QTest::addColumn<QList<QPoint>>("readFrom");

    // Destination inner area 6 by 6, source image 4 by 4.
    using P = QPoint;
    QTest::newRow("inside") << P(2, 1) << P(1, 1) << QList<P> { P(2, 1), P(3, 1), P(2, 2), P(3, 2) }
                            << QList<P> { P(1, 1), P(2, 1), P(1, 2), P(2, 2) };
    QTest::newRow("clipped at the left edge")
        << P(-1, 2) << P(0, 0) << QList<P> { P(0, 2), P(0, 3) } << QList<P> { P(1, 0), P(1, 1) };
    QTest::newRow("clipped at the top edge")
        << P(3, -1) << P(0, 0) << QList<P> { P(3, 0), P(4, 0) } << QList<P> { P(0, 1), P(1, 1) };
    QTest::newRow("clipped at the right edge")
        << P(5, 0) << P(2, 2) << QList<P> { P(5, 0), P(5, 1) } << QList<P> { P(2, 2), P(2, 3) };
    QTest::newRow("clipped at the bottom edge")
        << P(0, 5) << P(0, 0) << QList<P> { P(0, 5), P(1, 5) } << QList<P> { P(0, 0), P(1, 0) };
    QTest::newRow("clipped to the bottom right pixel")
        << P(5, 5) << P(1, 1) << QList<P> { P(5, 5) } << QList<P> { P(1, 1) };
    QTest::newRow("wholly right of the destination") << P(6, 0) << P(0, 0) << QList<P> {} << QList<P> {};
    QTest::newRow("wholly above and left of it") << P(-2, -2) << P(0, 0) << QList<P> {} << QList<P> {};
    // A block half past the 4 by 4 source copies only source column 3; the destination pixels
    // facing column 4 keep the background.
    QTest::newRow("source beyond its right edge")
        << P(1, 1) << P(3, 0) << QList<P> { P(1, 1), P(1, 2) } << QList<P> { P(3, 0), P(3, 1) };
    QTest::newRow("source beyond its bottom right corner")
        << P(1, 1) << P(3, 3) << QList<P> { P(1, 1) } << QList<P> { P(3, 3) };
    QTest::newRow("source wholly beyond its image") << P(1, 1) << P(4, 4) << QList<P> {} << QList<P> {};
    // A negative source corner is clipped as well. Only source (0,0) exists, and it lands one step
    // right and down from at, at (2,2).
    QTest::newRow("source above and left of its image")
        << P(1, 1) << P(-1, -1) << QList<P> { P(2, 2) } << QList<P> { P(0, 0) };
}

void TestPictureBox::copyBlock()
{
    QFETCH(QPoint, at);
    QFETCH(QPoint, from);
    QFETCH(QList<QPoint>, written);
    QFETCH(QList<QPoint>, readFrom);

    // A sunken border is two pixels wide, so 8 by 8 leaves a 4 by 4 inner area that the picture
    // fills exactly.
    PictureBox source(PictureBox::Border::Sunken3D);
    source.resize(8, 8);
    source.setPicture(codedImage(4, 4));
    // A flat border is one pixel wide, so 8 by 8 leaves the 6 by 6 destination area.
    PictureBox destination(PictureBox::Border::Flat);
    destination.resize(8, 8);
    destination.setBackColor(QColor(background));

    destination.copyBlock(at.x(), at.y(), source, from.x(), from.y());

    const QImage& image = destination.image();
    QCOMPARE(image.size(), QSize(6, 6));
    // Every pixel is checked, so an extra write is caught as well as a missing one.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const qsizetype i = written.indexOf(QPoint(x, y));
            const QRgb expected = i < 0 ? background : codeOf(readFrom[i].x(), readFrom[i].y());
            QVERIFY2(image.pixel(x, y) == expected, qPrintable(u"pixel %1,%2"_s.arg(x).arg(y)));
        }
    }
}

// The inner area is the widget size less the border on both sides; for example, 20 by 14 with a
// sunken border gives 16 by 10.
void TestPictureBox::borders_data()
{
    QTest::addColumn<PictureBox::Border>("border");
    QTest::addColumn<int>("thickness");

    QTest::newRow("flat, one pixel") << PictureBox::Border::Flat << 1;
    QTest::newRow("3D, two pixels") << PictureBox::Border::Sunken3D << 2;
}

void TestPictureBox::borders()
{
    QFETCH(PictureBox::Border, border);
    QFETCH(int, thickness);

    PictureBox box(border);
    box.resize(20, 14);
    QCOMPARE(box.scaleWidth(), 20.0 - 2 * thickness);
    QCOMPARE(box.scaleHeight(), 14.0 - 2 * thickness);
    box.setPicture(codedImage(20, 14));

    // The grab includes the border, so cutting the ring away must leave exactly the box's image.
    const QImage shot = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), QSize(20, 14));
    QCOMPARE(shot.copy(thickness, thickness, 20 - 2 * thickness, 14 - 2 * thickness), box.image());
    // The border covers the ring around the inner area: none of the picture shows there.
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inRing = x < thickness || y < thickness || x >= 20 - thickness || y >= 14 - thickness;
            if (inRing)
                QVERIFY2(qBlue(shot.pixel(x, y)) != 0x5a, qPrintable(u"%1,%2"_s.arg(x).arg(y)));
        }
    }
    if (border == PictureBox::Border::Flat) {
        // A flat border is a single colour, so opposite corners match.
        QCOMPARE(shot.pixel(19, 13), shot.pixel(0, 0));
    } else {
        // Sunken: shadow at the top left, light at the bottom right, on both rings.
        QVERIFY(qGray(shot.pixel(0, 0)) < qGray(shot.pixel(19, 13)));
        QVERIFY(qGray(shot.pixel(1, 1)) < qGray(shot.pixel(18, 12)));
        // The two rings of the sunken border have different colours at the same corner.
        QVERIFY(shot.pixel(0, 0) != shot.pixel(1, 1));
    }
}

void TestPictureBox::keepsItsImageWhenCoveredAndUncovered()
{
    QWidget window;
    window.resize(120, 100);
    auto* box = new PictureBox(PictureBox::Border::Flat, &window);
    box->setGeometry(10, 10, 72, 51);
    box->setPicture(codedImage(70, 49));
    auto* cover = new QWidget(&window);
    cover->setGeometry(0, 0, 120, 100);
    cover->setAutoFillBackground(true);
    QPalette palette = cover->palette();
    palette.setColor(QPalette::Window, Qt::red);
    cover->setPalette(palette);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The box sits at (10,10) with a one-pixel border, so its inner area starts at (11,11).
    const QRect inner(11, 11, 70, 49);
    QCOMPARE(window.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(inner.topLeft()),
        qRgb(255, 0, 0));
    cover->hide();
    QCOMPARE(window.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(inner), box->image());
    QCOMPARE(box->image(), codedImage(70, 49));

    // Covering, uncovering, and hiding and showing the box itself must still repaint the stored
    // image.
    cover->show();
    cover->raise();
    cover->hide();
    box->hide();
    box->show();
    QCOMPARE(window.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(inner), codedImage(70, 49));
}

// The picture is placed at the inner area's top-left corner, whatever its size.
void TestPictureBox::clearAndPicture_data()
{
    QTest::addColumn<QSize>("pictureSize");

    QTest::newRow("picture as large as the inner area") << QSize(70, 49);
    QTest::newRow("smaller picture, rest background") << QSize(30, 20);
    QTest::newRow("larger picture, cut at the edges") << QSize(90, 60);
}

void TestPictureBox::clearAndPicture()
{
    QFETCH(QSize, pictureSize);

    PictureBox box(PictureBox::Border::Flat);
    box.resize(72, 51);
    box.setBackColor(QColor(background));
    box.setPicture(codedImage(pictureSize.width(), pictureSize.height()));

    const QImage& image = box.image();
    QCOMPARE(image.size(), QSize(70, 49));
    // Pixels inside the picture carry its code and the rest keep the back colour; a larger picture
    // is cut to 70 by 49.
    for (int y = 0; y < 49; ++y)
        for (int x = 0; x < 70; ++x)
            QCOMPARE(image.pixel(x, y),
                x < pictureSize.width() && y < pictureSize.height() ? codeOf(x, y) : background);
    // pixelAt gives no value outside the inner area, past either edge.
    QCOMPARE(box.pixelAt(69, 48), std::optional<std::uint32_t>(image.pixel(69, 48)));
    QCOMPARE(box.pixelAt(70, 0), std::nullopt);
    QCOMPARE(box.pixelAt(0, -1), std::nullopt);

    box.clear();
    QCOMPARE(box.image().pixel(0, 0), background);
    // Changing the back colour after clear refills the image with the new colour.
    box.setBackColor(Qt::black);
    QCOMPARE(box.image().pixel(69, 48), qRgb(0, 0, 0));
}

void TestPictureBox::resizeKeepsTheImage()
{
    PictureBox box(PictureBox::Border::Flat);
    box.resize(12, 12);
    box.setBackColor(QColor(background));
    box.setPicture(codedImage(10, 10));
    // Growing the inner area from 10 by 10 to 20 by 15 keeps the old pixels at the top left and
    // fills the new part with the back colour.
    box.resize(22, 17);

    QCOMPARE(box.image().size(), QSize(20, 15));
    QCOMPARE(box.image().pixel(9, 9), codeOf(9, 9));
    QCOMPARE(box.image().pixel(10, 9), background);
    QCOMPARE(box.image().pixel(19, 14), background);
}

// A press at (20,20) counts as one click only with the left button and a release inside the
// widget, border included.
void TestPictureBox::clicked_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("releasedAt");
    QTest::addColumn<int>("clicks");

    QTest::newRow("left click inside") << Qt::LeftButton << QPoint(20, 20) << 1;
    QTest::newRow("left click on the border") << Qt::LeftButton << QPoint(0, 0) << 1;
    QTest::newRow("right click") << Qt::RightButton << QPoint(20, 20) << 0;
    QTest::newRow("released outside") << Qt::LeftButton << QPoint(100, 20) << 0;
}

void TestPictureBox::clicked()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, releasedAt);
    QFETCH(int, clicks);

    PictureBox box(PictureBox::Border::Flat);
    box.resize(72, 51);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy spy(&box, &PictureBox::clicked);
    QTest::mousePress(&box, button, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseRelease(&box, button, Qt::NoModifier, releasedAt);
    QCOMPARE(spy.count(), clicks);
}

// QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(TestPictureBox)
#include "tst_picturebox.moc"
