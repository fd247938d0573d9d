/*
 * Drives the real Form1 launcher window. The window is wired to fakes for display devices and
 * prompts, to the real POSIX prefs file and XDG desktop, and to a temporary folder that serves as
 * its program folder. Each test builds the window through makeWindow or startedWindow, acts on it
 * through controls found by name, then checks the pref bytes, the boxes shown, how many times the
 * end was requested, and what any started game recorded. init and cleanup reset the fakes and the
 * environment variables PATH, WINE and WINEPREFIX, which several tests change.
 */
#include "core/KelvaroSetupSettings.h"
#include "core/Prefs.h"
#include "fakes/FakeDisplayDevices.h"
#include "fakes/FakePrompts.h"
#include "gui/Form1.h"
#include "platform/PosixPrefsFile.h"
#include "platform/VulkanDisplayDevices.h"
#include "platform/XdgDesktop.h"
#include "support/FormControls.h"
#include "support/Nodes.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The caption that every warning box must carry.
const QString warningCaption = u"KelvaroSetup"_s;
// The link's text at start-up and the address opened by clicking it both come from this setting.
const QString siteUrl = QString::fromUtf8(KelvaroSetupSettings::siteUrl);

// Where the preferences come from before the window opens.
enum class Stored { Nothing, Bytes, Folder };

} // namespace

// Lets Stored be used as a test-data column.
Q_DECLARE_METATYPE(Stored)

class TestForm1 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void windowProperties();
    void looks();
    void textColours_data();
    void textColours();
    void startUpFailure_data();
    void startUpFailure();
    void adapterList_data();
    void adapterList();
    void realDisplayDevices();
    void flagClicks_data();
    void flagClicks();
    void loadPrefs_data();
    void loadPrefs();
    void commandsWritePref_data();
    void commandsWritePref();
    void closeButtonWritesNothing_data();
    void closeButtonWritesNothing();
    void unwritablePref_data();
    void unwritablePref();
    void runGameStartsGame();
    void runGameCannotStart_data();
    void runGameCannotStart();
    void runWindowsGame_data();
    void runWindowsGame();
    void webLink_data();
    void webLink();
    void noProgramFolder();
    void prefAsLink_data();
    void prefAsLink();
    void prefAsFifo_data();
    void prefAsFifo();
    void enterClicksFocusedButton_data();
    void enterClicksFocusedButton();

private:
    std::unique_ptr<Form1> makeWindow(DisplayDeviceService& devices);
    std::unique_ptr<Form1> startedWindow();
    QString pref() const { return m_dir->filePath(u"pref"_s); }
    QString game() const { return m_dir->filePath(u"kelvaro.exe"_s); }
    void installGame();

    std::unique_ptr<QTemporaryDir> m_dir;
    // The game record and the scripts named wine and xdg-open live here, so none of them shows up
    // in the program folder's file listing that commandsWritePref checks.
    std::unique_ptr<QTemporaryDir> m_scratch; // outside the application folder
    FakeDisplayDevices m_devices;
    XdgDesktop m_desktop;
    PosixPrefsFile m_prefsFile;
    FakePrompts m_prompts;
    SinusFlag m_sinusFlag;
    QString m_record;
    // PATH and WINE as they were before the test, for cleanup to restore. The optional keeps an
    // unset WINE apart from an empty one.
    QByteArray m_savedPath;
    std::optional<QByteArray> m_savedWine;
};

// Runs before every data row, so no folder, fake or prompt record carries over from one row to the
// next.
void TestForm1::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid() && m_scratch->isValid());
    m_devices = FakeDisplayDevices();
    // The first key is ABC and the second is key-two. Many expected pref bytes below depend on
    // this order.
    m_devices.devices = { device("ABC", "Radeon Test 1"), device("key-two", "GeForce Test 2"),
        device("key-three", "llvmpipe Test 3") };
    m_prompts = FakePrompts();
    m_sinusFlag = SinusFlag();
    m_record = m_scratch->filePath(u"game-record"_s);
    // Any copy of the built game that the window starts inherits this variable, so it writes its
    // record to this file and exits instead of opening a window.
    qputenv("KELVARO_STUBGAME_RECORD", m_record.toLocal8Bit());
    m_savedPath = qgetenv("PATH");
    m_savedWine = qEnvironmentVariableIsSet("WINE") ? std::optional(qgetenv("WINE")) : std::nullopt;
}

void TestForm1::cleanup()
{
    qunsetenv("KELVARO_STUBGAME_RECORD");
    qputenv("PATH", m_savedPath);
    if (m_savedWine)
        qputenv("WINE", *m_savedWine);
    else
        qunsetenv("WINE");
    // Only runWindowsGame sets WINEPREFIX.
    qunsetenv("WINEPREFIX");
}

// The program folder is passed as the system's bytes of the temporary folder's path. pref() and
// game() name files inside that same folder.
std::unique_ptr<Form1> TestForm1::makeWindow(DisplayDeviceService& devices)
{
    return std::make_unique<Form1>(
        devices, m_desktop, m_prompts, m_prefsFile, m_sinusFlag, bytesOf(m_dir->path()));
}

// Construction alone does not enumerate or show anything. load() is where the tests expect pref to
// be read and then either the window or the start-up warning to appear.
std::unique_ptr<Form1> TestForm1::startedWindow()
{
    std::unique_ptr<Form1> form = makeWindow(m_devices);
    form->load();
    return form;
}

void TestForm1::installGame()
{
    // QFile::copy does not overwrite, so this must run before anything else creates kelvaro.exe.
    QVERIFY(QFile::copy(QString::fromUtf8(KELVARO_STUBGAME), game()));
    // Only the owner's bits are set, which is enough for the test's own user to run the game.
    QVERIFY(QFile::setPermissions(game(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The geometries are relative to each control's parent widget, so controls inside a frame are
// given in that frame's coordinates.
void TestForm1::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    const QString window = u"Form1"_s;
    QTest::newRow("Frame1") << u"Frame1"_s << window << QRect(8, 8, 169, 65);
    QTest::newRow("cbAdapter") << u"cbAdapter"_s << u"Frame1"_s << QRect(8, 24, 153, 21);
    QTest::newRow("chkVsync") << u"chkVsync"_s << window << QRect(8, 80, 137, 17);
    QTest::newRow("cmdRun") << u"cmdRun"_s << window << QRect(8, 144, 89, 33);
    QTest::newRow("cmdExit") << u"cmdExit"_s << window << QRect(8, 176, 89, 33);
    QTest::newRow("Frame2") << u"Frame2"_s << window << QRect(184, 8, 129, 185);
    QTest::newRow("optBG") << u"optBG"_s << u"Frame2"_s << QRect(8, 48, 17, 17);
    QTest::newRow("picBG") << u"picBG"_s << u"Frame2"_s << QRect(32, 32, 72, 51);
    QTest::newRow("optENG") << u"optENG"_s << u"Frame2"_s << QRect(8, 136, 17, 25);
    QTest::newRow("picENG") << u"picENG"_s << u"Frame2"_s << QRect(32, 120, 72, 51);
    // y 280 lies below the window's 216-pixel height, so pic1 and pic2 exist but are never seen.
    QTest::newRow("pic1 below the client area") << u"pic1"_s << window << QRect(16, 280, 74, 53);
    QTest::newRow("pic2 below the client area") << u"pic2"_s << window << QRect(120, 280, 74, 53);
}

void TestForm1::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    const std::unique_ptr<Form1> form = startedWindow();
    // The window is named here so that the rows can give it as a parent.
    form->setObjectName(u"Form1"_s);
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
}

void TestForm1::windowProperties()
{
    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->windowTitle(), u"Kelvaro Emberfold - Setup"_s);
    // Equal size, minimum and maximum fix the window at 320 by 216, so the player cannot resize
    // it.
    QCOMPARE(form->size(), QSize(320, 216));
    QCOMPARE(form->minimumSize(), QSize(320, 216));
    QCOMPARE(form->maximumSize(), QSize(320, 216));
    const Qt::WindowFlags flags = form->windowFlags();
    // A Tool window that offers the close button but neither minimise nor maximise.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(form->windowIcon().availableSizes().contains(QSize(48, 48)));

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The centre of the frame must be within one pixel of the centre of the screen's available
    // area, which allows for rounding with odd sizes.
    QVERIFY(qAbs(form->frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(form->frameGeometry().center().y() - screen.center().y()) <= 1);

    QVERIFY(siteUrl.startsWith(u"http://"_s));
    QCOMPARE(c.Label1->text(), siteUrl);
    QCOMPARE(c.Label1->pos(), QPoint(184, 200));
    QCOMPARE(c.Label1->height(), 13);
    // The label is exactly as wide as its text, with no padding.
    QCOMPARE(c.Label1->width(), c.Label1->fontMetrics().horizontalAdvance(siteUrl));
    QCOMPARE(c.Label1->cursor().shape(), Qt::UpArrowCursor);
    QVERIFY(c.Label1->font().underline());
    QCOMPARE(c.Label1->palette().color(QPalette::WindowText), QColor(128, 128, 255));
    QCOMPARE(c.picBG->toolTip(), u"Bulgarian texts"_s);
    QCOMPARE(c.picENG->toolTip(), u"English texts"_s);
    QCOMPARE(c.chkVsync->text(), u"VSync  (recommended)"_s);
    QCOMPARE(c.cmdRun->text(), u"Run Game"_s);
    QCOMPARE(c.cmdExit->text(), u"Exit"_s);
    QCOMPARE(c.Frame1->caption(), u"Display Adapter"_s);
    QCOMPARE(c.Frame2->caption(), u"Choose Language"_s);
    QVERIFY(c.cmdRun->font().bold());
    QCOMPARE(c.cmdRun->font().pixelSize(), 11);
    QVERIFY(!c.cbAdapter->isEditable());
    // No text is cut off by its control or the window's edge.
    QStyleOptionButton check;
    check.initFrom(c.chkVsync);
    check.text = c.chkVsync->text();
    // The style's contents rectangle tells where the check box text starts. That start plus the
    // text's advance must fit in the control, or the last letters would be clipped.
    const QRect checkText = form->style()->subElementRect(QStyle::SE_CheckBoxContents, &check, c.chkVsync);
    QVERIFY(
        checkText.left() + c.chkVsync->fontMetrics().horizontalAdvance(check.text) <= c.chkVsync->width());
    QVERIFY(c.Label1->geometry().right() < form->width());
    QVERIFY(c.cmdRun->sizeHint().width() <= c.cmdRun->width());
    // pic1 and pic2 lie wholly outside the window's rectangle.
    QVERIFY(!form->rect().intersects(c.pic1->geometry()));
    QVERIFY(!form->rect().intersects(c.pic2->geometry()));
}

// What the player sees: the artwork unscaled from the top left, and the controls in their colours.
void TestForm1::looks()
{
    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QImage shot = form->grab().toImage();
    const QImage art(u":/images/launcher_background.png"_s);
    // The art is 240 high while the window is 216, so it is drawn unscaled from the top left and
    // its bottom 24 rows are cut off.
    QCOMPARE(art.size(), QSize(320, 240));
    // These points avoid every control, so each must show the art's pixel unchanged.
    for (const QPoint p : { QPoint(2, 2), QPoint(60, 110), QPoint(150, 130), QPoint(3, 212), QPoint(318, 2) })
        QCOMPARE(QColor(shot.pixel(p)), QColor(art.pixel(p)));

    // Spots whose colour does not depend on the art: the faces of the two buttons and the black
    // backgrounds of the frames, the check box and the Bulgarian option.
    const struct {
        QPoint at;
        QColor color;
    } spots[] = {
        { { 12, 170 }, QColor(0, 255, 255) }, // Run Game's face
        { { 12, 204 }, QColor(0, 192, 192) }, // Exit's face
        { { 100, 68 }, Qt::black }, // inside Frame1
        { { 300, 180 }, Qt::black }, // inside Frame2
        { { 143, 82 }, Qt::black }, // the check box's background
        { { 186, 57 }, Qt::black }, // around the Bulgarian option
    };
    for (const auto& spot : spots)
        QCOMPARE(QColor(shot.pixel(spot.at)), spot.color);

    int linkPixels = 0;
    const QRect link = c.Label1->geometry();
    for (int y = link.top(); y <= link.bottom(); ++y)
        for (int x = link.left(); x <= qMin(link.right(), 319); ++x)
            linkPixels += QColor(shot.pixel(x, y)) == QColor(128, 128, 255);
    // More than 20 pixels in the exact link colour show that the text is drawn in it.
    QVERIFY(linkPixels > 20);

    // The link has no background of its own: around its letters the artwork shows through.
    int artPixels = 0;
    for (int y = link.top(); y <= link.bottom(); ++y)
        for (int x = link.left(); x <= qMin(link.right(), 319); ++x)
            artPixels += shot.pixel(x, y) == art.pixel(x, y);
    // More than half of the label's area must equal the art, which would fail if the label painted
    // an opaque background. The count is printed on failure.
    QVERIFY2(artPixels * 2 > link.width() * link.height(), qPrintable(QString::number(artPixels)));
}

void TestForm1::textColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("captionOnly"); // a frame's caption, not the controls inside it
    QTest::addColumn<QColor>("color");
    QTest::newRow("Display Adapter caption cyan") << u"Frame1"_s << true << QColor(0, 255, 255);
    QTest::newRow("Choose Language caption cyan") << u"Frame2"_s << true << QColor(0, 255, 255);
    QTest::newRow("VSync text cyan") << u"chkVsync"_s << false << QColor(0, 255, 255);
    QTest::newRow("Run Game text black on cyan") << u"cmdRun"_s << false << QColor(Qt::black);
    QTest::newRow("Exit text black on its face") << u"cmdExit"_s << false << QColor(Qt::black);
}

void TestForm1::textColours()
{
    QFETCH(QString, name);
    QFETCH(bool, captionOnly);
    QFETCH(QColor, color);
    const std::unique_ptr<Form1> form = startedWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    const QImage shot = widget->grab().toImage();
    // Inside the border and bevels, where only the text can have that colour.
    const QRect area = captionOnly ? QRect(4, 0, shot.width() - 8, widget->fontMetrics().height() - 1)
                                   : shot.rect().adjusted(4, 4, -4, -4);
    // Smoothed letters reach their colour only nearly.
    auto near = [&](QRgb pixel) {
        // The tolerance is 48 per channel. For example, a cyan letter edge at (40, 230, 220)
        // differs by 40, 25 and 35, so it still counts.
        return qAbs(qRed(pixel) - color.red()) <= 48 && qAbs(qGreen(pixel) - color.green()) <= 48
            && qAbs(qBlue(pixel) - color.blue()) <= 48;
    };
    int pixels = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            pixels += near(shot.pixel(x, y));
    // More than 15 near pixels count as text drawn in that colour. The count is printed on
    // failure.
    QVERIFY2(pixels > 15, qPrintable(QString::number(pixels)));
}

void TestForm1::startUpFailure_data()
{
    QTest::addColumn<bool>("realService");
    QTest::newRow("display system refuses") << false;
    // The real service is pointed at a loader library that does not exist, so opening it fails as
    // on a machine without Vulkan.
    QTest::newRow("no Vulkan loader") << true;
}

void TestForm1::startUpFailure()
{
    QFETCH(bool, realService);
    // English, VSync on and key-two. A successful load would show these, so seeing none of them
    // proves pref was not read.
    const QByteArray stored = encodePrefs(PrefsRecord { 0, 1, "key-two" });
    QVERIFY(put(pref(), stored));
    // This affects only the fake row; the other row uses noLoader.
    m_devices.opens = false;
    VulkanDisplayDeviceService noLoader(u"libkelvaro-no-such-loader.so.1"_s);
    const std::unique_ptr<Form1> form
        = makeWindow(realService ? static_cast<DisplayDeviceService&>(noLoader) : m_devices);
    const FormControls c = controlsOf(*form);
    bool visibleWithBox = true;
    int endsWithBox = -1;
    // This records the state at the moment the box is shown: the window must still be hidden and
    // no end requested yet, so the warning comes before the end.
    m_prompts.whileShown = [&] {
        visibleWithBox = form->isVisible();
        endsWithBox = m_prompts.ends;
    };
    form->load();

    QCOMPARE(m_prompts.messages.size(), 1);
    QCOMPARE(m_prompts.messages[0].icon, Prompts::Icon::Warning);
    QCOMPARE(m_prompts.messages[0].caption, warningCaption);
    QCOMPARE(m_prompts.messages[0].text, u"init() error or DirectX7 not found!"_s);
    QVERIFY(!visibleWithBox);
    QCOMPARE(endsWithBox, 0);
    QCOMPARE(m_prompts.ends, 1);
    QVERIFY(!form->isVisible());
    QVERIFY(form->ended());
    // pref was not read (the initial choice stays) nor written.
    QVERIFY(c.optBG->isChecked());
    QCOMPARE(contents(pref()), stored);
    // Exit after a failed start-up must neither write pref nor request a second end.
    QTest::mouseClick(c.cmdExit, Qt::LeftButton);
    QCOMPARE(contents(pref()), stored);
    QCOMPARE(m_prompts.ends, 1);
}

void TestForm1::adapterList_data()
{
    QTest::addColumn<QList<FakeDevice>>("devices");
    QTest::addColumn<bool>("enumerates");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("selected");
    // Duplicate and padded descriptions are shown as they are, and the first entry is selected.
    QTest::newRow("three devices") << QList<FakeDevice> { device("a", "First GPU"),
        device("b", " Second GPU "), device("c", "First GPU") }
                                   << true
                                   << QStringList { u"First GPU"_s, u" Second GPU "_s, u"First GPU"_s } << 0;
    QTest::newRow("one device whose strings fail")
        << QList<FakeDevice> { FakeDevice {} } << true << QStringList { u""_s } << 0;
    // With no adapter, the combo is empty and nothing is selected, so the index is -1.
    QTest::newRow("no device") << QList<FakeDevice> {} << true << QStringList {} << -1;
    QTest::newRow("no enumeration") << QList<FakeDevice> { device("a", "GPU") } << false << QStringList {}
                                    << -1;
}

void TestForm1::adapterList()
{
    QFETCH(QList<FakeDevice>, devices);
    QFETCH(bool, enumerates);
    QFETCH(QStringList, items);
    QFETCH(int, selected);
    m_devices.devices = devices;
    m_devices.enumerates = enumerates;
    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    QVERIFY(form->isVisible());
    QVERIFY(m_prompts.messages.isEmpty());
    QStringList shown;
    for (int i = 0; i < c.cbAdapter->count(); ++i)
        shown.append(c.cbAdapter->itemText(i));
    QCOMPARE(shown, items);
    QCOMPARE(c.cbAdapter->currentIndex(), selected);
    // Without an enumeration the table is empty, even though the fake has a device.
    QCOMPARE(form->adapterTable().size(), enumerates ? devices.size() : 0);
    // The count rises when the window opens the session and must drop back to 0 once Exit is
    // clicked, while the form object still exists.
    QCOMPARE(m_devices.sessionsOpen, 1); // held while the window lives

    QTest::mouseClick(c.cmdExit, Qt::LeftButton);
    QCOMPARE(m_devices.sessionsOpen, 0);
}

void TestForm1::realDisplayDevices()
{
    // Needs a working Vulkan loader with at least one device on the test machine.
    VulkanDisplayDeviceService vulkan;
    const std::unique_ptr<Form1> form = makeWindow(vulkan);
    const FormControls c = controlsOf(*form);
    form->load();
    QVERIFY(m_prompts.messages.isEmpty());
    QVERIFY(form->isVisible());
    QVERIFY(c.cbAdapter->count() >= 1);
    QCOMPARE(c.cbAdapter->currentIndex(), 0);
    const QByteArray key = form->adapterTable()[0].deviceKey;
    QCOMPARE(key.size(), 36);

    QTest::mouseClick(c.cmdExit, Qt::LeftButton);
    // Exit with the defaults writes English, VSync clear, a little-endian length of 0x24 = 36, and
    // then the key itself.
    QCOMPARE(contents(pref()).toHex(' '), (hex("00000000 00000000 24000000") + key).toHex(' '));
}

void TestForm1::flagClicks_data()
{
    QTest::addColumn<int>("storedLanguage");
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("bulgarian");
    QTest::newRow("English chosen, click the Bulgarian flag") << 0 << u"picBG"_s << true;
    QTest::newRow("Bulgarian chosen, click the English flag") << 1 << u"picENG"_s << false;
    QTest::newRow("Bulgarian chosen, click its own flag") << 1 << u"picBG"_s << true;
    QTest::newRow("English chosen, click its own flag") << 0 << u"picENG"_s << false;
}

void TestForm1::flagClicks()
{
    QFETCH(int, storedLanguage);
    QFETCH(QString, click);
    QFETCH(bool, bulgarian);
    QVERIFY(put(pref(), encodePrefs(PrefsRecord { storedLanguage, 0, {} })));
    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    // Language 0 shows English; the Bulgarian option is checked only for a nonzero language.
    QCOMPARE(c.optBG->isChecked(), storedLanguage != 0);
    // A real switch toggles each option once, one on and one off, so both spies count either 0 or
    // 1.
    QSignalSpy bulgarianToggles(c.optBG, &QRadioButton::toggled);
    QSignalSpy englishToggles(c.optENG, &QRadioButton::toggled);
    QTest::mouseClick(form->findChild<QWidget*>(click), Qt::LeftButton);
    QCOMPARE(c.optBG->isChecked(), bulgarian);
    QCOMPARE(c.optENG->isChecked(), !bulgarian);
    // The flag of the choice already made changes nothing: neither option so much as toggles.
    const int toggles = bulgarian == (storedLanguage != 0) ? 0 : 1;
    QCOMPARE(bulgarianToggles.size(), toggles);
    QCOMPARE(englishToggles.size(), toggles);
    QVERIFY(form->isVisible());
    QCOMPARE(m_prompts.ends, 0);
    // A flag click changes only the window; pref keeps its stored bytes until a command writes it.
    QCOMPARE(contents(pref()), encodePrefs(PrefsRecord { storedLanguage, 0, {} }));
}

void TestForm1::loadPrefs_data()
{
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("bulgarian");
    QTest::addColumn<bool>("vsync");
    QTest::addColumn<int>("selected");
    QTest::newRow("no pref: English, VSync clear") << Stored::Nothing << QByteArray() << false << false << 0;
    // A folder named pref loads the same as no pref at all.
    QTest::newRow("pref is a folder") << Stored::Folder << QByteArray() << false << false << 0;
    QTest::newRow("empty pref") << Stored::Bytes << QByteArray() << false << false << 0;
    // A 4-byte file supplies the language alone; the missing VSync and key fields read as clear
    // and none.
    QTest::newRow("language only, 4 bytes") << Stored::Bytes << hex("01000000") << true << false << 0;
    // With fewer than 4 bytes, even the language is ignored.
    QTest::newRow("3 bytes read as nothing") << Stored::Bytes << hex("010000") << false << false << 0;
    // Any nonzero language means Bulgarian, and any nonzero VSync means on.
    QTest::newRow("language 2 is Bulgarian")
        << Stored::Bytes << hex("02000000 01000000 00000000") << true << true << 0;
    QTest::newRow("vsync 5 is on") << Stored::Bytes << hex("00000000 05000000 00000000") << false << true
                                   << 0;
    QTest::newRow("stored key selects its adapter")
        << Stored::Bytes << encodePrefs(PrefsRecord { 1, 0, "key-three" }) << true << false << 2;
    QTest::newRow("unknown key keeps the first")
        << Stored::Bytes << encodePrefs(PrefsRecord { 1, 0, "key-gone" }) << true << false << 0;
    // Keys must match whole: key-t selects neither key-two nor key-three.
    QTest::newRow("key that is a prefix of another keeps the first")
        << Stored::Bytes << encodePrefs(PrefsRecord { 0, 0, "key-t" }) << false << false << 0;
    // The length field says 9 but only 6 key bytes follow, so nothing is matched and the first
    // adapter stays selected.
    QTest::newRow("key cut short keeps the first")
        << Stored::Bytes << hex("00000000 00000000 09000000") + QByteArray("key-th") << false << false << 0;
}

void TestForm1::loadPrefs()
{
    QFETCH(Stored, stored);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, bulgarian);
    QFETCH(bool, vsync);
    QFETCH(int, selected);
    // Stored::Nothing writes nothing, so the window starts with no pref.
    if (stored == Stored::Bytes)
        QVERIFY(put(pref(), bytes));
    if (stored == Stored::Folder)
        QVERIFY(QDir(m_dir->path()).mkdir(u"pref"_s));
    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    QVERIFY(form->isVisible());
    QCOMPARE(c.optBG->isChecked(), bulgarian);
    QCOMPARE(c.optENG->isChecked(), !bulgarian);
    QCOMPARE(c.chkVsync->checkState(), vsync ? Qt::Checked : Qt::Unchecked);
    QCOMPARE(c.cbAdapter->currentIndex(), selected);
    QVERIFY(m_prompts.messages.isEmpty());
}

void TestForm1::commandsWritePref_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<FakeDevice>>("devices");
    QTest::addColumn<QString>("language"); // the flag clicked, or nothing
    QTest::addColumn<bool>("vsync");
    QTest::addColumn<int>("adapter");
    QTest::addColumn<QByteArray>("after");

    // The third device has an empty key, for the row that selects it.
    const QList<FakeDevice> three { device("ABC", "Radeon"), device("key-two", "GeForce"),
        device("", "No key") };
    // Bulgarian 1, VSync 1, key length 3, then the three bytes of key ABC.
    const QByteArray bulgarianABC = hex("01000000 01000000 03000000 414243");
    // A 60-byte key followed by extra bytes, so a write that replaced only the start of the file
    // would leave old bytes behind.
    const QByteArray longOld = encodePrefs(PrefsRecord { 1, 1, QByteArray(60, 'z') }) + "trailing";
    // Every row is run once for each command, because Exit and Run Game must write the same bytes.
    for (const QString& command : { u"cmdExit"_s, u"cmdRun"_s }) {
        const QByteArray c = command.toLatin1();
        QTest::addRow("%s: Bulgarian, VSync, key ABC", c.constData())
            << command << QByteArray() << three << u"picBG"_s << true << 0 << bulgarianABC;
        // No adapter selected writes twelve zero bytes: English, VSync clear, and key length 0.
        QTest::addRow("%s: English, VSync clear, no adapters", c.constData())
            << command << QByteArray() << QList<FakeDevice> {} << u"picENG"_s << false << -1
            << QByteArray(12, 0);
        QTest::addRow("%s: second adapter", c.constData())
            << command << QByteArray() << three << u"picENG"_s << true << 1
            << hex("00000000 01000000 07000000") + QByteArray("key-two");
        // An adapter whose key is empty writes length 0 and no key bytes.
        QTest::addRow("%s: adapter with an empty key", c.constData())
            << command << QByteArray() << three << u""_s << false << 2 << QByteArray(12, 0);
        // No flag is clicked; the stored language 2 is read as Bulgarian and written back as 1.
        QTest::addRow("%s: language 2 stored as 1", c.constData())
            << command << hex("02000000 00000000 00000000") << three << u""_s << false << 0
            << hex("01000000 00000000 03000000 414243");
        // The old file gives Bulgarian and VSync on; with the first adapter, the result equals the
        // first row's bytes exactly.
        QTest::addRow("%s: longer old file replaced whole", c.constData())
            << command << longOld << three << u""_s << true << 0 << bulgarianABC;
    }
}

void TestForm1::commandsWritePref()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, before);
    QFETCH(QList<FakeDevice>, devices);
    QFETCH(QString, language);
    QFETCH(bool, vsync);
    QFETCH(int, adapter);
    QFETCH(QByteArray, after);
    // An empty before means there is no pref file at the start.
    if (!before.isEmpty())
        QVERIFY(put(pref(), before));
    const bool run = command == u"cmdRun"_s;
    if (run)
        installGame();
    m_devices.devices = devices;
    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    if (!language.isEmpty())
        QTest::mouseClick(form->findChild<QWidget*>(language), Qt::LeftButton);
    c.chkVsync->setChecked(vsync);
    c.cbAdapter->setCurrentIndex(adapter);

    QTest::mouseClick(form->findChild<QWidget*>(command), Qt::LeftButton);
    QCOMPARE(contents(pref()).toHex(' '), after.toHex(' '));
    QCOMPARE(m_prompts.ends, 1);
    QVERIFY(!form->isVisible());
    QVERIFY(m_prompts.messages.isEmpty());
    // Besides pref, and kelvaro.exe when it was installed, no temporary or backup file may be left
    // in the program folder.
    const QStringList files = run ? QStringList { u"kelvaro.exe"_s, u"pref"_s } : QStringList { u"pref"_s };
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), files);
    if (run)
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_record), 20000);
}

void TestForm1::closeButtonWritesNothing_data()
{
    QTest::addColumn<bool>("hadPref");
    QTest::newRow("pref kept byte for byte") << true;
    QTest::newRow("no pref created") << false;
}

void TestForm1::closeButtonWritesNothing()
{
    QFETCH(bool, hadPref);
    // Language 2 and extra bytes make a file that the window itself never writes, so any rewrite
    // would show.
    const QByteArray stored = encodePrefs(PrefsRecord { 2, 0, QByteArray(40, 'q') }) + "extra bytes";
    if (hadPref)
        QVERIFY(put(pref(), stored));
    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    // These changes come before the close, and none of them may reach pref.
    QTest::mouseClick(c.picENG, Qt::LeftButton);
    c.chkVsync->setChecked(true);
    c.cbAdapter->setCurrentIndex(1);
    // close() takes the path of the window's close button. It must still request the end exactly
    // once.
    QVERIFY(form->close());

    QCOMPARE(m_prompts.ends, 1);
    QVERIFY(!form->isVisible());
    QCOMPARE(QFileInfo::exists(pref()), hadPref);
    if (hadPref)
        QCOMPARE(contents(pref()), stored);

    // The next start shows what pref held before.
    const std::unique_ptr<Form1> next = startedWindow();
    const FormControls n = controlsOf(*next);
    // Bulgarian shows again only where the old pref held language 2; without a pref, the start is
    // English.
    QCOMPARE(n.optBG->isChecked(), hadPref);
    // VSync is clear because the stored value was 0, not the VSync set before closing.
    QCOMPARE(n.chkVsync->isChecked(), false);
}

void TestForm1::unwritablePref_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Exit still ends") << u"cmdExit"_s;
    QTest::newRow("Run Game still starts the game") << u"cmdRun"_s;
}

// Root is not stopped by permissions, so pref is made a folder that no file can replace.
void TestForm1::unwritablePref()
{
    QFETCH(QString, command);
    // A folder named pref cannot be replaced by a file, and this holds for root too.
    QVERIFY(QDir(m_dir->path()).mkdir(u"pref"_s));
    if (command == u"cmdRun"_s)
        installGame();
    const std::unique_ptr<Form1> form = startedWindow();
    QTest::mouseClick(form->findChild<QWidget*>(command), Qt::LeftButton);
    // A failed write shows no box and stops neither command.
    QVERIFY(m_prompts.messages.isEmpty());
    QCOMPARE(m_prompts.ends, 1);
    QVERIFY(QFileInfo(pref()).isDir());
    if (command == u"cmdRun"_s) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_record), 20000);
        // The game found no readable pref, so the second line of its record, which holds pref's
        // bytes, is empty.
        QCOMPARE(contents(m_record).split('\n').value(1), QByteArray());
    }
}

void TestForm1::runGameStartsGame()
{
    installGame();
    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    // Bulgarian, VSync on and the second adapter, so every field of the written pref differs from
    // the defaults.
    QTest::mouseClick(c.picBG, Qt::LeftButton);
    c.chkVsync->setChecked(true);
    c.cbAdapter->setCurrentIndex(1);
    QTest::mouseClick(c.cmdRun, Qt::LeftButton);
    // The launcher ends at once, without waiting for the game.
    QCOMPARE(m_prompts.ends, 1);
    QVERIFY(!form->isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_record), 20000);
    const QList<QByteArray> lines = contents(m_record).split('\n');
    // The game records its folder through getcwd, which gives the canonical path, so the expected
    // path is made canonical too.
    QCOMPARE(lines.value(0), QDir(m_dir->path()).canonicalPath().toUtf8());
    const QByteArray expected = hex("01000000 01000000 07000000") + QByteArray("key-two");
    // The game read exactly the bytes now in pref, so pref was written before the game started.
    QCOMPARE(QByteArray::fromHex(lines.value(1)).toHex(' '), expected.toHex(' '));
    QCOMPARE(contents(pref()), expected);
    QVERIFY(m_prompts.messages.isEmpty());
}

void TestForm1::runGameCannotStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Each reason is the system's error text, which the box must include beside the game's path.
    QTest::newRow("no game") << u"missing"_s << u"No such file or directory"_s;
    QTest::newRow("game not executable") << u"plain file"_s << u"Permission denied"_s;
    QTest::newRow("kelvaro.exe is a folder") << u"folder"_s << u"Permission denied"_s;
}

void TestForm1::runGameCannotStart()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind == u"plain file"_s) {
        // The file is present but cannot be run: it is not executable and is not a program.
        QVERIFY(put(game(), "not a program"));
        QVERIFY(QFile::setPermissions(game(), QFile::ReadOwner | QFile::WriteOwner));
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir(m_dir->path()).mkdir(u"kelvaro.exe"_s));
    }
    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    c.chkVsync->setChecked(true);
    QByteArray prefWithBox;
    int endsWithBox = -1;
    // The box must appear after pref is written and before the end is requested.
    m_prompts.whileShown = [&] {
        prefWithBox = contents(pref());
        endsWithBox = m_prompts.ends;
    };
    QTest::mouseClick(c.cmdRun, Qt::LeftButton);

    QCOMPARE(m_prompts.messages.size(), 1);
    const FakePrompts::Message& box = m_prompts.messages[0];
    QCOMPARE(box.icon, Prompts::Icon::Warning);
    QCOMPARE(box.caption, warningCaption);
    QVERIFY2(box.text.contains(game()), qPrintable(box.text));
    QVERIFY2(box.text.contains(reason), qPrintable(box.text));
    // The defaults plus VSync: English, VSync on, and the first key ABC with length 3.
    const QByteArray expected = hex("00000000 01000000 03000000 414243");
    QCOMPARE(prefWithBox.toHex(' '), expected.toHex(' '));
    QCOMPARE(endsWithBox, 0);
    QCOMPARE(m_prompts.ends, 1);
    QVERIFY(!form->isVisible());
}

void TestForm1::runWindowsGame_data()
{
    QTest::addColumn<QString>("wine"); // WINE, relative to the scratch folder; empty: not set
    QTest::addColumn<QStringList>("inPath"); // stand-ins for wine in a folder on PATH, by name
    QTest::addColumn<QString>("started"); // the stand-in that must start the game; empty: the box
    QTest::addColumn<QString>("reason"); // what the box must say
    const QStringList wine { u"wine"_s };
    // WINE is unset, so the script named wine in the bin folder on PATH starts the game.
    QTest::newRow("wine in PATH") << QString() << wine << u"bin/wine"_s << QString();
    // A WINE that is a path is used in place of any wine on PATH.
    QTest::newRow("WINE names a wine of its own, before PATH's")
        << u"proton/bin/wine"_s << wine << u"proton/bin/wine"_s << QString();
    QTest::newRow("WINE names a program in PATH")
        << u"wine-staging"_s << QStringList { u"wine"_s, u"wine-staging"_s } << u"bin/wine-staging"_s
        << QString();
    QTest::newRow("no wine in PATH")
        << QString() << QStringList {} << QString()
        << u"It is a Windows program, and Wine was not found: there is no wine in PATH"_s;
    // A set WINE is used on its own: when its program is missing, PATH's wine is not tried and the
    // box names WINE.
    QTest::newRow("WINE names a missing program, although PATH has wine")
        << u"missing/wine"_s << wine << QString()
        << u"It is a Windows program, and Wine was not found: WINE is set to "_s;
    // Entries have the form name:kind. A wine that is not executable is passed over as if it were
    // absent.
    QTest::newRow("wine in PATH that is no program")
        << QString() << QStringList { u"wine:not executable"_s } << QString()
        << u"Wine was not found: there is no wine in PATH"_s;
    // The script is executable, but its interpreter does not exist, so the system fails to start
    // it with ENOENT. %1 is replaced by the scratch folder.
    QTest::newRow("wine that the system cannot start")
        << QString() << QStringList { u"wine:no interpreter"_s } << QString()
        << u"Wine (%1/bin/wine) could not be started: No such file or directory"_s;
}

// A Windows kelvaro.exe goes to Wine as its argument, in the game's folder with the launcher's
// environment, after pref is written; the stand-ins for wine record how they were started.
void TestForm1::runWindowsGame()
{
    QFETCH(QString, wine);
    QFETCH(QStringList, inPath);
    QFETCH(QString, started);
    QFETCH(QString, reason);
    // Starts with the bytes MZ and is executable, so the launcher must hand it to Wine rather than
    // run it directly.
    QVERIFY(put(game(), QByteArray("MZ\x90\x00", 4) + QByteArray(200, '\0')));
    QVERIFY(QFile::setPermissions(game(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Made canonical because the script records pwd -P and the path it was started as.
    const QString scratch = QDir(m_scratch->path()).canonicalPath();
    const auto standIn = [&](const QString& path, const QByteArray& interpreter, bool executable) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // The script writes $0, its argument count, its arguments, its physical working folder,
        // WINEPREFIX, and pref's bytes in hex to a .part file, then renames it. The test therefore
        // never reads half a record.
        QVERIFY(put(path,
            "#!" + interpreter
                + "\nPATH=/usr/bin:/bin\n{ printf '%s\\n' \"$0\" \"$#\" \"$@\"; pwd -P; printf '%s\\n' "
                  "\"$WINEPREFIX\"; od -An -tx1 -v pref | tr -d ' \\n'; echo; } > "
                  "\"$KELVARO_STUBGAME_RECORD.part\" "
                  "&& mv \"$KELVARO_STUBGAME_RECORD.part\" \"$KELVARO_STUBGAME_RECORD\"\n"));
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        QVERIFY(QFile::setPermissions(path, permissions));
    };
    QVERIFY(QDir().mkpath(scratch + u"/bin"_s));
    for (const QString& entry : inPath) {
        // The text before the colon is the file name, and the text after it is the kind.
        const QString name = entry.section(u':', 0, 0);
        const QString kind = entry.section(u':', 1);
        standIn(scratch + u"/bin/"_s + name, kind == u"no interpreter"_s ? "/nonexistent/sh" : "/bin/sh",
            kind != u"not executable"_s);
    }
    if (wine == u"proton/bin/wine"_s)
        standIn(scratch + u"/proton/bin/wine"_s, "/bin/sh", true);
    // Only the test's own folders, so that the machine's wine is never found.
    qputenv("PATH", QFile::encodeName(scratch + u"/empty:"_s + scratch + u"/bin"_s));
    if (wine.isEmpty())
        qunsetenv("WINE");
    else
        qputenv("WINE", QFile::encodeName(wine.contains(u'/') ? scratch + u'/' + wine : wine));
    // Set so the record can show that the launcher's environment reaches wine.
    qputenv("WINEPREFIX", QFile::encodeName(scratch + u"/prefix"_s));

    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    c.chkVsync->setChecked(true);
    c.cbAdapter->setCurrentIndex(1);
    QByteArray prefWithBox;
    m_prompts.whileShown = [&] { prefWithBox = contents(pref()); };
    QTest::mouseClick(c.cmdRun, Qt::LeftButton);
    QCOMPARE(m_prompts.ends, 1);
    QVERIFY(!form->isVisible());
    const QByteArray written = hex("00000000 01000000 07000000") + QByteArray("key-two");
    // pref is written whether or not Wine can be found.
    QCOMPARE(contents(pref()).toHex(' '), written.toHex(' '));

    if (started.isEmpty()) {
        QCOMPARE(m_prompts.messages.size(), 1);
        const QString text = m_prompts.messages[0].text;
        QCOMPARE(m_prompts.messages[0].caption, warningCaption);
        QVERIFY2(
            text.startsWith(u"The game could not be started:\n"_s + game() + u"\n\n"_s), qPrintable(text));
        // Only the rows with a %1 placeholder get the scratch folder filled in.
        QVERIFY2(text.contains(reason.contains(u"%1"_s) ? reason.arg(scratch) : reason), qPrintable(text));
        QCOMPARE(prefWithBox.toHex(' '), written.toHex(' '));
        QVERIFY(!QFileInfo::exists(m_record));
        return;
    }
    QVERIFY2(m_prompts.messages.isEmpty(), qPrintable(m_prompts.messages.value(0).text));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_record), 20000);
    const QList<QByteArray> lines = contents(m_record).split('\n');
    // The record holds, in order: the wine that ran, argument count 1, the game's path as the only
    // argument, the game's canonical folder, WINEPREFIX, and pref's hex.
    QCOMPARE(lines.value(0), QFile::encodeName(scratch + u'/' + started));
    QCOMPARE(lines.value(1), QByteArray("1"));
    QCOMPARE(lines.value(2), QFile::encodeName(game()));
    QCOMPARE(lines.value(3), QFile::encodeName(QDir(m_dir->path()).canonicalPath()));
    QCOMPARE(lines.value(4), QFile::encodeName(scratch + u"/prefix"_s));
    QCOMPARE(lines.value(5), written.toHex());
}

void TestForm1::webLink_data()
{
    QTest::addColumn<QString>("caption"); // empty: as the start-up set it
    QTest::addColumn<QString>("opened");
    QTest::newRow("the site address") << QString() << siteUrl;
    QTest::newRow("blanks around the caption are trimmed")
        << u"  http://other.kelvaro.example/news  "_s << u"http://other.kelvaro.example/news"_s;
}

void TestForm1::webLink()
{
    QFETCH(QString, caption);
    QFETCH(QString, opened);
    // A stand-in for the desktop's handler that records the address it was given.
    const QString bin = m_scratch->filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    // A script named xdg-open is placed first on PATH and records its argument count and
    // arguments, renaming its .part file when done.
    const QString opener = bin + u"/xdg-open"_s;
    const QString record = m_scratch->filePath(u"opened"_s);
    QVERIFY(put(opener,
        "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.toLocal8Bit() + ".part' && mv '"
            + record.toLocal8Bit() + ".part' '" + record.toLocal8Bit() + "'\n"));
    QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", bin.toLocal8Bit() + ':' + m_savedPath);

    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    if (!caption.isEmpty())
        c.Label1->setText(caption);
    // Clicked at (3, 3), which lies inside the text.
    QTest::mouseClick(c.Label1, Qt::LeftButton, {}, QPoint(3, 3));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 20000);
    QCOMPARE(QString::fromUtf8(contents(record)), u"1\n"_s + opened + u'\n');
    QVERIFY(form->isVisible());
    QCOMPARE(m_prompts.ends, 0);
    // Opening the link neither ends the launcher nor writes pref.
    QVERIFY(!QFileInfo::exists(pref()));
}

// Without its own folder the launcher cannot know where pref and the game are: the start-up fails.
void TestForm1::noProgramFolder()
{
    // std::nullopt in place of the program folder's bytes.
    const std::unique_ptr<Form1> form
        = std::make_unique<Form1>(m_devices, m_desktop, m_prompts, m_prefsFile, m_sinusFlag, std::nullopt);
    const FormControls c = controlsOf(*form);
    form->load();
    QCOMPARE(m_prompts.messages.size(), 1);
    QCOMPARE(m_prompts.messages[0].text, u"init() error or DirectX7 not found!"_s);
    QCOMPARE(m_prompts.messages[0].caption, warningCaption);
    QCOMPARE(m_prompts.messages[0].icon, Prompts::Icon::Warning);
    QCOMPARE(m_prompts.ends, 1);
    QVERIFY(!form->isVisible());
    QVERIFY(form->ended());
    // No display-device session is left open after this start-up failure.
    QCOMPARE(m_devices.sessionsOpen, 0);
    QTest::mouseClick(c.cmdExit, Qt::LeftButton);
    QCOMPARE(m_prompts.ends, 1);
}

void TestForm1::prefAsLink_data()
{
    QTest::addColumn<QString>("target"); // what pref links to, outside the launcher's folder
    QTest::addColumn<bool>("bulgarianShown"); // the language the window opens with
    QTest::newRow("link to a record in a text file") << u"record"_s << true;
    // A device node is not a regular file, so it is not read, and English shows.
    QTest::newRow("link to a device node") << u"device"_s << false;
    QTest::newRow("dangling link") << u"nothing"_s << false;
}

// pref read through its link where that is a regular file; Exit replaces the link with a regular file
// and leaves what it pointed at untouched.
void TestForm1::prefAsLink()
{
    QFETCH(QString, target);
    QFETCH(bool, bulgarianShown);
    const QString outside = m_scratch->filePath(u"elsewhere"_s);
    const QByteArray stored = encodePrefs(PrefsRecord { 1, 1, "key-three" });
    if (target == u"record"_s)
        QVERIFY(put(outside, stored));
    // Making a character device needs root; without it the row is skipped.
    if (target == u"device"_s && !makeDeviceNode(outside))
        QSKIP("no device node can be made here (making one needs root)");
    // The target's type, device numbers and size before Exit, compared afterwards to show that
    // nothing was written through the link.
    const std::optional<NodeState> before = nodeState(outside);
    QVERIFY(makeLink(outside, pref()));

    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    QVERIFY(form->isVisible());
    QCOMPARE(c.optBG->isChecked(), bulgarianShown);
    QTest::mouseClick(c.picENG, Qt::LeftButton);
    c.chkVsync->setChecked(false);
    c.cbAdapter->setCurrentIndex(0);
    QTest::mouseClick(c.cmdExit, Qt::LeftButton);

    QCOMPARE(m_prompts.ends, 1);
    // lstat does not follow links, so this proves pref is now a regular file and no longer the
    // link.
    QVERIFY(isRegularFile(pref()));
    // English, VSync clear, and key ABC with length 3, whatever the link pointed at.
    QCOMPARE(contents(pref()).toHex(' '), hex("00000000 00000000 03000000 414243").toHex(' '));
    QCOMPARE(nodeState(outside), before);
    if (target == u"record"_s)
        QCOMPARE(contents(outside), stored);
}

void TestForm1::prefAsFifo_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("closed with the close button") << u"close"_s;
    QTest::newRow("ended with Exit") << u"cmdExit"_s;
}

// A FIFO named pref is never opened: the window shows at once with English and VSync clear. Exit puts
// a regular pref in its place; the close button leaves it.
void TestForm1::prefAsFifo()
{
    QFETCH(QString, end);
    QVERIFY(makeFifo(pref()));
    const std::unique_ptr<Form1> form = startedWindow();
    const FormControls c = controlsOf(*form);
    QVERIFY(form->isVisible());
    QVERIFY(m_prompts.messages.isEmpty());
    QVERIFY(c.optENG->isChecked());
    QVERIFY(!c.chkVsync->isChecked());
    // The FIFO is still in place after load, so loading neither replaced nor removed it.
    QCOMPARE(nodeState(pref())->type, mode_t(S_IFIFO));

    c.chkVsync->setChecked(true);
    if (end == u"close"_s)
        QVERIFY(form->close());
    else
        QTest::mouseClick(c.cmdExit, Qt::LeftButton);
    QCOMPARE(m_prompts.ends, 1);
    if (end == u"close"_s) {
        // The close button writes nothing, so the FIFO remains.
        QCOMPARE(nodeState(pref())->type, mode_t(S_IFIFO));
    } else {
        QVERIFY(isRegularFile(pref()));
        // English, VSync on, and key ABC with length 3.
        QCOMPARE(contents(pref()).toHex(' '), hex("00000000 01000000 03000000 414243").toHex(' '));
    }
}

void TestForm1::enterClicksFocusedButton_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("clicks");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("Enter on Exit") << u"cmdExit"_s << int(Qt::Key_Return) << none << true;
    QTest::newRow("keypad Enter on Exit")
        << u"cmdExit"_s << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    // Space also clicks a focused button.
    QTest::newRow("Space on Exit, as before") << u"cmdExit"_s << int(Qt::Key_Space) << none << true;
    QTest::newRow("Enter on Run Game") << u"cmdRun"_s << int(Qt::Key_Return) << none << true;
    QTest::newRow("keypad Enter on Run Game")
        << u"cmdRun"_s << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    // Enter on the focused check box neither ends the launcher nor writes pref.
    QTest::newRow("Enter on the VSync box runs no command")
        << u"chkVsync"_s << int(Qt::Key_Return) << none << false;
}

// Keys reach the window as the player types them, through its focus.
void TestForm1::enterClicksFocusedButton()
{
    QFETCH(QString, focused);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, clicks);
    const bool run = focused == u"cmdRun"_s;
    if (run)
        installGame();
    const std::unique_ptr<Form1> form = startedWindow();
    // The window must be active, or key events sent to its handle do not reach the focused widget.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto* target = form->findChild<QWidget*>(focused);
    QVERIFY(target);
    // Focus is given as if reached with Tab.
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);

    // The key is sent to the window handle rather than the widget, so Qt's own focus routing
    // delivers it.
    QTest::keyClick(form->windowHandle(), Qt::Key(key), modifiers);

    QCOMPARE(m_prompts.ends, clicks ? 1 : 0);
    QCOMPARE(form->isVisible(), !clicks);
    // No pref existed before, so pref exists afterwards only if a command ran.
    QCOMPARE(QFileInfo::exists(pref()), clicks);
    if (clicks)
        QCOMPARE(contents(pref()).toHex(' '), hex("00000000 00000000 03000000 414243").toHex(' '));
    if (run)
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_record), 20000);
    QVERIFY(m_prompts.messages.isEmpty());
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
