/*
 * Pins down SinusFlag's drawing: buildSineTable fills a table of sine values, and each drawFlag
 * clears the destination, moves wavePhase on by 2, copies blocks of the source to spots shifted by
 * table entries, and refreshes. Real picture boxes show where source pixels land by the coded
 * colour each pixel carries. A recording surface with free-form sizes shows the order and count of
 * calls, how sizes are rounded, and that overflow comes out as std::overflow_error.
 */
#include "core/SinusFlag.h"
#include "gui/PictureBox.h"
#include "support/CodedImage.h"

#include <QtTest>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Pictures as the launcher has them: a source with a two-pixel 3D border, a destination with a flat
// one-pixel border and a black background, both with the given inner size.
struct Pictures {
    // Inner sizes match: the source adds 2 pixels of border per side (width + 4), the destination
    // 1 (width + 2). For 70 by 49 both therefore hold a 70 by 49 picture, as landings checks.
    Pictures(int width, int height)
        : source(PictureBox::Border::Sunken3D)
        , destination(PictureBox::Border::Flat)
    {
        source.resize(width + 4, height + 4);
        source.setPicture(codedImage(width, height));
        destination.resize(width + 2, height + 2);
        destination.setBackColor(Qt::black);
    }
    PictureBox source;
    PictureBox destination;
};

// Records what the renderer asks of a surface; its sizes can be anything, which no picture box offers.
class RecordingSurface : public BlockSurface {
public:
    struct Block {
        int x, y, sourceX, sourceY;
    };
    enum class Call { Clear, Copy, Refresh };

    // Each size is a function of how often it was read before, so a test can return a new size on
    // every read, as readsTheWidthAnewForEveryRow does.
    std::function<double(int read)> width = [](int) { return 0.0; };
    std::function<double(int read)> height = [](int) { return 0.0; };
    mutable int widthReads = 0;
    mutable int heightReads = 0;
    std::vector<Call> calls;
    std::vector<Block> blocks;

    double scaleWidth() const override { return width(widthReads++); }
    double scaleHeight() const override { return height(heightReads++); }
    void clear() override { calls.push_back(Call::Clear); }
    std::optional<std::uint32_t> pixelAt(int, int) const override { return std::nullopt; }
    void copyBlock(int x, int y, const BlockSurface&, int sourceX, int sourceY) override
    {
        calls.push_back(Call::Copy);
        blocks.push_back({ x, y, sourceX, sourceY });
    }
    void refresh() override { calls.push_back(Call::Refresh); }
};

RecordingSurface surfaceOfSize(double width, double height)
{
    RecordingSurface surface;
    surface.width = [width](int) { return width; };
    surface.height = [height](int) { return height; };
    return surface;
}

} // namespace

class TestSinusFlag : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsEmpty();
    void sineTable_data();
    void sineTable();
    void entryZeroIsNeverWritten();
    void landings_data();
    void landings();
    void indicesWrapThrough127_data();
    void indicesWrapThrough127();
    void visitsRowsThenColumnsOfTheRoundedSize_data();
    void visitsRowsThenColumnsOfTheRoundedSize();
    void readsTheWidthAnewForEveryRow();
    void failuresArePassedOn_data();
    void failuresArePassedOn();
};

void TestSinusFlag::startsEmpty()
{
    const SinusFlag flag;
    QCOMPARE(flag.wavePhase, 0);
    for (float value : flag.sineTable)
        QCOMPARE(value, 0.0f);
}

void TestSinusFlag::sineTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");

    // The table holds 10 sin(i·pi/32), so 16 entries make a quarter turn: entry 16 is the peak 10,
    // entry 48 the trough -10, and entry 8 is 10 sin 45°.
    QTest::newRow("entry 16 is exactly 10") << 16 << 10.0 << 0.0;
    QTest::newRow("entry 48 is exactly -10") << 48 << -10.0 << 0.0;
    QTest::newRow("entry 1 is 0.98017") << 1 << 0.98017 << 0.000005;
    QTest::newRow("entry 8 is 10 sin 45 degrees") << 8 << 7.0710678 << 0.000005;
    // The shortened pi leaves these just off zero, by multiples of 10 sin(pi - 3.141592).
    QTest::newRow("entry 32 just above zero") << 32 << 6.535898e-6 << 1e-11;
    QTest::newRow("entry 64 just below zero") << 64 << -1.3071796e-5 << 1e-11;
    QTest::newRow("entry 96 just above zero") << 96 << 1.9607694e-5 << 1e-11;
    QTest::newRow("entry 128 just below zero") << 128 << -2.6143593e-5 << 1e-11;
}

void TestSinusFlag::sineTable()
{
    QFETCH(int, index);
    QFETCH(double, expected);
    QFETCH(double, tolerance);

    SinusFlag flag;
    flag.buildSineTable();
    const float value = flag.sineTable[std::size_t(index)];
    // The peaks come out exact as floats; other entries are checked within a tolerance and print
    // their value on failure.
    if (tolerance == 0.0)
        QCOMPARE(value, float(expected));
    else
        QVERIFY2(qAbs(double(value) - expected) <= tolerance, qPrintable(QString::number(value, 'g', 10)));
}

void TestSinusFlag::entryZeroIsNeverWritten()
{
    SinusFlag flag;
    // Seeds entry 0 with 7 to show that buildSineTable starts at entry 1. Left alone, the entry
    // stays 0 from construction, which the wrap rows read as no shift.
    flag.sineTable[0] = 7.0f;
    flag.buildSineTable();
    QCOMPARE(flag.sineTable[0], 7.0f);
}

void TestSinusFlag::landings_data()
{
    QTest::addColumn<int>("draws");
    QTest::addColumn<QPoint>("destination");
    QTest::addColumn<QRgb>("expected");

    const QRgb black = qRgb(0, 0, 0);
    // The first draw works with phase 2, so row and column 14 read entry 16 and 46 read entry 48.
    // The peak 10 moves a block 1 right and 5 down, and the trough -10 moves it 1 left and 5 up.
    QTest::newRow("first draw: (0,0) at (0,1)") << 1 << QPoint(0, 1) << codeOf(0, 0);
    QTest::newRow("first draw: (14,14) at (15,19), entry 16") << 1 << QPoint(15, 19) << codeOf(14, 14);
    QTest::newRow("first draw: (46,46) at (45,41), entry 48") << 1 << QPoint(45, 41) << codeOf(46, 46);
    QTest::newRow("first draw: a later block overwrites an earlier one") << 1 << QPoint(2, 3) << codeOf(2, 2);
    QTest::newRow("first draw: nothing lands at (0,0)") << 1 << QPoint(0, 0) << black;
    QTest::newRow("first draw: beyond the source leaves the corner") << 1 << QPoint(69, 48) << black;
    QTest::newRow("second draw: (0,0) at (0,2)") << 2 << QPoint(0, 2) << codeOf(0, 0);
    QTest::newRow("second draw: (12,12) at (13,17)") << 2 << QPoint(13, 17) << codeOf(12, 12);
    // Each draw starts by clearing the destination, so the first draw's block at (0,1) is gone.
    QTest::newRow("second draw: first draw cleared from (0,1)") << 2 << QPoint(0, 1) << black;
}

void TestSinusFlag::landings()
{
    QFETCH(int, draws);
    QFETCH(QPoint, destination);
    QFETCH(QRgb, expected);

    Pictures pictures(70, 49);
    SinusFlag flag;
    flag.buildSineTable();
    for (int i = 0; i < draws; ++i)
        flag.drawFlag(pictures.source, pictures.destination);

    QCOMPARE(flag.wavePhase, 2 * draws);
    QCOMPARE(pictures.destination.image().size(), QSize(70, 49));
    QCOMPARE(pictures.destination.image().pixel(destination), expected);
}

void TestSinusFlag::indicesWrapThrough127_data()
{
    QTest::addColumn<QPoint>("source");
    QTest::addColumn<QPoint>("destination");

    // The index is the row plus phase 2, wrapped past 127 back to 0: row 125 gives 127, 126 gives
    // 128 → 0, 131 gives 5, and 170 gives 44. Entry 0 is 0, so row 126 keeps its column.
    QTest::newRow("row 125 reads entry 127") << QPoint(10, 125) << QPoint(10, 129);
    QTest::newRow("row 126 reads entry 0") << QPoint(10, 126) << QPoint(10, 130);
    QTest::newRow("row 131 reads entry 5, one right") << QPoint(10, 131) << QPoint(11, 135);
    QTest::newRow("row 170 reads entry 44, one left") << QPoint(10, 170) << QPoint(9, 174);
    QTest::newRow("column 131 reads entry 5") << QPoint(131, 126) << QPoint(131, 128);
    QTest::newRow("row and column past 128") << QPoint(131, 170) << QPoint(130, 172);
}

void TestSinusFlag::indicesWrapThrough127()
{
    QFETCH(QPoint, source);
    QFETCH(QPoint, destination);

    Pictures pictures(140, 200);
    SinusFlag flag;
    flag.buildSineTable();
    flag.drawFlag(pictures.source, pictures.destination);
    QCOMPARE(pictures.destination.image().pixel(destination), codeOf(source.x(), source.y()));
}

void TestSinusFlag::visitsRowsThenColumnsOfTheRoundedSize_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");

    // The renderer visits every value from 0 to the rounded size inclusive. So 49 gives 50 rows,
    // 70 gives 71 columns, and an empty picture still gets one block.
    QTest::newRow("launcher's pictures, 70 by 49: 50 rows of 71") << 70.0 << 49.0 << 50 << 71;
    QTest::newRow("empty picture: one block") << 0.0 << 0.0 << 1 << 1;
    // Sizes round half to even: 48.5 → 48, 49.5 → 50, and both 70.5 and 69.5 → 70.
    QTest::newRow("height 48.5 goes to the even 48") << 3.0 << 48.5 << 49 << 4;
    QTest::newRow("height 49.5 goes to the even 50") << 3.0 << 49.5 << 51 << 4;
    QTest::newRow("width 70.5 goes to the even 70") << 70.5 << 2.0 << 3 << 71;
    QTest::newRow("width 69.5 goes to the even 70") << 69.5 << 2.0 << 3 << 71;
    QTest::newRow("width 69.49 goes to 69") << 69.49 << 2.0 << 3 << 70;
    // -0.5 rounds to 0, which still yields row 0; -1 leaves no row at all, and a negative width
    // yields rows with no blocks.
    QTest::newRow("height -0.5 goes to 0: one row") << 2.0 << -0.5 << 1 << 3;
    QTest::newRow("negative height: no rows") << 2.0 << -1.0 << 0 << 0;
    QTest::newRow("negative width: rows without blocks") << -2.0 << 2.0 << 3 << 0;
}

void TestSinusFlag::visitsRowsThenColumnsOfTheRoundedSize()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, rows);
    QFETCH(int, columns);

    SinusFlag flag;
    flag.buildSineTable();
    RecordingSurface source;
    RecordingSurface destination = surfaceOfSize(width, height);
    flag.drawFlag(source, destination);

    // Clear comes first, refresh last, copies in between, and the height is read once per draw.
    QCOMPARE(destination.calls.front(), RecordingSurface::Call::Clear);
    QCOMPARE(destination.calls.back(), RecordingSurface::Call::Refresh);
    QCOMPARE(destination.calls.size(), destination.blocks.size() + 2);
    QCOMPARE(destination.heightReads, 1);
    QCOMPARE(int(destination.blocks.size()), rows * columns);
    QVERIFY(source.calls.empty());
    // Blocks come row by row: block i takes source row i / columns and column i % columns. With 71
    // columns, block 75 takes row 1, column 4.
    for (std::size_t i = 0; i < destination.blocks.size(); ++i) {
        const RecordingSurface::Block& block = destination.blocks[i];
        QCOMPARE(block.sourceY, int(i) / columns);
        QCOMPARE(block.sourceX, int(i) % columns);
    }
}

void TestSinusFlag::readsTheWidthAnewForEveryRow()
{
    SinusFlag flag;
    flag.buildSineTable();
    RecordingSurface source;
    RecordingSurface destination;
    destination.height = [](int) { return 3.0; };
    // The width grows with each read (0, 2, 4, 6), so when it is read once per row the four rows
    // of height 3 get 1, 3, 5 and 7 blocks.
    destination.width = [](int read) { return double(2 * read); };
    flag.drawFlag(source, destination);

    QCOMPARE(destination.widthReads, 4);
    std::vector<int> columnsPerRow(4, 0);
    for (const RecordingSurface::Block& block : destination.blocks)
        ++columnsPerRow[std::size_t(block.sourceY)];
    QCOMPARE(columnsPerRow, (std::vector<int> { 1, 3, 5, 7 }));
}

void TestSinusFlag::failuresArePassedOn_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");

    // Each row drives a value past 32 bits: the phase plus 2, the phase plus a row index, or a
    // size no int32 holds. A NaN width fails the same way.
    const int top = std::numeric_limits<std::int32_t>::max();
    QTest::newRow("phase cannot take 2 more") << top - 1 << 1.0 << 1.0;
    QTest::newRow("phase plus row overflows") << top - 3 << 1.0 << 5.0;
    QTest::newRow("height beyond 32 bits") << 0 << 1.0 << 3e9;
    QTest::newRow("width beyond 32 bits") << 0 << 3e9 << 0.0;
    QTest::newRow("width not a number") << 0 << std::nan("") << 0.0;
}

void TestSinusFlag::failuresArePassedOn()
{
    QFETCH(int, phase);
    QFETCH(double, width);
    QFETCH(double, height);

    SinusFlag flag;
    flag.buildSineTable();
    flag.wavePhase = phase;
    RecordingSurface source;
    RecordingSurface destination = surfaceOfSize(width, height);
    // The failure reaches the caller as std::overflow_error, with the destination already cleared.
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, flag.drawFlag(source, destination));
    QCOMPARE(destination.calls.front(), RecordingSurface::Call::Clear);
}

QTEST_MAIN(TestSinusFlag)
#include "tst_sinusflag.moc"
