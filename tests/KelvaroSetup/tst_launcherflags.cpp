/*
 * Checks how the launcher form draws its two wavy flags. load fills the source pictures pic1 and
 * pic2 from the image resources, then the shared SinusFlag draws each into its own box, picBG
 * first and picENG second. Launcher builds the form on fakes for the display devices, desktop and
 * prompts, plus a real prefs file and a temporary folder. VisitRecorder and drawnAlone redraw a
 * flag outside the form, so its output and the blocks it reads can be compared with what load
 * produced, and onScreen grabs what is really painted. The last case makes the draw fail and
 * follows the warning through the fake prompts.
 */
#include "fakes/FakeDesktop.h"
#include "fakes/FakeDisplayDevices.h"
#include "fakes/FakePrompts.h"
#include "gui/Form1.h"
#include "platform/PosixPrefsFile.h"
#include "support/FormControls.h"

#include <QtTest>

#include <limits>
#include <set>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Member order matters. The folder and fakes are built before the form, and form, declared last,
// is destroyed first, before the objects it was given.
struct Launcher {
    Launcher()
    {
        // The device list is filled before the form is constructed, so it is already in place
        // whenever the form reads it.
        displayDevices.devices = { device("gpu-1", "Test Display Adapter") };
        // The form gets the temporary folder's path as bytes from QFile::encodeName, so each test
        // works in a fresh, empty folder.
        form = std::make_unique<Form1>(
            displayDevices, desktop, prompts, prefsFile, sinusFlag, QFile::encodeName(folder.path()));
    }
    QTemporaryDir folder;
    FakeDisplayDevices displayDevices;
    FakeDesktop desktop;
    FakePrompts prompts;
    PosixPrefsFile prefsFile;
    SinusFlag sinusFlag;
    std::unique_ptr<Form1> form;
};

// Forwards to a real picture box and records which source blocks the renderer visits.
class VisitRecorder : public BlockSurface {
public:
    explicit VisitRecorder(PictureBox& target)
        : m_target(target)
    {
    }
    // Source block positions, in the order copyBlock received them.
    std::vector<QPoint> visited;

    double scaleWidth() const override { return m_target.scaleWidth(); }
    double scaleHeight() const override { return m_target.scaleHeight(); }
    void clear() override { m_target.clear(); }
    std::optional<std::uint32_t> pixelAt(int x, int y) const override { return m_target.pixelAt(x, y); }
    // Records only the source position, then forwards the call unchanged, so the real box is still
    // drawn.
    void copyBlock(int x, int y, const BlockSurface& source, int sourceX, int sourceY) override
    {
        visited.emplace_back(sourceX, sourceY);
        m_target.copyBlock(x, y, source, sourceX, sourceY);
    }
    void refresh() override { m_target.refresh(); }

private:
    PictureBox& m_target;
};

// The flag as a fresh renderer draws it into a box shaped like the launcher's destinations.
QImage drawnAlone(const PictureBox& source, int phaseBefore)
{
    // A new flag with its own sine table and the given phase draws into a flat 72 by 51 box, whose
    // inner area is 70 by 49 like the launcher's boxes; the form's flag plays no part.
    SinusFlag flag;
    flag.buildSineTable();
    flag.wavePhase = phaseBefore;
    PictureBox destination(PictureBox::Border::Flat);
    destination.resize(72, 51);
    flag.drawFlag(source, destination);
    return destination.image();
}

QImage onScreen(Form1& form, PictureBox& box)
{
    // The crop starts at the box's (1,1) to skip the one-pixel flat border and takes the 70 by 49
    // inner area.
    const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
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

// All four boxes have a 70 by 49 inner area. The two sources hold the flag images unchanged and
// lie outside the form's rectangle, so only the drawn copies can be seen.
void TestLauncherFlags::picturesHaveTheLauncherSizes()
{
    Launcher launcher;
    Form1& form = *launcher.form;
    const FormControls c = controlsOf(form);
    form.load();
    QVERIFY(form.isVisible());
    for (PictureBox* box : { c.pic1, c.pic2, c.picBG, c.picENG }) {
        QCOMPARE(box->scaleWidth(), 70.0);
        QCOMPARE(box->scaleHeight(), 49.0);
    }
    QCOMPARE(c.pic1->image(), QImage(u":/images/flag_bg.png"_s).convertToFormat(QImage::Format_RGB32));
    QCOMPARE(c.pic2->image(), QImage(u":/images/flag_eng.png"_s).convertToFormat(QImage::Format_RGB32));
    QVERIFY(!form.rect().intersects(c.pic1->geometry()));
    QVERIFY(!form.rect().intersects(c.pic2->geometry()));
}

// Each row follows one source pixel to where load's wave put it. The same point (0,0) lands at
// (0,1) on the Bulgarian flag but at (0,2) on the English one, which is drawn second.
void TestLauncherFlags::pixelLandings_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QPoint>("source");
    QTest::addColumn<QPoint>("destination");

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
    const FormControls c = controlsOf(form);
    form.load();
    const PictureBox& from = english ? *c.pic2 : *c.pic1;
    const PictureBox& to = english ? *c.picENG : *c.picBG;
    QCOMPARE(to.image().pixel(destination), from.image().pixel(source));
}

void TestLauncherFlags::eachFlagIsDrawnOnceWithItsPhase()
{
    Launcher launcher;
    Form1& form = *launcher.form;
    const FormControls c = controlsOf(form);
    form.load();
    QCOMPARE(launcher.sinusFlag.wavePhase, 4);
    QCOMPARE(launcher.sinusFlag.sineTable[16], 10.0f);
    // Bulgarian first with phase 2, then English with phase 4.
    QCOMPARE(c.picBG->image(), drawnAlone(*c.pic1, 0));
    // drawnAlone takes the phase held before a draw, so 0 reproduces the first flag and 2 the
    // second.
    QCOMPARE(c.picENG->image(), drawnAlone(*c.pic2, 2));
    // Drawing the Bulgarian flag at the English phase gives a different image, so the match above
    // really depends on the phase.
    QVERIFY(c.picBG->image() != drawnAlone(*c.pic1, 2));
}

void TestLauncherFlags::eachDrawVisits50RowsOf71Blocks()
{
    Launcher launcher;
    Form1& form = *launcher.form;
    const FormControls c = controlsOf(form);
    form.load();

    // Wrapping picBG records every source block that one fresh draw reads from pic1.
    VisitRecorder destination(*c.picBG);
    SinusFlag flag;
    flag.buildSineTable();
    flag.drawFlag(*c.pic1, destination);

    // There is one visit per source block: 71 columns by 50 rows, from (0,0) to (70,49), each
    // visited once, as the distinct count confirms.
    QCOMPARE(destination.visited.size(), std::size_t(50 * 71));
    QCOMPARE(destination.visited.front(), QPoint(0, 0));
    QCOMPARE(destination.visited.back(), QPoint(70, 49));
    const std::set<std::pair<int, int>> distinct = [&] {
        std::set<std::pair<int, int>> blocks;
        for (const QPoint& p : destination.visited)
            blocks.emplace(p.x(), p.y());
        return blocks;
    }();
    QCOMPARE(distinct.size(), std::size_t(50 * 71));
    // The last blocks read beyond the source image, which spans columns 0 to 69 and rows 0 to 48.
    QVERIFY(c.pic1->pixelAt(69, 48).has_value());
    QVERIFY(!c.pic1->pixelAt(70, 48).has_value());
    QVERIFY(!c.pic1->pixelAt(69, 49).has_value());
    // A fresh flag at phase 0 redraws picBG exactly as load did, so the recorded pass leaves it
    // unchanged.
    QCOMPARE(c.picBG->image(), drawnAlone(*c.pic1, 0));
}

void TestLauncherFlags::flagsStayWhenCoveredAndUncovered()
{
    Launcher launcher;
    Form1& form = *launcher.form;
    const FormControls c = controlsOf(form);
    form.load();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage bulgarian = c.picBG->image();
    const QImage english = c.picENG->image();
    QCOMPARE(onScreen(form, *c.picBG), bulgarian);
    QCOMPARE(onScreen(form, *c.picENG), english);

    // A widget filling the form with its background hides both flags on screen; the next check
    // confirms this before the widget is hidden again.
    auto* cover = new QWidget(&form);
    cover->setGeometry(form.rect());
    cover->setAutoFillBackground(true);
    cover->show();
    cover->raise();
    QVERIFY(onScreen(form, *c.picBG) != bulgarian);
    cover->hide();
    // Hiding and showing the form makes it paint again. The flags must come back from the boxes'
    // stored images, and the phase staying at 4 shows that no new draw took place.
    form.hide();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(onScreen(form, *c.picBG), bulgarian);
    QCOMPARE(onScreen(form, *c.picENG), english);
    QCOMPARE(launcher.sinusFlag.wavePhase, 4);
}

void TestLauncherFlags::failedDrawReachesTheStartUpFailure()
{
    Launcher launcher;
    Form1& form = *launcher.form;
    // Starting the phase just below the largest 32-bit value makes load's drawing fail. load then
    // shows one warning, ends once through the fake prompts and leaves the form hidden.
    launcher.sinusFlag.wavePhase = std::numeric_limits<std::int32_t>::max() - 1;
    form.load();

    QCOMPARE(launcher.prompts.messages.size(), 1);
    QCOMPARE(launcher.prompts.messages[0].text, u"init() error or DirectX7 not found!"_s);
    QCOMPARE(launcher.prompts.messages[0].caption, u"KelvaroSetup"_s);
    QCOMPARE(launcher.prompts.messages[0].icon, Prompts::Icon::Warning);
    QCOMPARE(launcher.prompts.ends, 1);
    QVERIFY(!form.isVisible());
}

// QTEST_MAIN creates the QApplication that the widgets and screen grabs need.
QTEST_MAIN(TestLauncherFlags)
#include "tst_launcherflags.moc"
