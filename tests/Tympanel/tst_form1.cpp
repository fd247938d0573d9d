/*
 * Drives the main window through Qt Test against the real Linux file system, file commands and
 * sound reader, with SDL sound sent to its disk audio driver and fake prompts that record each
 * message and question, queue the answers to rename boxes and keep the code the program ended
 * with. Before each test, init makes a fresh folder holding a fixed set of files, a sound service
 * whose output goes to a file of that test's own, and a window started in the folder; cleanup
 * takes them down again in reverse. Most steps go through small helpers: start builds the window
 * and settle waits until its folder read is done, click presses a button and then settles, select
 * and selectBytes choose a row by shown text or by name bytes, and heard and silent measure the
 * next stretch of sound output. ReversedFileSystem and GatedFileSystem wrap the real file system
 * so that a test can fix the order in which a listing hands on its names, or halt a listing
 * partway through.
 */
#include "core/FileListModel.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/FakePrompts.h"
#include "fakes/GatedFileSystem.h"
#include "gui/FolderList.h"
#include "gui/Form1.h"
#include "gui/SoundStrip.h"
#include "platform/LinuxFileCommands.h"
#include "platform/LinuxFileSystem.h"
#include "platform/SdlSoundService.h"
#include "platform/SndfileSoundReader.h"
#include "support/Files.h"
#include "support/Tones.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <cerrno>

using namespace Qt::StringLiterals;

// The window with the real file system, file commands and sound (SDL's disk audio driver); only the boxes
// are answered by the test.
// The real file system, each listing handed on with its names in reverse order: the first names a big
// folder shows are then its last ones.
class ReversedFileSystem final : public FileSystem {
public:
    // Only a reference is kept, so the wrapped file system has to outlive this one.
    explicit ReversedFileSystem(const FileSystem& real)
        : m_real(real)
    {
    }
    std::optional<PlatformError> list(const QByteArray& folder, const Take& take) const override
    {
        // The whole listing is gathered before any name is handed on, so that the sort sees every
        // entry.
        QList<std::pair<QByteArray, Kind>> entries;
        // The inner take always returns true, so the real listing runs to its end whatever the
        // caller's take will do later.
        const std::optional<PlatformError> error = m_real.list(folder, [&](QByteArrayView name, Kind kind) {
            entries.push_back({ name.toByteArray(), kind });
            return true;
        });
        // Sorted by raw bytes, largest first. For names s000000.wav to s008691.wav this hands on
        // s008691.wav first and s000000.wav last.
        std::sort(
            entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [name, kind] : entries) {
            // Once the caller's take returns false, the remaining names are dropped, but the error
            // from the full listing is still returned.
            if (!take(name, kind))
                break;
        }
        return error;
    }
    // Drives, drive lookup, working folder and file starts go straight through to the wrapped file
    // system; only the order of a listing differs.
    QList<QByteArray> drives() const override { return m_real.drives(); }
    QByteArray driveOf(const QByteArray& path) const override { return m_real.driveOf(path); }
    QByteArray workingFolder() const override { return m_real.workingFolder(); }
    std::optional<FileStart> readStart(const QByteArray& path, qint64 offset, qsizetype length) const override
    {
        return m_real.readStart(path, offset, length);
    }

private:
    const FileSystem& m_real;
};

// Each test runs against a new window in a new folder, made in init; the members hold the services
// the window is given.
class TestForm1 : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_outputs; // the sound written by the disk audio driver, one file per test
    // Made anew in init for each test and held by pointer, so that cleanup can remove the tree and
    // drop the folder before the next test makes another.
    std::unique_ptr<QTemporaryDir> m_dir;
    LinuxFileSystem m_fileSystem;
    LinuxFileCommands m_fileCommands;
    // Made in init after the environment names the disk driver and its file, so each test's
    // service writes to that test's own output file.
    std::unique_ptr<SdlSoundService> m_sound;
    // Reads back what the disk driver writes to the same file, a stretch at a time, for heard and
    // silent to measure.
    std::unique_ptr<tones::DiskOutput> m_output;
    // Records each message box and rename question, hands out the queued answers, and keeps the
    // code the program ended with: 0 on Exit, 1 after an error report.
    std::unique_ptr<FakePrompts> m_prompts;
    SndfileSoundReader m_reader;
    // Declared after every service it is handed, so as a member it is destroyed before them;
    // cleanup and start also reset it explicitly.
    std::unique_ptr<Form1> m_form;
    // Counts the tests run, so each gets its own output file name: output-1.raw, then
    // output-2.raw.
    int m_run = 0;

    QString folder() const { return m_dir->path(); }
    // Paths go to the file system as bytes in the local encoding QFile uses; the helpers below
    // compare against these bytes.
    static QByteArray bytes(const QString& path) { return QFile::encodeName(path); }
    QByteArray folderBytes() const { return bytes(m_dir->path()); }
    QString path(const QString& name) const { return m_dir->filePath(name); }

    // The default contents are four bytes of text, so every fixture file is a non-empty file that
    // is not a sound. Parent folders are made first, which is how Sub/inner.wav and sub2/x come to
    // exist.
    static bool touch(const QString& path, const QByteArray& contents = "data")
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // True only when the whole contents were written.
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    }

    void start(const QString& workingFolder, const FileSystem* fileSystem = nullptr)
    {
        start(bytes(workingFolder), fileSystem);
    }

    // The old window is destroyed before the new one is built, so only one window exists at a
    // time.
    void start(
        const QByteArray& workingFolder, const FileSystem* fileSystem = nullptr, bool waitForTheList = true)
    {
        m_form.reset();
        // With no file system given, the window works on the real one; tests pass a wrapped one to
        // change what the listings return.
        m_form = std::make_unique<Form1>(Form1::Services { fileSystem ? *fileSystem : m_fileSystem,
                                             m_fileCommands, *m_sound, *m_prompts, m_reader },
            workingFolder);
        m_form->load();
        m_form->show();
        // Waits for the window to be mapped, so that geometry, focus and clicks act on a real
        // on-screen window.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // Tests with a gated file system pass false here, since their read halts until the gate
        // opens and settle would only wait out its timeout.
        if (waitForTheList)
            settle();
    }

    // Until the folder's whole list is shown, or the program has ended.
    void settle() const { QTRY_VERIFY(!m_form->reading() || m_prompts->endedWith.has_value()); }

    // Finds a control by its object name; a name that matches nothing gives a null pointer, which
    // the test then dereferences.
    template <typename T> T* control(const QString& name) const { return m_form->findChild<T*>(name); }
    QListView* list1() const { return control<QListView>(u"List1"_s); }
    FolderList* dir1() const { return control<FolderList>(u"Dir1"_s); }

    // The shown text of each row in order. A name that is not UTF-8 appears in its shown form, so
    // byte-exact checks use rowOf instead.
    QStringList entries() const
    {
        QStringList names;
        for (int row = 0; row < list1()->model()->rowCount(); ++row)
            names << list1()->model()->index(row, 0).data().toString();
        return names;
    }

    // The first selected row, or -1 when nothing is selected; a current row that is not selected
    // counts as -1.
    int selectedRow() const
    {
        const QModelIndexList rows = list1()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    // Chooses a row by its shown text and fails the test, naming the text, when no row shows it.
    void select(const QString& name)
    {
        const auto row = entries().indexOf(name);
        QVERIFY2(row >= 0, qPrintable(name));
        list1()->setCurrentIndex(list1()->model()->index(static_cast<int>(row), 0));
        // Setting the current index is expected to select the row as well; this comparison checks
        // that it did.
        QCOMPARE(selectedRow(), row);
    }

    // As the windowing system delivers it: a click, a second press that is a double-click, the release.
    static void doubleClick(QWidget* widget, const QPoint& position)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, position);
        QTest::mousePress(widget, Qt::LeftButton, {}, position);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, position);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, position);
    }

    // Clicks the button's centre, then waits for any folder read the click started.
    void click(const QString& button)
    {
        QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
        settle();
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const FakePrompts::Message& message : m_prompts->messages)
            texts << message.text;
        return texts;
    }

    // Exactly one message, with the program's caption and the warning icon, and the program still
    // running.
    void verifyWarning(const QString& text)
    {
        QCOMPARE(m_prompts->messages.size(), 1);
        QCOMPARE(m_prompts->messages.first().text, text);
        QCOMPARE(m_prompts->messages.first().caption, u"Tympanel"_s);
        QCOMPARE(m_prompts->messages.first().icon, Prompts::Icon::Warning);
        QVERIFY(!m_prompts->endedWith);
    }

    // The report may come after a folder read finishes, hence the wait. Its text starts with the
    // errno number: ENOENT on Linux gives "Error 2: ". The program must have ended with code 1.
    void verifyErrorReport(int number)
    {
        QTRY_COMPARE(m_prompts->messages.size(), 1);
        const FakePrompts::Message& report = m_prompts->messages.first();
        QVERIFY2(report.text.startsWith(u"Error %1: "_s.arg(number)), qPrintable(report.text));
        QCOMPARE(report.caption, u"Tympanel"_s);
        QCOMPARE(report.icon, Prompts::Icon::Critical);
        QCOMPARE(m_prompts->endedWith, std::optional<int>(1));
    }

    // A 440 Hz tone of 20 seconds, listed by a refresh, chosen and played; a peak above 1000 in
    // the next stretch of output counts as sound.
    void playTone()
    {
        QVERIFY(tones::writeWav(path(u"tone.wav"_s), 440, 20));
        click(u"btnRefresh"_s);
        select(u"tone.wav"_s);
        click(u"btnPlay"_s);
        QVERIFY(m_prompts->messages.isEmpty());
        QVERIFY(tones::peakOf(m_output->next()) > 1000);
    }

    // Whether the next moment of output is silence. The output goes on through silence too: none at all
    // fails the test, so a stopped output cannot pass for a stopped sound.
    bool silent() const
    {
        const QByteArray output = m_output->next();
        if (output.isEmpty())
            QTest::qFail("the audio output wrote nothing", __FILE__, __LINE__);
        return tones::peakOf(output) == 0;
    }

    // The row whose entry is the file of that name, as bytes; -1 when there is none.
    int rowOf(const QByteArray& name) const
    {
        for (int row = 0; row < list1()->model()->rowCount(); ++row) {
            if (list1()->model()->index(row, 0).data(FileListModel::NameRole).toByteArray() == name)
                return row;
        }
        return -1;
    }

    void selectBytes(const QByteArray& name)
    {
        // On failure the missing name is printed in hex, since its bytes may not be printable.
        const int row = rowOf(name);
        QVERIFY2(row >= 0, name.toHex().constData());
        list1()->setCurrentIndex(list1()->model()->index(row, 0));
        QCOMPARE(selectedRow(), row);
    }

    // The window is made active first, since focus only moves inside an active window; the wait
    // then holds until focus has landed on the widget.
    void focusOn(QWidget* widget)
    {
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        widget->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), widget);
    }

    // The frequency heard next, 0 for silence.
    double heard() const
    {
        const QByteArray output = m_output->next();
        // A peak of 1000 or below counts as silence and gives 0, so faint noise is never measured
        // as a frequency.
        return tones::peakOf(output) > 1000 ? tones::frequencyOf(output) : 0;
    }

    static void verifyNear(double heard, double frequency)
    {
        // Within 5%: for 440 Hz, anything from 418 to 462 Hz exclusive passes.
        QVERIFY2(std::abs(heard - frequency) < frequency * 0.05,
            qPrintable(u"heard %1 Hz, expected %2 Hz"_s.arg(heard).arg(frequency)));
    }

private Q_SLOTS:
    // The order matters: the SDL variables are set before the sound service is built, and the
    // files are written before the window starts and reads the folder.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        const QString output = m_outputs.filePath(u"output-%1.raw"_s.arg(++m_run));
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
        m_sound = std::make_unique<SdlSoundService>();
        m_output = std::make_unique<tones::DiskOutput>(output);
        m_prompts = std::make_unique<FakePrompts>();
        // Three ordinary files, a hidden one and two subfolders with a file each; the tests expect
        // only A.ogg, b.wav and c.txt to be listed.
        for (const QString& name :
            { u"b.wav"_s, u"A.ogg"_s, u"c.txt"_s, u".hidden"_s, u"Sub/inner.wav"_s, u"sub2/x"_s })
            QVERIFY(touch(path(name)));
        start(folder());
    }

    // The window goes first, as it uses the sound service; the service goes before its output file
    // is removed.
    void cleanup()
    {
        m_form.reset();
        m_sound.reset();
        QFile::remove(m_output->path());
        // The tree is removed through byte paths before the temporary folder is dropped, and the
        // test fails if that removal reports failure.
        QVERIFY(files::removeTree(folderBytes()));
        m_dir.reset();
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("geometry");
        // Fixed positions in pixels; an empty caption is never compared, as only buttons and check
        // boxes have their text checked.
        QTest::newRow("Dir1") << u"Dir1"_s << u""_s << QRect(8, 8, 217, 51);
        QTest::newRow("Drive1") << u"Drive1"_s << u""_s << QRect(240, 8, 129, 21);
        QTest::newRow("List1") << u"List1"_s << u""_s << QRect(8, 72, 225, 303);
        QTest::newRow("btnPlay") << u"btnPlay"_s << u"&Play"_s << QRect(248, 72, 113, 33);
        QTest::newRow("btnStop") << u"btnStop"_s << u"&Stop"_s << QRect(248, 104, 113, 33);
        QTest::newRow("btnRename") << u"btnRename"_s << u"&Rename"_s << QRect(248, 136, 113, 33);
        QTest::newRow("btnDelete") << u"btnDelete"_s << u"&Delete"_s << QRect(248, 184, 113, 33);
        QTest::newRow("btnRefresh") << u"btnRefresh"_s << u"R&efresh"_s << QRect(248, 216, 113, 33);
        QTest::newRow("btnExit") << u"btnExit"_s << u"E&xit"_s << QRect(248, 248, 113, 33);
        QTest::newRow("chkDelete") << u"chkDelete"_s << u"Delete Sounds in progress"_s
                                   << QRect(248, 288, 97, 25);
        QTest::newRow("chkPlayOnSelect")
            << u"chkPlayOnSelect"_s << u"Play on select"_s << QRect(248, 316, 113, 17);
        QTest::newRow("chkSoundsOnly") << u"chkSoundsOnly"_s << u"Sounds only"_s << QRect(248, 336, 113, 17);
    }

    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, geometry);
        auto* widget = m_form->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), geometry);
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            QCOMPARE(button->text(), caption);
        // The window is sizable, and the controls keep their places when it is resized.
        m_form->resize(700, 600);
        QTRY_COMPARE(m_form->size(), QSize(700, 600));
        QCOMPARE(widget->geometry(), geometry);
        m_form->resize(200, 150);
        QTRY_COMPARE(m_form->size(), QSize(200, 150));
        QCOMPARE(widget->geometry(), geometry);
    }

    void window()
    {
        QCOMPARE(m_form->windowTitle(), u"Tympanel"_s);
        // The first size of the window, which the sound strip's "first size" case also starts
        // from.
        QCOMPARE(m_form->size(), QSize(377, 386));
        QVERIFY(!m_form->windowIcon().isNull());
        QCOMPARE(QImage(u":/images/tympanel_icon.png"_s).size(), QSize(64, 64));
        QVERIFY(!control<QCheckBox>(u"chkDelete"_s)->isChecked());
        QVERIFY(!control<QCheckBox>(u"chkPlayOnSelect"_s)->isChecked());
        QVERIFY(!control<QCheckBox>(u"chkSoundsOnly"_s)->isChecked());
    }

    // By name, then by the same check of the first bytes as playing: a text named .wav is no sound.
    void soundsOnly()
    {
        QVERIFY(tones::writeWav(path(u"tone.wav"_s), 440, 20));
        QVERIFY(tones::writeWav(path(u"LOUD.WAV"_s), 660, 20));
        QVERIFY(tones::writeWav(path(u"tone.txt"_s), 440, 20));
        QVERIFY(files::write(folderBytes() + "/\xff.wav", tones::wav(880, 20)));
        QVERIFY(touch(path(u"empty.flac"_s), {}));
        click(u"btnRefresh"_s);
        const QStringList all = entries();
        // Eight entries: the fixture's A.ogg, b.wav and c.txt, plus LOUD.WAV, tone.wav, tone.txt,
        // the .wav whose name is not UTF-8 and empty.flac.
        QCOMPARE(all.size(), 8);
        select(u"tone.wav"_s);
        auto* box = control<QCheckBox>(u"chkSoundsOnly"_s);
        box->setChecked(true);
        // The filter drops tone.txt by its name and b.wav, A.ogg and empty.flac by their first
        // bytes, leaving three sounds; LOUD.WAV counts by name despite its capital extension.
        settle();
        // b.wav and A.ogg hold four bytes of text.
        QCOMPARE(entries(), (QStringList { u"LOUD.WAV"_s, u"tone.wav"_s, u"\ufffd\\xFF.wav"_s }));
        QCOMPARE(list1()->currentIndex().data().toString(), u"tone.wav"_s);
        click(u"btnPlay"_s);
        verifyNear(heard(), 440);
        // A rename to a name that is no sound's leaves the list at once.
        m_prompts->answers << u"tone.txt2"_s;
        // Clicked directly, without settle, so the list can be checked before the folder is read
        // again and once after.
        QTest::mouseClick(control<QPushButton>(u"btnRename"_s), Qt::LeftButton);
        QCOMPARE(entries(), (QStringList { u"LOUD.WAV"_s, u"\ufffd\\xFF.wav"_s }));
        settle();
        QCOMPARE(entries(), (QStringList { u"LOUD.WAV"_s, u"\ufffd\\xFF.wav"_s }));
        // Clearing the box brings back all eight entries, the renamed file now among them.
        box->setChecked(false);
        settle();
        QCOMPARE(entries().size(), all.size());
        QVERIFY(m_prompts->messages.isEmpty());
    }

    void tabOrderStartsAtTheFileList()
    {
        m_form->show();
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QTRY_COMPARE(QApplication::focusWidget(), list1());
        // Each Tab moves focus to the next name here; the twelve steps end back on the file list,
        // where focus started.
        const QStringList order = QStringList { u"btnDelete"_s, u"btnPlay"_s, u"btnStop"_s, u"btnRefresh"_s,
            u"btnExit"_s, u"Dir1"_s, u"Drive1"_s, u"btnRename"_s, u"chkDelete"_s, u"chkPlayOnSelect"_s,
            u"chkSoundsOnly"_s, u"List1"_s };
        for (const QString& next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next);
        }
    }

    void listsOrdinaryFilesSorted()
    {
        // The hidden file and the two subfolders are left out, and the sort ignores case, putting
        // A.ogg before b.wav.
        QCOMPARE(entries(), (QStringList { u"A.ogg"_s, u"b.wav"_s, u"c.txt"_s }));
        // The current folder carries a trailing slash, while the folder list's path does not.
        QCOMPARE(m_form->currentFolder(), folderBytes() + '/');
        QCOMPARE(dir1()->path(), folderBytes());
        QCOMPARE(selectedRow(), -1);
    }

    void folderListShowsThePathAndSubfolders()
    {
        // The folder list shows the root, then each part of the path, then the subfolders: Sub and
        // sub2 here.
        QStringList expected { u"/"_s };
        expected << folder().split(u'/', Qt::SkipEmptyParts);
        expected << u"Sub"_s << u"sub2"_s;
        QStringList shown;
        for (int row = 0; row < dir1()->count(); ++row)
            shown << dir1()->item(row)->text();
        QCOMPARE(shown, expected);
        QCOMPARE(dir1()->folderAt(0), "/"_ba);
        QCOMPARE(dir1()->folderAt(dir1()->count() - 2), bytes(path(u"Sub"_s)));
        // A row past the last gives an empty path.
        QCOMPARE(dir1()->folderAt(dir1()->count()), QByteArray());
    }

    void openingAFolder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("double-click") << u"double-click"_s;
        QTest::newRow("Enter") << u"Enter"_s;
    }

    void openingAFolder()
    {
        QFETCH(QString, how);
        // Makes the row current, then opens it by Enter or by a double-click on its centre, then
        // waits for the new folder's list.
        auto open = [&](int row) {
            QListWidgetItem* item = dir1()->item(row);
            dir1()->setCurrentItem(item);
            if (how == u"Enter"_s) {
                QTest::keyClick(dir1(), Qt::Key_Return);
            } else {
                const QPoint centre = dir1()->visualItemRect(item).center();
                doubleClick(dir1()->viewport(), centre);
            }
            settle();
        };
        select(u"b.wav"_s);
        // The last two rows are Sub and sub2, so count - 2 is Sub.
        open(dir1()->count() - 2);
        QCOMPARE(dir1()->path(), bytes(path(u"Sub"_s)));
        QCOMPARE(m_form->currentFolder(), bytes(path(u"Sub/"_s)));
        QCOMPARE(entries(), QStringList { u"inner.wav"_s });
        // Opening a folder leaves nothing selected, though b.wav was chosen before.
        QCOMPARE(selectedRow(), -1);
        // Back up through the path to the parent, then to the root.
        const int parentRow = dir1()->count() - 2;
        QCOMPARE(dir1()->folderAt(parentRow), folderBytes());
        open(parentRow);
        QCOMPARE(m_form->currentFolder(), folderBytes() + '/');
        QCOMPARE(entries(), (QStringList { u"A.ogg"_s, u"b.wav"_s, u"c.txt"_s }));
        // Row 0 is always the root.
        open(0);
        QCOMPARE(dir1()->path(), "/"_ba);
        QCOMPARE(m_form->currentFolder(), "/"_ba);
        QVERIFY(m_prompts->messages.isEmpty());
    }

    void choosingADrive_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("a drive that can be read") << true;
        QTest::newRow("a drive that cannot be read") << false;
    }

    void choosingADrive()
    {
        QFETCH(bool, readable);
        QTemporaryDir other;
        QVERIFY(touch(other.filePath(u"there.wav"_s)));
        QVERIFY(QDir().mkdir(other.filePath(u"Folder"_s)));
        // The other folder's path with a suffix, a folder that does not exist, so choosing it
        // makes the read fail with ENOENT.
        const QByteArray gone = bytes(other.path()) + "-gone";
        const QByteArray drive = readable ? bytes(other.path()) : gone;
        // Built on the real file system with one drive given to it, which the test then finds in
        // the drive list by its bytes.
        const FakeFileSystem fileSystem(m_fileSystem, { drive });
        start(folder(), &fileSystem);
        auto* drives = control<QComboBox>(u"Drive1"_s);
        // The drive list starts on the drive that holds the test's folder.
        QCOMPARE(drives->currentData().toByteArray(), m_fileSystem.driveOf(folderBytes()));
        drives->setCurrentIndex(drives->findData(drive));
        settle();
        if (!readable) {
            verifyErrorReport(ENOENT);
            return;
        }
        QVERIFY(m_prompts->messages.isEmpty());
        QCOMPARE(dir1()->path(), drive);
        QCOMPARE(m_form->currentFolder(), drive + '/');
        QCOMPARE(entries(), QStringList { u"there.wav"_s });
        // The other folder's subfolder is the last row of the folder list.
        QCOMPARE(dir1()->item(dir1()->count() - 1)->text(), u"Folder"_s);
        // Moving the folder list back onto the first drive takes the drive list with it, without a change
        // of its own.
        Q_EMIT dir1()->openRequested(folderBytes());
        // Opening a folder by signal, as the folder list does, is expected to move the drive list
        // back without the test touching it.
        settle();
        QCOMPARE(drives->currentData().toByteArray(), m_fileSystem.driveOf(folderBytes()));
        QCOMPARE(dir1()->path(), folderBytes());
        QCOMPARE(entries(), (QStringList { u"A.ogg"_s, u"b.wav"_s, u"c.txt"_s }));
        QVERIFY(m_prompts->messages.isEmpty());
    }

    void refreshRebuildsTheList()
    {
        select(u"b.wav"_s);
        // Written after the first listing, so it shows only if Refresh reads the folder again.
        QVERIFY(touch(path(u"new.flac"_s)));
        click(u"btnRefresh"_s);
        QCOMPARE(entries(), (QStringList { u"A.ogg"_s, u"b.wav"_s, u"c.txt"_s, u"new.flac"_s }));
        // The rebuilt list has nothing selected.
        QCOMPARE(selectedRow(), -1);
    }

    void unreadableFolderEndsTheProgram_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("opening a removed folder") << u"open"_s;
        QTest::newRow("refreshing a removed folder") << u"refresh"_s;
        QTest::newRow("starting in a missing folder") << u"start"_s;
    }

    // Three ways to reach a folder that cannot be read: opening one just removed, refreshing one
    // removed after it was listed, or starting in one that does not exist.
    void unreadableFolderEndsTheProgram()
    {
        QFETCH(QString, how);
        if (how == u"open"_s) {
            QVERIFY(QDir(path(u"Sub"_s)).removeRecursively());
            Q_EMIT dir1()->openRequested(bytes(path(u"Sub"_s)));
            settle();
        } else if (how == u"refresh"_s) {
            // Moves into Sub while it still exists, so only the later refresh meets the missing
            // folder.
            dir1()->setPath(bytes(path(u"Sub"_s)));
            settle();
            QVERIFY(QDir(path(u"Sub"_s)).removeRecursively());
            click(u"btnRefresh"_s);
        } else {
            start(path(u"missing"_s));
        }
        verifyErrorReport(ENOENT);
        // Nothing runs after the report.
        click(u"btnPlay"_s);
        // The click after the report adds no second message.
        QCOMPARE(m_prompts->messages.size(), 1);
    }

    void exitEndsTheProgram()
    {
        click(u"btnExit"_s);
        // Exit ends with code 0, while an unreadable folder ends with 1.
        QCOMPARE(m_prompts->endedWith, std::optional<int>(0));
        QVERIFY(m_prompts->messages.isEmpty());
    }

    void playFailures_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("reason");
        QTest::newRow("text file") << u"c.txt"_s << u"The file is not a sound file"_s;
        // With nothing chosen, play acts on the folder itself, hence the folder message.
        QTest::newRow("nothing selected") << u""_s << u"That is a folder, not a file"_s;
        QTest::newRow("file gone since the listing") << u"b.wav"_s << u"No such file or directory"_s;
    }

    void playFailures()
    {
        QFETCH(QString, selected);
        QFETCH(QString, reason);
        if (!selected.isEmpty())
            select(selected);
        // Removed after it was listed, so the entry is still there when play fails on it.
        if (selected == u"b.wav"_s)
            QVERIFY(QFile::remove(path(selected)));
        click(u"btnPlay"_s);
        verifyWarning(u"Error opening sound file!\n"_s + reason);
        // A failed play leaves the list untouched.
        QCOMPARE(entries(), (QStringList { u"A.ogg"_s, u"b.wav"_s, u"c.txt"_s }));
    }

    void playAndStop()
    {
        playTone();
        // The stretch after the one playTone checked: the tone goes on, within 20 Hz of 440.
        const double heard = tones::frequencyOf(m_output->next());
        QVERIFY2(std::abs(heard - 440) < 20, qPrintable(QString::number(heard)));
        click(u"btnStop"_s);
        QVERIFY(silent());
        QVERIFY(m_prompts->messages.isEmpty());
    }

    void doubleClickPlays()
    {
        QVERIFY(tones::writeWav(path(u"tone.wav"_s), 440, 20));
        click(u"btnRefresh"_s);
        select(u"tone.wav"_s);
        // The chosen row's rectangle, so the double-click lands on its centre.
        const QRect item = list1()->visualRect(list1()->currentIndex());
        doubleClick(list1()->viewport(), item.center());
        QVERIFY(m_prompts->messages.isEmpty());
        QVERIFY(tones::peakOf(m_output->next()) > 1000);
    }

    void deleteSelected_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("works");
        QTest::addColumn<QStringList>("listAfter");
        QTest::addColumn<QString>("chosenAfter");
        QTest::addColumn<QString>("reason");
        const QStringList untouched { u"A.ogg"_s, u"b.wav"_s, u"c.txt"_s };
        // After a delete the row below is chosen; after the last row is deleted, the row above it.
        QTest::newRow("a file, the next one chosen")
            << u"b.wav"_s << true << QStringList { u"A.ogg"_s, u"c.txt"_s } << u"c.txt"_s << u""_s;
        QTest::newRow("the first file")
            << u"A.ogg"_s << true << QStringList { u"b.wav"_s, u"c.txt"_s } << u"b.wav"_s << u""_s;
        QTest::newRow("the last file, the one above chosen")
            << u"c.txt"_s << true << QStringList { u"A.ogg"_s, u"b.wav"_s } << u"b.wav"_s << u""_s;
        QTest::newRow("nothing selected")
            << u""_s << false << untouched << u""_s << u"That is a folder, not a file"_s;
        // Removed before the click, so the delete fails with ENOENT and the list keeps the
        // now-missing file.
        QTest::newRow("file gone since the listing")
            << u"c.txt"_s << false << untouched << u"c.txt"_s << u"No such file or directory"_s;
    }

    // The list shows a delete at once, without reading the folder; the read that follows keeps the place.
    void deleteSelected()
    {
        QFETCH(QString, selected);
        QFETCH(bool, works);
        QFETCH(QStringList, listAfter);
        QFETCH(QString, chosenAfter);
        QFETCH(QString, reason);
        if (!selected.isEmpty())
            select(selected);
        if (!works && !selected.isEmpty())
            QVERIFY(QFile::remove(path(selected)));
        // Written after the listing, so it shows only once the folder has been read again.
        QVERIFY(touch(path(u"unlisted.txt"_s)));
        // Clicked directly, without settle, so the list shown at once can be checked before any
        // read behind it.
        QTest::mouseClick(control<QPushButton>(u"btnDelete"_s), Qt::LeftButton);
        auto chosen = [&] { return selectedRow() < 0 ? QString() : entries().at(selectedRow()); };
        if (works) {
            QVERIFY(m_prompts->messages.isEmpty());
            QVERIFY(!QFileInfo::exists(path(selected)));
        } else {
            verifyWarning(u"Error deleting file!\n"_s + reason);
        }
        QCOMPARE(entries(), listAfter);
        QCOMPARE(chosen(), chosenAfter);
        // The current row follows the chosen one, so keys go on from there.
        if (selectedRow() >= 0)
            QCOMPARE(list1()->currentIndex().row(), selectedRow());
        settle();
        // Only a delete that worked reads the folder again; after a failed one the list stays as
        // it was, with the missing file still in it and no unlisted.txt.
        if (works)
            listAfter << u"unlisted.txt"_s;
        QCOMPARE(entries(), listAfter);
        QCOMPARE(chosen(), chosenAfter);
        // Neither the folder nor its subfolder is touched, even when nothing was chosen and the
        // target was the folder itself.
        QVERIFY(QFileInfo(folder()).isDir());
        QVERIFY(QFileInfo(path(u"Sub"_s)).isDir());
    }

    void renameSelected_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("listAfter");
        QTest::addColumn<QString>("chosenAfter");
        QTest::addColumn<QStringList>("filesAfter");
        const QStringList untouched = QStringList { u"A.ogg"_s, u"b.wav"_s, u"c.txt"_s };
        QTest::newRow("new name") << u"b.wav"_s << u"beep.wav"_s << u""_s
                                  << QStringList { u"A.ogg"_s, u"beep.wav"_s, u"c.txt"_s } << u"beep.wav"_s
                                  << QStringList { u"A.ogg"_s, u"beep.wav"_s, u"c.txt"_s };
        // 0.wav sorts before A.ogg, so the renamed file moves to the top and stays chosen there.
        QTest::newRow("new name, to the front")
            << u"b.wav"_s << u"0.wav"_s << u""_s << QStringList { u"0.wav"_s, u"A.ogg"_s, u"c.txt"_s }
            << u"0.wav"_s << QStringList { u"0.wav"_s };
        const QString exists = u"Error renaming file!\nA file of that name exists"_s;
        const QString notAFile = u"Error renaming file!\nThat is a folder, not a file"_s;
        QTest::newRow("onto an existing file")
            << u"b.wav"_s << u"c.txt"_s << exists << untouched << u"b.wav"_s << untouched;
        // A name with a slash is taken relative to the folder: the file moves into Sub, leaves the
        // list, and the next row is chosen.
        QTest::newRow("into a subfolder")
            << u"b.wav"_s << u"Sub/b.wav"_s << u""_s << QStringList { u"A.ogg"_s, u"c.txt"_s } << u"c.txt"_s
            << QStringList { u"A.ogg"_s, u"c.txt"_s, u"Sub/b.wav"_s };
        // A hidden name takes the file out of the list as a move into a folder does.
        QTest::newRow("to a hidden name")
            << u"b.wav"_s << u".b.wav"_s << u""_s << QStringList { u"A.ogg"_s, u"c.txt"_s } << u"c.txt"_s
            << QStringList { u".b.wav"_s };
        QTest::newRow("onto a subfolder")
            << u"b.wav"_s << u"Sub"_s << exists << untouched << u"b.wav"_s << untouched;
        QTest::newRow("into a missing folder")
            << u"b.wav"_s << u"none/b.wav"_s << u"Error renaming file!\nNo such file or directory"_s
            << untouched << u"b.wav"_s << untouched;
        QTest::newRow("nothing selected, plain name")
            << u""_s << u"x"_s << notAFile << untouched << u""_s << untouched;
        // With nothing chosen the target is the folder; the last check of the test makes sure that
        // no ../moved appears.
        QTest::newRow("nothing selected, folder moved up")
            << u""_s << u"../moved"_s << notAFile << untouched << u""_s << untouched;
    }

    // The list shows a rename at once; the folder is read again behind it whether or not it worked.
    void renameSelected()
    {
        QFETCH(QString, selected);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(QStringList, listAfter);
        QFETCH(QString, chosenAfter);
        QFETCH(QStringList, filesAfter);
        if (!selected.isEmpty())
            select(selected);
        QVERIFY(touch(path(u"unlisted.txt"_s)));
        m_prompts->answers << answer;
        // Clicked directly so the list can be checked before the read behind the rename and after
        // it.
        QTest::mouseClick(control<QPushButton>(u"btnRename"_s), Qt::LeftButton);
        QCOMPARE(m_prompts->questions.size(), 1);
        QCOMPARE(m_prompts->questions.first().prompt, u"Enter new file name:"_s);
        QCOMPARE(m_prompts->questions.first().caption, u"Rename a file"_s);
        if (message.isEmpty())
            QVERIFY(m_prompts->messages.isEmpty());
        else
            verifyWarning(message);
        auto chosen = [&] { return selectedRow() < 0 ? QString() : entries().at(selectedRow()); };
        QCOMPARE(entries(), listAfter);
        QCOMPARE(chosen(), chosenAfter);
        settle();
        listAfter << u"unlisted.txt"_s;
        // After the read, unlisted.txt joins the list in the window's order, which for these names
        // is the order of a case-blind sort.
        listAfter.sort(Qt::CaseInsensitive);
        QCOMPARE(entries(), listAfter);
        QCOMPARE(chosen(), chosenAfter);
        for (const QString& file : filesAfter)
            QVERIFY2(QFileInfo(path(file)).isFile(), qPrintable(file));
        // Still four bytes: a rename onto it never replaced it.
        QCOMPARE(QFile(path(u"c.txt"_s)).size(), 4);
        QVERIFY(QFileInfo(folder()).isDir());
        QVERIFY(!QFileInfo::exists(path(u"../moved"_s)));
    }

    void renameCancelledDoesNothing()
    {
        auto* chkDelete = control<QCheckBox>(u"chkDelete"_s);
        // With the box checked a rename would stop the sound, so sound still playing at the end
        // shows the cancelled rename did nothing.
        chkDelete->setChecked(true);
        playTone();
        select(u"b.wav"_s);
        QVERIFY(touch(path(u"unlisted.txt"_s)));
        click(u"btnRename"_s); // no answers queued: the box gives an empty text, as on Cancel
        QCOMPARE(m_prompts->questions.size(), 1);
        QVERIFY(m_prompts->messages.isEmpty());
        QCOMPARE(selectedRow(), static_cast<int>(entries().indexOf(u"b.wav"_s)));
        // No read followed, as the file written after the listing is still not shown.
        QVERIFY(!entries().contains(u"unlisted.txt"_s));
        QVERIFY(!silent());
    }

    void chkDeleteStopsTheSound_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("checked");
        QTest::newRow("delete, checked") << u"btnDelete"_s << true;
        QTest::newRow("delete, clear") << u"btnDelete"_s << false;
        QTest::newRow("rename, checked") << u"btnRename"_s << true;
        QTest::newRow("rename, clear") << u"btnRename"_s << false;
    }

    void chkDeleteStopsTheSound()
    {
        QFETCH(QString, command);
        QFETCH(bool, checked);
        control<QCheckBox>(u"chkDelete"_s)->setChecked(checked);
        playTone();
        select(u"c.txt"_s);
        // The answer is used only when the command is Rename; either way c.txt is gone afterwards.
        m_prompts->answers << u"renamed.txt"_s;
        click(command);
        QVERIFY(m_prompts->messages.isEmpty());
        QVERIFY(!QFileInfo::exists(path(u"c.txt"_s)));
        // The sound stops exactly when the box is checked.
        QCOMPARE(silent(), checked);
    }

    void keysOfTheFileList_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        const QList<std::pair<const char*, Qt::KeyboardModifiers>> held { { "alone", Qt::NoModifier },
            { "with Shift", Qt::ShiftModifier }, { "with Ctrl", Qt::ControlModifier },
            { "with Shift and Ctrl", Qt::ShiftModifier | Qt::ControlModifier } };
        const QList<std::pair<const char*, int>> keys { { "Delete", Qt::Key_Delete },
            { "Space", Qt::Key_Space }, { "Esc", Qt::Key_Escape }, { "Enter", Qt::Key_Return },
            { "keypad Enter", Qt::Key_Enter } };
        // Five keys, each alone and with three sets of modifiers: twenty rows, none of which
        // should change what the key does.
        for (const auto& [keyName, key] : keys) {
            for (const auto& [heldName, modifiers] : held)
                QTest::addRow("%s %s", keyName, heldName) << key << modifiers;
        }
    }

    void keysOfTheFileList()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        // Escape stops sound, so a tone has to be playing first; playTone also adds tone.wav to
        // the list.
        if (key == Qt::Key_Escape)
            playTone();
        select(u"c.txt"_s);
        // Delete deletes, Space opens the rename box, Escape stops, and either Enter plays.
        QTest::keyClick(list1(), static_cast<Qt::Key>(key), modifiers);
        switch (key) {
        case Qt::Key_Delete:
            QVERIFY(!QFileInfo::exists(path(u"c.txt"_s)));
            QCOMPARE(entries(), (QStringList { u"A.ogg"_s, u"b.wav"_s }));
            break;
        case Qt::Key_Space:
            QCOMPARE(m_prompts->questions.size(), 1);
            break;
        case Qt::Key_Escape:
            QVERIFY(silent());
            break;
        default:
            // Enter plays c.txt, which is not a sound, so the play warning shows.
            verifyWarning(u"Error opening sound file!\nThe file is not a sound file"_s);
            break;
        }
        if (key != Qt::Key_Space)
            QVERIFY(m_prompts->questions.isEmpty());
        if (key != Qt::Key_Delete)
            QVERIFY(QFileInfo::exists(path(u"c.txt"_s)));
    }

    void chosenEntryStaysChosen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click below the entries") << u"click below"_s;
        QTest::newRow("double-click below the entries") << u"double-click below"_s;
        QTest::newRow("Ctrl-click on the chosen entry") << u"ctrl-click"_s;
        QTest::newRow("Ctrl+Space on the chosen entry") << u"ctrl-space"_s;
    }

    void chosenEntryStaysChosen()
    {
        QFETCH(QString, how);
        QVERIFY(tones::writeWav(path(u"tone.wav"_s), 440, 20));
        click(u"btnRefresh"_s);
        select(u"tone.wav"_s);
        const int chosen = selectedRow();
        // Ten pixels above the viewport's bottom, below the few entries of this folder; the next
        // check confirms no row is there.
        const QPoint below(20, list1()->viewport()->height() - 10);
        QVERIFY(!list1()->indexAt(below).isValid());
        const QPoint onChosen = list1()->visualRect(list1()->currentIndex()).center();
        if (how == u"click below"_s)
            QTest::mouseClick(list1()->viewport(), Qt::LeftButton, {}, below);
        else if (how == u"double-click below"_s)
            doubleClick(list1()->viewport(), below);
        else if (how == u"ctrl-click"_s)
            QTest::mouseClick(list1()->viewport(), Qt::LeftButton, Qt::ControlModifier, onChosen);
        else
            QTest::keyClick(list1(), Qt::Key_Space, Qt::ControlModifier); // the rename box is cancelled
        // None of these actions may clear or change the chosen row.
        QCOMPARE(selectedRow(), chosen);
        // Play still plays the chosen file.
        click(u"btnPlay"_s);
        QVERIFY(m_prompts->messages.isEmpty());
        QVERIFY(tones::peakOf(m_output->next()) > 1000);
    }

    void keyGoesOnToTheList()
    {
        // The file list selects its current entry on Space after the rename box is cancelled.
        const QModelIndex second = list1()->model()->index(1, 0);
        // Makes row 1 current without selecting it, so nothing is selected yet.
        list1()->selectionModel()->setCurrentIndex(second, QItemSelectionModel::NoUpdate);
        QCOMPARE(selectedRow(), -1);
        QTest::keyClick(list1(), Qt::Key_Space);
        QCOMPARE(m_prompts->questions.size(), 1);
        // Space opened the rename box, which was cancelled, and the list went on to select its
        // current row.
        QCOMPARE(selectedRow(), 1);
        // Moving down the list still works as ever.
        QTest::keyClick(list1(), Qt::Key_Down);
        QCOMPARE(selectedRow(), 2);
    }

    void namesAsBytes_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("decoy");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("command");
        struct Case {
            const char* name;
            QByteArray folder; // where the window starts, below the test's folder; empty for that folder
            QByteArray target;
            QByteArray decoy; // a file beside it that must stay as it is
            QString shown;
        };
        // Each target has a decoy beside it, a different byte name shown the same or nearly so;
        // the test acts by bytes and checks that only the target changed.
        const QList<Case> cases {
            { "not UTF-8, beside the name it decodes to by default", {}, "\xff\xfe.wav",
                "\xef\xbf\xbd\xef\xbf\xbd.wav", u"\ufffd\\xFF\\xFE.wav"_s },
            { "Latin-1, beside its UTF-8 spelling", {}, "caf\xe9.wav", "caf\xc3\xa9.wav",
                u"caf\ufffd\\xE9.wav"_s },
            { "Windows-1251, beside its UTF-8 spelling", {}, "\xcf\xf0\xe8\xe2\xe5\xf2.wav",
                "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.wav",
                u"\ufffd\\xCF\\xF0\\xE8\\xE2\\xE5\\xF2.wav"_s },
            { "a pair shown alike, the one that is not UTF-8", {}, "\xff\xfe.wav",
                "\xef\xbf\xbd\\xFF\\xFE.wav", u"\ufffd\\xFF\\xFE.wav"_s },
            { "a pair shown alike, the UTF-8 one", {}, "\xef\xbf\xbd\\xFF\\xFE.wav", "\xff\xfe.wav",
                u"\ufffd\\xFF\\xFE.wav"_s },
            { "in a folder whose name is not UTF-8", "\xff-sounds", "tone.wav", "other.wav", u"tone.wav"_s },
            { "Latin-1 in a Windows-1251 folder", "\xcf\xe0\xef\xea\xe0", "caf\xe9.wav", "caf\xc3\xa9.wav",
                u"caf\ufffd\\xE9.wav"_s },
        };
        // Seven cases, each run with play, rename and delete: twenty-one rows.
        for (const Case& c : cases) {
            for (const char* command : { "play", "rename", "delete" })
                QTest::addRow("%s: %s", command, c.name)
                    << c.folder << c.target << c.decoy << c.shown << QString::fromLatin1(command);
        }
    }

    // Through the real file system and sound: the entry acts on its own file, never on one that looks
    // like it.
    void namesAsBytes()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, decoy);
        QFETCH(QString, shown);
        QFETCH(QString, command);
        // Cases with a folder of their own work one level down, in a folder whose name is given as
        // bytes.
        const QByteArray place = folder.isEmpty() ? folderBytes() : folderBytes() + '/' + folder;
        if (!folder.isEmpty())
            QVERIFY(files::makeFolder(place));
        // The target and decoy differ in tone, 440 Hz against 1000 Hz, so the sound heard shows
        // which file was played.
        const QByteArray targetSound = tones::wav(440, 20);
        const QByteArray decoySound = tones::wav(1000, 20);
        QVERIFY(files::write(place + '/' + target, targetSound));
        QVERIFY(files::write(place + '/' + decoy, decoySound));
        // Restarted in that folder, so the first listing already holds both files.
        start(place);
        QVERIFY(m_prompts->messages.isEmpty());
        QCOMPARE(dir1()->path(), place);
        QCOMPARE(m_form->currentFolder(), place + '/');
        QVERIFY(rowOf(decoy) >= 0);
        selectBytes(target);
        // The chosen row shows the expected text, while the row itself was found by bytes.
        QCOMPARE(list1()->currentIndex().data().toString(), shown);
        if (command == u"play"_s) {
            click(u"btnPlay"_s);
            QVERIFY(m_prompts->messages.isEmpty());
            verifyNear(heard(), 440);
        } else if (command == u"rename"_s) {
            // The answer is typed text; the file that results must carry its UTF-8 bytes, whatever
            // the bytes of the name it replaced.
            m_prompts->answers << u"renamed \u00e9.wav"_s;
            click(u"btnRename"_s);
            QVERIFY(m_prompts->messages.isEmpty());
            QVERIFY(!files::exists(place + '/' + target));
            QCOMPARE(files::read(place + "/renamed \xc3\xa9.wav"), targetSound);
            QVERIFY(entries().contains(u"renamed \u00e9.wav"_s));
        } else {
            click(u"btnDelete"_s);
            QVERIFY(m_prompts->messages.isEmpty());
            QVERIFY(!files::exists(place + '/' + target));
            QCOMPARE(rowOf(target), -1);
        }
        // Whatever the command, the decoy keeps its sound and its row.
        QCOMPARE(files::read(place + '/' + decoy), decoySound);
        QVERIFY(rowOf(decoy) >= 0);
    }

    // What a drag out of the list carries: the file's address with the name's own bytes.
    void dragOutHandsOnTheFileAddress_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << "tone.wav"_ba
                               << "tone.wav"_ba;
        // A space becomes %20 and the percent sign %25.
        QTest::newRow("space and percent") << "a b%.wav"_ba
                                           << "a%20b%25.wav"_ba;
        // Bytes that are not UTF-8 are percent-encoded as they stand, byte by byte.
        QTest::newRow("not UTF-8") << "\xff\xfe.wav"_ba
                                   << "%FF%FE.wav"_ba;
    }

    void dragOutHandsOnTheFileAddress()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, encoded);
        QVERIFY(files::write(folderBytes() + '/' + name, tones::wav(440, 20)));
        click(u"btnRefresh"_s);
        // Waits until the new name is listed.
        QTRY_VERIFY(rowOf(name) >= 0);
        selectBytes(name);
        QVERIFY(list1()->dragEnabled());
        QVERIFY(list1()->model()->flags(list1()->currentIndex()).testFlag(Qt::ItemIsDragEnabled));
        QVERIFY(list1()->model()->supportedDragActions().testFlag(Qt::CopyAction));
        QCOMPARE(list1()->model()->mimeTypes(), QStringList { u"text/uri-list"_s });
        std::unique_ptr<QMimeData> data(
            list1()->model()->mimeData(list1()->selectionModel()->selectedIndexes()));
        QVERIFY(data);
        // The folder path is percent-encoded with its slashes kept, then joined to the encoded
        // name.
        const QByteArray uri = "file://" + folderBytes().toPercentEncoding("/") + '/' + encoded;
        // The uri list carries one line, ended by CR LF.
        QCOMPARE(data->data(u"text/uri-list"_s), uri + "\r\n");
        QCOMPARE(data->urls().size(), 1);
        QCOMPARE(data->urls().first().toEncoded(), uri);
    }

    void openingAFolderWhoseNameIsNotUtf8_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("double-click") << u"double-click"_s;
        QTest::newRow("Enter") << u"Enter"_s;
    }

    void openingAFolderWhoseNameIsNotUtf8()
    {
        QFETCH(QString, how);
        const QByteArray inside = folderBytes() + "/caf\xe9";
        QVERIFY(files::makeFolder(inside));
        QVERIFY(files::write(inside + "/\xff.wav", tones::wav(440, 20)));
        QVERIFY(files::makeFolder(inside + "/\xcf\xe0"));
        // Restarted so the new folder is in the first listing of the folder list.
        start(folder());
        QListWidgetItem* item = nullptr;
        // The row is found by the bytes it stands for, not by its text.
        for (int row = 0; row < dir1()->count(); ++row) {
            if (dir1()->folderAt(row) == inside)
                item = dir1()->item(row);
        }
        QVERIFY(item);
        // Shown as the file lists show a name that is not UTF-8.
        QCOMPARE(item->text(), u"caf\ufffd\\xE9"_s);
        dir1()->setCurrentItem(item);
        if (how == u"Enter"_s)
            QTest::keyClick(dir1(), Qt::Key_Return);
        else
            doubleClick(dir1()->viewport(), dir1()->visualItemRect(item).center());
        settle();
        QVERIFY(m_prompts->messages.isEmpty());
        QCOMPARE(dir1()->path(), inside);
        QCOMPARE(m_form->currentFolder(), inside + '/');
        // The file inside is listed in its shown form, and the play below finds it by its bytes.
        QCOMPARE(entries(), QStringList { u"\ufffd\\xFF.wav"_s });
        // The path down shows the folder as the lists do, and its subfolder stands for its own bytes.
        QCOMPARE(dir1()->item(dir1()->count() - 2)->text(), u"caf\ufffd\\xE9"_s);
        QCOMPARE(dir1()->item(dir1()->count() - 1)->text(), u"\ufffd\\xCF\\xE0"_s);
        QCOMPARE(dir1()->folderAt(dir1()->count() - 1), inside + "/\xcf\xe0");
        selectBytes("\xff.wav");
        click(u"btnPlay"_s);
        QVERIFY(m_prompts->messages.isEmpty());
        verifyNear(heard(), 440);
    }

    void driveWhoseNameIsNotUtf8()
    {
        // A drive below the test folder, whose name is given as bytes that are not UTF-8.
        const QByteArray drive = folderBytes() + "/\xff\xfe-drive";
        QVERIFY(files::makeFolder(drive));
        QVERIFY(files::write(drive + "/there.wav", "data"));
        const FakeFileSystem fileSystem(m_fileSystem, { drive });
        start(folder(), &fileSystem);
        auto* drives = control<QComboBox>(u"Drive1"_s);
        const int index = drives->findData(drive);
        QVERIFY(index >= 0);
        // The drive list shows the name in the lists' form at the end of its text.
        QVERIFY(drives->itemText(index).endsWith(u"/\ufffd\\xFF\\xFE-drive"_s));
        drives->setCurrentIndex(index);
        settle();
        QVERIFY(m_prompts->messages.isEmpty());
        QCOMPARE(dir1()->path(), drive);
        QCOMPARE(entries(), QStringList { u"there.wav"_s });
        // Back on the first drive, the drive list follows the folder by bytes.
        Q_EMIT dir1()->openRequested(folderBytes());
        settle();
        QCOMPARE(drives->currentData().toByteArray(), m_fileSystem.driveOf(folderBytes()));
        Q_EMIT dir1()->openRequested(drive);
        settle();
        // Opening the drive again chooses its entry, matched by bytes.
        QCOMPARE(drives->currentIndex(), index);
    }

    void renameAnswerIsUtf8AfterTheFolderBytes()
    {
        // A folder whose name is not UTF-8, so its bytes cannot be the encoding chosen for the new
        // name.
        const QByteArray place = folderBytes() + "/\xe9t\xe9";
        QVERIFY(files::makeFolder(place));
        QVERIFY(files::write(place + "/a.wav", "A"));
        start(place);
        selectBytes("a.wav");
        m_prompts->answers << u"\u041f\u0440\u0438 \U0001F514.wav"_s;
        click(u"btnRename"_s);
        QVERIFY(m_prompts->messages.isEmpty());
        // The folder's only file now carries the answer's UTF-8 bytes.
        QCOMPARE(
            files::entries(place), QList<QByteArray> { "\xd0\x9f\xd1\x80\xd0\xb8 \xf0\x9f\x94\x94.wav" });
    }

    void arrowKeysChooseTheRowTheyLandOn_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("chosen");
        using K = QList<int>;
        // With a single row, every key lands on row 0.
        QTest::newRow("one row, Down") << 1 << K { Qt::Key_Down } << 0;
        QTest::newRow("one row, Up") << 1 << K { Qt::Key_Up } << 0;
        QTest::newRow("one row, Home") << 1 << K { Qt::Key_Home } << 0;
        QTest::newRow("one row, End") << 1 << K { Qt::Key_End } << 0;
        QTest::newRow("one row, Down twice") << 1 << K { Qt::Key_Down, Qt::Key_Down } << 0;
        // With nothing chosen, the first Down, Up or Home chooses the first row.
        QTest::newRow("first Down chooses the first row") << 3 << K { Qt::Key_Down } << 0;
        QTest::newRow("first Up chooses the first row") << 3 << K { Qt::Key_Up } << 0;
        QTest::newRow("Down twice") << 3 << K { Qt::Key_Down, Qt::Key_Down } << 1;
        // Down past the last row stays on the last.
        QTest::newRow("Down past the end")
            << 3 << K { Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down } << 2;
        QTest::newRow("Up on the first row keeps it") << 3 << K { Qt::Key_Down, Qt::Key_Up } << 0;
        QTest::newRow("End") << 3 << K { Qt::Key_End } << 2;
        QTest::newRow("End, then Home") << 3 << K { Qt::Key_End, Qt::Key_Home } << 0;
        QTest::newRow("End, then Up") << 3 << K { Qt::Key_End, Qt::Key_Up } << 1;
        // The list is one column, so Right and Left step down and up a row.
        QTest::newRow("Right moves down the one column") << 3 << K { Qt::Key_Down, Qt::Key_Right } << 1;
        QTest::newRow("Left moves up the one column") << 3 << K { Qt::Key_End, Qt::Key_Left } << 1;
    }

    // Then Enter plays the chosen row's file.
    void arrowKeysChooseTheRowTheyLandOn()
    {
        QFETCH(int, files);
        QFETCH(QList<int>, keys);
        QFETCH(int, chosen);
        // A folder of its own with 0.wav, 1.wav and 2.wav, which sort in that order, so row i
        // plays frequencies[i].
        const QString place = path(u"keys"_s);
        QVERIFY(QDir().mkdir(place));
        const QList<double> frequencies { 440, 660, 880 };
        for (int i = 0; i < files; ++i)
            QVERIFY(tones::writeWav(place + u"/%1.wav"_s.arg(i), frequencies[i], 20));
        start(place);
        focusOn(list1());
        // Nothing is chosen when the window starts.
        QCOMPARE(selectedRow(), -1);
        for (const int key : keys)
            QTest::keyClick(list1(), static_cast<Qt::Key>(key));
        QCOMPARE(selectedRow(), chosen);
        // The current row is the chosen one.
        QCOMPARE(list1()->currentIndex().row(), chosen);
        QTest::keyClick(list1(), Qt::Key_Return);
        QVERIFY(m_prompts->messages.isEmpty());
        verifyNear(heard(), frequencies[chosen]);
    }

    // With the box checked, the row that keys or a click choose plays, the last one chosen and not one
    // passed on the way; with it clear, choosing plays nothing.
    void playOnSelect_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("clicked"); // the row clicked after the keys; -1 for none
        QTest::addColumn<double>("frequency"); // 0 for silence
        // The first Down chooses row 0 and the second row 1, which plays at 660 Hz.
        QTest::newRow("keys, checked") << true << QList<int> { Qt::Key_Down, Qt::Key_Down } << -1 << 660.0;
        // End lands on row 2 at 880 Hz; the 440 Hz row passed on the way must not be what is
        // heard.
        QTest::newRow("End, checked") << true << QList<int> { Qt::Key_Down, Qt::Key_End } << -1 << 880.0;
        QTest::newRow("click, checked") << true << QList<int> {} << 2 << 880.0;
        // Down chooses row 0, then the click chooses row 1, which plays.
        QTest::newRow("keys then click, checked") << true << QList<int> { Qt::Key_Down } << 1 << 660.0;
        QTest::newRow("keys, clear") << false << QList<int> { Qt::Key_Down, Qt::Key_Down } << -1 << 0.0;
        QTest::newRow("click, clear") << false << QList<int> {} << 2 << 0.0;
    }

    void playOnSelect()
    {
        QFETCH(bool, checked);
        QFETCH(QList<int>, keys);
        QFETCH(int, clicked);
        QFETCH(double, frequency);
        const QString place = path(u"keys"_s);
        QVERIFY(QDir().mkdir(place));
        const QList<double> frequencies { 440, 660, 880 };
        for (int i = 0; i < 3; ++i)
            QVERIFY(tones::writeWav(place + u"/%1.wav"_s.arg(i), frequencies[i], 20));
        start(place);
        // Set after start, so the first listing chooses nothing and plays nothing.
        control<QCheckBox>(u"chkPlayOnSelect"_s)->setChecked(checked);
        focusOn(list1());
        for (const int key : keys)
            QTest::keyClick(list1(), static_cast<Qt::Key>(key));
        if (clicked >= 0) {
            const QRect item = list1()->visualRect(list1()->model()->index(clicked, 0));
            QTest::mouseClick(list1()->viewport(), Qt::LeftButton, {}, item.center());
            QCOMPARE(selectedRow(), clicked);
        }
        QVERIFY(m_prompts->messages.isEmpty());
        if (frequency == 0)
            QVERIFY(silent());
        else
            verifyNear(heard(), frequency);
    }

    void playOnSelectWarnsAsPlay()
    {
        // Eleven bytes of text under a .wav name, so it passes the filter by name but not the
        // play.
        QVERIFY(touch(path(u"notes.wav"_s), "not a sound"));
        click(u"btnRefresh"_s);
        control<QCheckBox>(u"chkPlayOnSelect"_s)->setChecked(true);
        select(u"notes.wav"_s);
        verifyWarning(u"Error opening sound file!\nThe file is not a sound file"_s);
    }

    // A folder read behind the window: its first names listed while the rest is still to come, keys and
    // commands working on what is listed, and a delete shown at once without losing the place.
    // A list that fills while nobody has moved or chosen in it shows its first rows when it is whole,
    // not the first rows of the part shown before.
    void aFillingListStaysAtItsStart()
    {
        // Equal to the reader's first batch; the folder holds 500 names more, so the listing halts
        // with them still to come.
        constexpr int Batch = 8192; // the names the reader sorts and shows first
        const QByteArray place = folderBytes() + "/filling";
        QVERIFY(files::makeFolder(place));
        // Zero-padded to six digits, so byte order and the window's order agree: s000000.wav up to
        // s008691.wav.
        for (int i = 0; i < Batch + 500; ++i)
            QVERIFY(files::write(
                place + QByteArray::number(i).rightJustified(6, '0').prepend("/s") + ".wav", {}));
        const ReversedFileSystem reversed(m_fileSystem);
        // The gated system sits on the reversed one, so the names of the first batch are the last
        // 8192 by bytes.
        const GatedFileSystem gated(reversed, Batch + 1);
        // Not waiting for the list, as it stays incomplete until the gate opens.
        start(place, &gated, false);
        QVERIFY(gated.reached.tryAcquire(1, 20000));
        QTRY_COMPARE(list1()->model()->rowCount(), Batch);
        // The first batch runs from s008691.wav down to s000500.wav, so sorted it shows
        // s000500.wav at the top.
        QCOMPARE(list1()->indexAt(QPoint(0, 0)).data().toString(), u"s000500.wav"_s);
        gated.gate.release();
        settle();
        QCOMPARE(list1()->model()->rowCount(), Batch + 500);
        // Once the list is whole, the top shows its true first row, s000000.wav, since nothing was
        // moved or chosen.
        QCOMPARE(list1()->indexAt(QPoint(0, 0)).data().toString(), u"s000000.wav"_s);
        QCOMPARE(selectedRow(), -1);
    }

    void aBigFolderFillsBehindTheWindow()
    {
        constexpr int Batch = 8192; // the names the reader sorts and shows first
        // 10,192 files, 2,000 more than the first batch.
        constexpr int Files = Batch + 2000;
        const QByteArray place = folderBytes() + "/many";
        QVERIFY(files::makeFolder(place));
        // A subfolder, which the folder list must show once the read is done.
        QVERIFY(files::makeFolder(place + "/Inner"));
        for (int i = 0; i < Files; ++i)
            QVERIFY(files::write(
                place + QByteArray::number(i).rightJustified(6, '0').prepend("/f") + ".wav", {}));
        const GatedFileSystem gated(m_fileSystem, Batch + 1);
        start(place, &gated, false);
        QVERIFY(gated.reached.tryAcquire(1, 20000));
        QTRY_COMPARE(list1()->model()->rowCount(), Batch);
        // Still reading while the first batch is shown.
        QVERIFY(m_form->reading());
        QStringList listed = entries();
        QVERIFY(std::is_sorted(listed.begin(), listed.end()));
        focusOn(list1());
        QTest::keyClick(list1(), Qt::Key_End);
        // End goes to the last row shown so far, 8191.
        QCOMPARE(selectedRow(), Batch - 1);
        // Chooses row 4096, the middle of what is shown.
        select(listed.at(Batch / 2));
        const QString gone = listed.at(Batch / 2);
        const QString chosenAfter = listed.at(Batch / 2 + 1);
        QTest::keyClick(list1(), Qt::Key_Delete);
        QVERIFY(m_prompts->messages.isEmpty());
        QVERIFY(!files::exists(place + '/' + gone.toUtf8()));
        // The delete shows at once, 8191 rows, without waiting for any read.
        QCOMPARE(list1()->model()->rowCount(), Batch - 1);
        QCOMPARE(list1()->currentIndex().data().toString(), chosenAfter);
        gated.gate.release();
        settle();
        // The halted read is dropped for the one the delete started, which shows every file.
        QCOMPARE(list1()->model()->rowCount(), Files - 1);
        // Two listings: the halted one, and the one the delete started.
        QCOMPARE(gated.listings.load(), 2);
        listed = entries();
        QVERIFY(!listed.contains(gone));
        QCOMPARE(list1()->currentIndex().data().toString(), chosenAfter);
        QCOMPARE(selectedRow(), listed.indexOf(chosenAfter));
        // The chosen row is still in view after the list has grown.
        QVERIFY(list1()->visualRect(list1()->currentIndex()).intersects(list1()->viewport()->rect()));
        QTest::keyClick(list1(), Qt::Key_Down);
        QCOMPARE(selectedRow(), listed.indexOf(chosenAfter) + 1);
        // The subfolder appears last in the folder list.
        QCOMPARE(dir1()->item(dir1()->count() - 1)->text(), u"Inner"_s);
    }

    // The selected sound's facts and waveform: at the window's first size in the free space of the
    // right-hand column, the facts on the row's tooltip; in the space an enlarged window gains, with the
    // facts in the strip. The playing sound's place follows while it plays; a refresh empties the strip.
    void soundStrip_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("factsInStrip");
        // At the first size the strip is a small box below the check boxes and the facts go to the
        // tooltip.
        QTest::newRow("first size") << QSize(377, 386) << QRect(248, 356, 113, 19) << false;
        QTest::newRow("taller") << QSize(377, 500) << QRect(8, 380, 361, 112) << true;
        QTest::newRow("wider") << QSize(600, 386) << QRect(377, 72, 215, 303) << true;
    }

    void soundStrip()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, geometry);
        QFETCH(bool, factsInStrip);
        QVERIFY(tones::writeWav(path(u"tone.wav"_s), 440, 20));
        QVERIFY(touch(path(u"notes.txt"_s)));
        click(u"btnRefresh"_s);
        m_form->resize(size);
        QTRY_COMPARE(m_form->size(), size);
        auto* strip = control<SoundStrip>(u"Sound"_s);
        QVERIFY(strip);
        QCOMPARE(strip->geometry(), geometry);
        QCOMPARE(strip->showsFacts(), factsInStrip);

        select(u"tone.wav"_s);
        // The peaks are waited for, as they may come after the selection.
        QTRY_COMPARE(strip->peaksDrawn(), SoundReader::PeakCount);
        // 20 seconds of a 16-bit stereo WAV at 44,100 Hz, as tones::writeWav writes it.
        QCOMPARE(strip->factsLine(), u"0:20.00 \u00b7 WAV, 16-bit \u00b7 44,100 Hz \u00b7 stereo"_s);
        const QRect row = list1()->visualRect(list1()->currentIndex());
        // A tooltip event on the chosen row, as a hover would send it.
        QHelpEvent help(QEvent::ToolTip, row.center(), list1()->viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(list1()->viewport(), &help);
        // The tooltip shows only when the strip does not show the facts itself.
        QCOMPARE(QToolTip::isVisible(), !factsInStrip);
        if (!factsInStrip)
            QCOMPARE(QToolTip::text(), strip->factsLine());
        QToolTip::hideText();

        // -1 while nothing plays.
        QCOMPARE(strip->position(), -1.0);
        click(u"btnPlay"_s);
        // While playing, the place rises above 0.2.
        QTRY_VERIFY(strip->position() > 0.2);
        click(u"btnStop"_s);
        // Stop puts it back to -1 at once.
        QCOMPARE(strip->position(), -1.0);

        // Another row is read anew; a rebuilt list has nothing selected, and the strip nothing to show.
        select(u"notes.txt"_s);
        // A file that is no sound leaves the strip empty.
        QCOMPARE(strip->factsLine(), QString());
        QCOMPARE(strip->peaksDrawn(), 0);
        select(u"tone.wav"_s);
        QTRY_COMPARE(strip->peaksDrawn(), SoundReader::PeakCount);
        // A refresh rebuilds the list with nothing chosen, so the strip empties.
        click(u"btnRefresh"_s);
        QCOMPARE(strip->factsLine(), QString());
        QCOMPARE(strip->peaksDrawn(), 0);
    }

    void aRebuiltListStartsOverAtTheFirstRow()
    {
        focusOn(list1());
        // End chooses the last of three rows.
        QTest::keyClick(list1(), Qt::Key_End);
        QCOMPARE(selectedRow(), 2);
        click(u"btnRefresh"_s);
        QCOMPARE(selectedRow(), -1);
        // After a rebuild, Down chooses the first row instead of going on from row 2.
        QTest::keyClick(list1(), Qt::Key_Down);
        QCOMPARE(selectedRow(), 0);
    }

    void enterClicksTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Six buttons, each with the main and the keypad Enter: twelve rows.
        for (const char* button :
            { "btnPlay", "btnStop", "btnRename", "btnDelete", "btnRefresh", "btnExit" }) {
            QTest::addRow("%s, Enter", button) << QString::fromLatin1(button) << int(Qt::Key_Return);
            QTest::addRow("%s, keypad Enter", button) << QString::fromLatin1(button) << int(Qt::Key_Enter);
        }
    }

    void enterClicksTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        // Stop needs a sound playing, and playTone also writes and lists tone.wav.
        if (button == u"btnStop"_s)
            playTone();
        // Written again after playTone, so every case starts with the tone listed and chosen.
        QVERIFY(tones::writeWav(path(u"tone.wav"_s), 440, 20));
        click(u"btnRefresh"_s);
        select(u"tone.wav"_s);
        // Written after the listing, so it shows only if the Refresh case reads the folder again.
        QVERIFY(touch(path(u"unlisted.txt"_s)));
        // Used only by Rename; the other buttons ask no question.
        m_prompts->answers << u"renamed.wav"_s;
        focusOn(control<QPushButton>(button));
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
        // Waits for any read the button started.
        settle();
        if (button == u"btnPlay"_s) {
            QVERIFY(m_prompts->messages.isEmpty());
            verifyNear(heard(), 440);
        } else if (button == u"btnStop"_s) {
            QVERIFY(silent());
        } else if (button == u"btnRename"_s) {
            QCOMPARE(m_prompts->questions.size(), 1);
            QVERIFY(QFileInfo::exists(path(u"renamed.wav"_s)));
        } else if (button == u"btnDelete"_s) {
            QVERIFY(!QFileInfo::exists(path(u"tone.wav"_s)));
        } else if (button == u"btnRefresh"_s) {
            QVERIFY(entries().contains(u"unlisted.txt"_s));
        } else {
            // Exit ends the program with code 0.
            QCOMPARE(m_prompts->endedWith, std::optional<int>(0));
        }
        if (button != u"btnRename"_s)
            QVERIFY(m_prompts->questions.isEmpty());
    }

    void doubleClickAnywherePlaysTheChosenEntry_data()
    {
        QTest::addColumn<bool>("onTheEntry");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("on the entry") << true << true;
        QTest::newRow("on the blank part, an entry chosen") << false << true;
        QTest::newRow("on the blank part, nothing chosen") << false << false;
    }

    void doubleClickAnywherePlaysTheChosenEntry()
    {
        QFETCH(bool, onTheEntry);
        QFETCH(bool, chosen);
        QVERIFY(tones::writeWav(path(u"tone.wav"_s), 440, 20));
        click(u"btnRefresh"_s);
        // The row is taken before any selection, so it serves both the entry and the blank-part
        // cases.
        const QModelIndex entry
            = list1()->model()->index(static_cast<int>(entries().indexOf(u"tone.wav"_s)), 0);
        if (chosen)
            select(u"tone.wav"_s);
        // Ten pixels above the viewport's bottom, below the entries; the next check confirms no
        // row is there.
        const QPoint below(20, list1()->viewport()->height() - 10);
        QVERIFY(!list1()->indexAt(below).isValid());
        doubleClick(list1()->viewport(), onTheEntry ? list1()->visualRect(entry).center() : below);
        if (chosen) {
            QVERIFY(m_prompts->messages.isEmpty());
            verifyNear(heard(), 440);
        } else {
            // Nothing chosen: the folder itself goes to the sound service, which cannot play it.
            verifyWarning(u"Error opening sound file!\nThat is a folder, not a file"_s);
        }
    }
};

// A full QApplication, as the window and its widgets need one.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
