/*
 * Tests how the launcher window draws its two waving flags. Launcher builds a Form1 from one fake
 * display adapter, a desktop whose startDetached returns no value, fake prompts and a temporary
 * folder, and every test first calls startUp(). pic1 and pic2 hold the source flag images, and
 * picBG and picENG receive the waved copies. drawnAlone redraws a source with a fresh SinusFlag at
 * a chosen phase as the expected picture, VisitRecorder logs which source blocks drawFlag reads,
 * and onScreen crops a grab of the window to a box's inner area.
 */
#include "Form1.h"
#include "fakes/FakeDisplayDevices.h"
#include "fakes/FakePrompts.h"

#include <QtTest>

#include <limits>
#include <set>
#include <utility>

namespace {

class NoDesktop : public Desktop {
public:
    std::optional<QString> startDetached(const QString&, const QString&) override { return std::nullopt; }
    void openAddress(const QString&) override { }
};

// Members are built in declaration order, so the constructor body can hand all the fakes and
// folder.path() to Form1. form, declared last, is destroyed first, before the objects it was
// given.
struct Launcher {
    Launcher()
    {
        displayDevices.devices = { device("gpu-1", "Test Display Adapter") };
        form = std::make_unique<Form1>(displayDevices, desktop, prompts, folder.path());
    }
    QTemporaryDir folder;
    FakeDisplayDevices displayDevices;
    NoDesktop desktop;
    FakePrompts prompts;
    std::unique_ptr<Form1> form;
};

// Forwards to a real picture box and records which source blocks the renderer visits.
class VisitRecorder : public BlockSurface {
public:
    explicit VisitRecorder(PictureBox& target)
        : m_target(target)
    {
    }
    // Source coordinates in call order, with duplicates kept, so a test can count visits and find
    // repeats.
    std::vector<QPoint> visited;

    double scaleWidth() const override { return m_target.scaleWidth(); }
    double scaleHeight() const override { return m_target.scaleHeight(); }
    void clear() override { m_target.clear(); }
    std::optional<std::uint32_t> pixelAt(int x, int y) const override { return m_target.pixelAt(x, y); }
    void copyBlock(int x, int y, const BlockSurface& source, int sourceX, int sourceY) override
    {
        // Recorded before forwarding, so a copy that the target rejects is still counted.
        visited.emplace_back(sourceX, sourceY);
        m_target.copyBlock(x, y, source, sourceX, sourceY);
    }
    void refresh() override { m_target.refresh(); }

private:
    // A reference: the recorder must not outlive the box it wraps.
    PictureBox& m_target;
};

// The flag as a fresh renderer draws it into a box shaped like the launcher's destinations.
QImage drawnAlone(const PictureBox& source, int phaseBefore)
{
    SinusFlag flag;
    flag.buildSineTable();
    // Phases advance by 2 per draw: after startUp the form holds 4, picBG matches phase 0 and
    // picENG matches phase 2.
    flag.wavePhase = phaseBefore;
    PictureBox destination(PictureBox::Border::Flat);
    // 72 by 51 outside gives the 70 by 49 scale area of the launcher's boxes, inside a one-pixel
    // flat border, which onScreen skips by starting at (1,1).
    destination.resize(72, 51);
    flag.drawFlag(source, destination);
    return destination.image();
}

QImage onScreen(Form1& form, PictureBox& box)
{
    // The grab is converted to RGB32 so it compares with image(), which the tests treat as RGB32
    // like the converted resource flags.
    const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // (1,1) is the first pixel inside the box's border, mapped into window coordinates.
    return shot.copy(QRect(box.mapTo(&form, QPoint(1, 1)), QSize(70, 49)));
}

} // namespace

class TestLauncherFlags : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picturesHaveTheLauncherSizes();
    void pixelLandings_data();
    void pixelLandings();
    void eachFlagIsDrawnOnceWithItsPhase();
    void eachDrawVisits50RowsOf71Blocks();
    void flagsStayWhenCoveredAndUncovered();
    void failedDrawReachesTheStartUpFailure();
};

void TestLauncherFlags::picturesHaveTheLauncherSizes()
{
    Launcher launcher;
    Form1& form = *launcher.form;
    form.startUp();
    QVERIFY(form.isVisible());
    for (PictureBox* box : { form.pic1, form.pic2, form.picBG, form.picENG }) {
        QCOMPARE(box->scaleWidth(), 70.0);
        QCOMPARE(box->scaleHeight(), 49.0);
    }
    QCOMPARE(form.pic1->image(),
        QImage(QStringLiteral(":/images/flag_bg.png")).convertToFormat(QImage::Format_RGB32));
    QCOMPARE(form.pic2->image(),
        QImage(QStringLiteral(":/images/flag_eng.png")).convertToFormat(QImage::Format_RGB32));
    // The source boxes lie outside the window's client rectangle, so only the waved copies are
    // visible.
    QVERIFY(!form.rect().intersects(form.pic1->geometry()));
    QVERIFY(!form.rect().intersects(form.pic2->geometry()));
}

void TestLauncherFlags::pixelLandings_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QPoint>("source");
    QTest::addColumn<QPoint>("destination");

    // Each row names a source pixel and where it lands after the wave, for example Bulgarian
    // (14,14) drawn at (15,19) and English (0,0) at (0,2), so the two phases shift the same source
    // differently.
    QTest::newRow("Bulgarian: (0,0) at (0,1)") << false << QPoint(0, 0) << QPoint(0, 1);
    QTest::newRow("Bulgarian: (14,14) at (15,19)") << false << QPoint(14, 14) << QPoint(15, 19);
    QTest::newRow("Bulgarian: (46,46) at (45,41)") << false << QPoint(46, 46) << QPoint(45, 41);
    QTest::newRow("English: (0,0) at (0,2)") << true << QPoint(0, 0) << QPoint(0, 2);
    QTest::newRow("English: (12,12) at (13,17)") << true << QPoint(12, 12) << QPoint(13, 17);
}

void TestLauncherFlags::pixelLandings()
{
    QFETCH(bool, english);
    QFETCH(QPoint, source);
    QFETCH(QPoint, destination);

    Launcher launcher;
    Form1& form = *launcher.form;
    form.startUp();
    const PictureBox& from = english ? *form.pic2 : *form.pic1;
    const PictureBox& to = english ? *form.picENG : *form.picBG;
    // Only one pixel is compared, pinning the wave's displacement at that point without fixing the
    // rest of the picture.
    QCOMPARE(to.image().pixel(destination), from.image().pixel(source));
}

void TestLauncherFlags::eachFlagIsDrawnOnceWithItsPhase()
{
    Launcher launcher;
    Form1& form = *launcher.form;
    form.startUp();
    QCOMPARE(form.sinusFlag.wavePhase, 4);
    // Pins a single entry of the table that buildSineTable fills.
    QCOMPARE(form.sinusFlag.sineTable[16], 10.0f);
    // Bulgarian first with phase 2, then English with phase 4.
    QCOMPARE(form.picBG->image(), drawnAlone(*form.pic1, 0));
    QCOMPARE(form.picENG->image(), drawnAlone(*form.pic2, 2));
    // The Bulgarian flag must differ at phase 2, which proves that the phase changes the output.
    QVERIFY(form.picBG->image() != drawnAlone(*form.pic1, 2));
}

void TestLauncherFlags::eachDrawVisits50RowsOf71Blocks()
{
    Launcher launcher;
    Form1& form = *launcher.form;
    form.startUp();

    VisitRecorder destination(*form.picBG);
    SinusFlag flag;
    flag.buildSineTable();
    flag.drawFlag(*form.pic1, destination);

    // 50 rows of 71 blocks, 3550 copies, with source x running from 0 to 70 and y from 0 to 49.
    QCOMPARE(destination.visited.size(), std::size_t(50 * 71));
    QCOMPARE(destination.visited.front(), QPoint(0, 0));
    QCOMPARE(destination.visited.back(), QPoint(70, 49));
    const std::set<std::pair<int, int>> distinct = [&] {
        std::set<std::pair<int, int>> blocks;
        for (const QPoint& p : destination.visited)
            blocks.emplace(p.x(), p.y());
        return blocks;
    }();
    // Equal to the total visit count, so no block is read twice.
    QCOMPARE(distinct.size(), std::size_t(50 * 71));
    // The last blocks read beyond the source image, which spans columns 0 to 69 and rows 0 to 48.
    QVERIFY(form.pic1->pixelAt(69, 48).has_value());
    QVERIFY(!form.pic1->pixelAt(70, 48).has_value());
    QVERIFY(!form.pic1->pixelAt(69, 49).has_value());
    // The redraw through the recorder leaves picBG identical to the form's own first draw.
    QCOMPARE(form.picBG->image(), drawnAlone(*form.pic1, 0));
}

void TestLauncherFlags::flagsStayWhenCoveredAndUncovered()
{
    Launcher launcher;
    Form1& form = *launcher.form;
    form.startUp();
    // Waits until the window is mapped and painted, so the grab shows the flags and not an empty
    // area.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage bulgarian = form.picBG->image();
    const QImage english = form.picENG->image();
    QCOMPARE(onScreen(form, *form.picBG), bulgarian);
    QCOMPARE(onScreen(form, *form.picENG), english);

    // A child covering the whole window with a filled background hides both flags.
    auto* cover = new QWidget(&form);
    cover->setGeometry(form.rect());
    cover->setAutoFillBackground(true);
    cover->show();
    cover->raise();
    QVERIFY(onScreen(form, *form.picBG) != bulgarian);
    cover->hide();
    form.hide();
    // Hiding and showing the window forces it to be exposed and painted again.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(onScreen(form, *form.picBG), bulgarian);
    QCOMPARE(onScreen(form, *form.picENG), english);
    // The phase is still 4, so repainting reused the stored pictures and drew no flag again.
    QCOMPARE(form.sinusFlag.wavePhase, 4);
}

void TestLauncherFlags::failedDrawReachesTheStartUpFailure()
{
    Launcher launcher;
    Form1& form = *launcher.form;
    // Draws add 2 to the phase, so the first draw from one below the int32 maximum would pass the
    // maximum, and the test expects that draw to fail.
    form.sinusFlag.wavePhase = std::numeric_limits<std::int32_t>::max() - 1;
    form.startUp();

    QCOMPARE(launcher.prompts.messages.size(), 1);
    QCOMPARE(launcher.prompts.messages[0].text, QStringLiteral("init() error or DirectX7 not found!"));
    QCOMPARE(launcher.prompts.messages[0].caption, QStringLiteral("KelvaroSetup"));
    QCOMPARE(launcher.prompts.messages[0].icon, QMessageBox::Warning);
    // One warning, one end of the program, and the window is never shown.
    QCOMPARE(launcher.prompts.ends, 1);
    QVERIFY(!form.isVisible());
}

QTEST_MAIN(TestLauncherFlags)
#include "tst_sinusflag_launcher.moc"
