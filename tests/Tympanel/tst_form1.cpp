#include "FolderList.h"
#include "Form1.h"
#include "fakes/ExtraDrivesFileSystem.h"
#include "fakes/FakeDialogs.h"
#include "support/Tones.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "support/Strings.h"

#include <cerrno>

// The window with the real file system, file commands and sound (SDL's disk audio driver); only the boxes
// are answered by the test.
class TestForm1 : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_outputs; // the sound written by the disk audio driver, one file per test
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FileSystem> m_fileSystem = createFileSystem();
    std::unique_ptr<FileCommands> m_fileCommands = createFileCommands();
    std::unique_ptr<SoundService> m_sound;
    std::unique_ptr<tones::DiskOutput> m_output;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<Form1> m_form;
    int m_run = 0;

    QString folder() const { return m_dir->path(); }
    QString path(const QString& name) const { return m_dir->filePath(name); }

    static bool touch(const QString& path, const QByteArray& contents = "data")
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    }

    void start(const QString& workingFolder, const FileSystem* fileSystem = nullptr)
    {
        m_form.reset();
        m_form = std::make_unique<Form1>(Form1::Services { fileSystem ? *fileSystem : *m_fileSystem,
                                             *m_fileCommands, *m_sound, *m_dialogs },
            workingFolder);
        m_form->load();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    template <typename T> T* control(const char* name) const
    {
        return m_form->findChild<T*>(QString::fromLatin1(name));
    }
    QListView* list1() const { return control<QListView>("List1"); }
    FolderList* dir1() const { return control<FolderList>("Dir1"); }

    QStringList entries() const
    {
        QStringList names;
        for (int row = 0; row < list1()->model()->rowCount(); ++row)
            names << list1()->model()->index(row, 0).data().toString();
        return names;
    }

    int selectedRow() const
    {
        const QModelIndexList rows = list1()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }

    void select(const QString& name)
    {
        const auto row = entries().indexOf(name);
        QVERIFY2(row >= 0, qPrintable(name));
        list1()->setCurrentIndex(list1()->model()->index(static_cast<int>(row), 0));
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

    void click(const char* button) { QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton); }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const FakeDialogs::Message& message : m_dialogs->messages)
            texts << message.text;
        return texts;
    }

    void verifyWarning(const QString& text)
    {
        QCOMPARE(m_dialogs->messages.size(), 1);
        QCOMPARE(m_dialogs->messages.first().text, text);
        QCOMPARE(m_dialogs->messages.first().caption, QStringLiteral("Tympanel"));
        QCOMPARE(m_dialogs->messages.first().icon, Dialogs::Icon::Warning);
        QVERIFY(!m_dialogs->endedWith);
    }

    void verifyErrorReport(int number)
    {
        QCOMPARE(m_dialogs->messages.size(), 1);
        const FakeDialogs::Message& report = m_dialogs->messages.first();
        QVERIFY2(report.text.startsWith(QStringLiteral("Error %1: ").arg(number)), qPrintable(report.text));
        QCOMPARE(report.caption, QStringLiteral("Tympanel"));
        QCOMPARE(report.icon, Dialogs::Icon::Critical);
        QCOMPARE(m_dialogs->endedWith, std::optional<int>(1));
    }

    void playTone()
    {
        QVERIFY(tones::writeWav(path(QStringLiteral("tone.wav")), 440, 20));
        click("btnRefresh");
        select(QStringLiteral("tone.wav"));
        click("btnPlay");
        QVERIFY(m_dialogs->messages.isEmpty());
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

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        const QString output = m_outputs.filePath(QStringLiteral("output-%1.raw").arg(++m_run));
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
        m_sound = createSoundService();
        m_output = std::make_unique<tones::DiskOutput>(output);
        m_dialogs = std::make_unique<FakeDialogs>();
        for (const char* name : { "b.wav", "A.ogg", "c.txt", ".hidden", "Sub/inner.wav", "sub2/x" })
            QVERIFY(touch(path(QString::fromLatin1(name))));
        start(folder());
    }

    void cleanup()
    {
        m_form.reset();
        m_sound.reset();
        QFile::remove(m_output->path());
        m_dir.reset();
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Dir1") << "Dir1"
                              << "" << QRect(8, 8, 217, 51);
        QTest::newRow("Drive1") << "Drive1"
                                << "" << QRect(240, 8, 129, 21);
        QTest::newRow("List1") << "List1"
                               << "" << QRect(8, 72, 225, 303);
        QTest::newRow("btnPlay") << "btnPlay"
                                 << "&Play" << QRect(248, 72, 113, 33);
        QTest::newRow("btnStop") << "btnStop"
                                 << "&Stop" << QRect(248, 104, 113, 33);
        QTest::newRow("btnRename") << "btnRename"
                                   << "&Rename" << QRect(248, 136, 113, 33);
        QTest::newRow("btnDelete") << "btnDelete"
                                   << "&Delete" << QRect(248, 184, 113, 33);
        QTest::newRow("btnRefresh") << "btnRefresh"
                                    << "R&efresh" << QRect(248, 216, 113, 33);
        QTest::newRow("btnExit") << "btnExit"
                                 << "E&xit" << QRect(248, 248, 113, 33);
        QTest::newRow("chkDelete") << "chkDelete"
                                   << "Delete Sounds in progress" << QRect(248, 288, 97, 25);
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
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Tympanel"));
        QCOMPARE(m_form->size(), QSize(377, 386));
        QVERIFY(!m_form->windowIcon().isNull());
        QCOMPARE(QImage(QStringLiteral(":/images/tympanel_icon.png")).size(), QSize(64, 64));
        QVERIFY(!control<QCheckBox>("chkDelete")->isChecked());
    }

    void tabOrderStartsAtTheFileList()
    {
        m_form->show();
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QTRY_COMPARE(QApplication::focusWidget(), list1());
        const QStringList order = strings({ "btnDelete", "btnPlay", "btnStop", "btnRefresh", "btnExit",
            "Dir1", "Drive1", "btnRename", "chkDelete", "List1" });
        for (const QString& next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next);
        }
    }

    void listsOrdinaryFilesSorted()
    {
        QCOMPARE(entries(), (strings({ "A.ogg", "b.wav", "c.txt" })));
        QCOMPARE(m_form->currentFolder(), folder() + QLatin1Char('/'));
        QCOMPARE(dir1()->path(), folder());
        QCOMPARE(selectedRow(), -1);
    }

    void folderListShowsThePathAndSubfolders()
    {
        QStringList expected { QStringLiteral("/") };
        expected << folder().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        expected << QStringLiteral("Sub") << QStringLiteral("sub2");
        QStringList shown;
        for (int row = 0; row < dir1()->count(); ++row)
            shown << dir1()->item(row)->text();
        QCOMPARE(shown, expected);
        QCOMPARE(dir1()->folderAt(0), QStringLiteral("/"));
        QCOMPARE(dir1()->folderAt(dir1()->count() - 2), path(QStringLiteral("Sub")));
        QCOMPARE(dir1()->folderAt(dir1()->count()), QString());
    }

    void openingAFolder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("double-click") << "double-click";
        QTest::newRow("Enter") << "Enter";
    }

    void openingAFolder()
    {
        QFETCH(QString, how);
        auto open = [&](int row) {
            QListWidgetItem* item = dir1()->item(row);
            dir1()->setCurrentItem(item);
            if (how == QLatin1String("Enter")) {
                QTest::keyClick(dir1(), Qt::Key_Return);
            } else {
                const QPoint centre = dir1()->visualItemRect(item).center();
                doubleClick(dir1()->viewport(), centre);
            }
        };
        select(QStringLiteral("b.wav"));
        open(dir1()->count() - 2);
        QCOMPARE(dir1()->path(), path(QStringLiteral("Sub")));
        QCOMPARE(m_form->currentFolder(), path(QStringLiteral("Sub/")));
        QCOMPARE(entries(), strings({ "inner.wav" }));
        QCOMPARE(selectedRow(), -1);
        // Back up through the path to the parent, then to the root.
        const int parentRow = dir1()->count() - 2;
        QCOMPARE(dir1()->folderAt(parentRow), folder());
        open(parentRow);
        QCOMPARE(m_form->currentFolder(), folder() + QLatin1Char('/'));
        QCOMPARE(entries(), (strings({ "A.ogg", "b.wav", "c.txt" })));
        open(0);
        QCOMPARE(dir1()->path(), QStringLiteral("/"));
        QCOMPARE(m_form->currentFolder(), QStringLiteral("/"));
        QVERIFY(m_dialogs->messages.isEmpty());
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
        QVERIFY(touch(other.filePath(QStringLiteral("there.wav"))));
        QVERIFY(QDir().mkdir(other.filePath(QStringLiteral("Folder"))));
        const QString gone = other.path() + QStringLiteral("-gone");
        const QString drive = readable ? other.path() : gone;
        const ExtraDrivesFileSystem fileSystem(*m_fileSystem, { drive });
        start(folder(), &fileSystem);
        auto* drives = control<QComboBox>("Drive1");
        QCOMPARE(drives->currentText(), m_fileSystem->driveOf(folder()));
        drives->setCurrentIndex(drives->findText(drive));
        if (!readable) {
            verifyErrorReport(ENOENT);
            return;
        }
        QVERIFY(m_dialogs->messages.isEmpty());
        QCOMPARE(dir1()->path(), drive);
        QCOMPARE(m_form->currentFolder(), drive + QLatin1Char('/'));
        QCOMPARE(entries(), strings({ "there.wav" }));
        QCOMPARE(dir1()->item(dir1()->count() - 1)->text(), QStringLiteral("Folder"));
        // Moving the folder list back onto the first drive takes the drive list with it, without a change
        // of its own.
        Q_EMIT dir1()->openRequested(folder());
        QCOMPARE(drives->currentText(), m_fileSystem->driveOf(folder()));
        QCOMPARE(dir1()->path(), folder());
        QCOMPARE(entries(), (strings({ "A.ogg", "b.wav", "c.txt" })));
        QVERIFY(m_dialogs->messages.isEmpty());
    }

    void refreshRebuildsTheList()
    {
        select(QStringLiteral("b.wav"));
        QVERIFY(touch(path(QStringLiteral("new.flac"))));
        click("btnRefresh");
        QCOMPARE(entries(), (strings({ "A.ogg", "b.wav", "c.txt", "new.flac" })));
        QCOMPARE(selectedRow(), -1);
    }

    void unreadableFolderEndsTheProgram_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("opening a removed folder") << "open";
        QTest::newRow("refreshing a removed folder") << "refresh";
        QTest::newRow("starting in a missing folder") << "start";
    }

    void unreadableFolderEndsTheProgram()
    {
        QFETCH(QString, how);
        if (how == QLatin1String("open")) {
            QVERIFY(QDir(path(QStringLiteral("Sub"))).removeRecursively());
            Q_EMIT dir1()->openRequested(path(QStringLiteral("Sub")));
        } else if (how == QLatin1String("refresh")) {
            QVERIFY(!dir1()->setPath(path(QStringLiteral("Sub"))));
            QVERIFY(QDir(path(QStringLiteral("Sub"))).removeRecursively());
            click("btnRefresh");
        } else {
            start(path(QStringLiteral("missing")));
        }
        verifyErrorReport(ENOENT);
        // Nothing runs after the report.
        click("btnPlay");
        QCOMPARE(m_dialogs->messages.size(), 1);
    }

    void exitEndsTheProgram()
    {
        click("btnExit");
        QCOMPARE(m_dialogs->endedWith, std::optional<int>(0));
        QVERIFY(m_dialogs->messages.isEmpty());
    }

    void playFailures_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::newRow("text file") << "c.txt";
        QTest::newRow("nothing selected") << "";
        QTest::newRow("file gone since the listing") << "b.wav";
    }

    void playFailures()
    {
        QFETCH(QString, selected);
        if (!selected.isEmpty())
            select(selected);
        if (selected == QLatin1String("b.wav"))
            QVERIFY(QFile::remove(path(selected)));
        click("btnPlay");
        verifyWarning(QStringLiteral("Error opening sound file!"));
        QCOMPARE(entries(), (strings({ "A.ogg", "b.wav", "c.txt" })));
    }

    void playAndStop()
    {
        playTone();
        const double heard = tones::frequencyOf(m_output->next());
        QVERIFY2(std::abs(heard - 440) < 20, qPrintable(QString::number(heard)));
        click("btnStop");
        QVERIFY(silent());
        QVERIFY(m_dialogs->messages.isEmpty());
    }

    void doubleClickPlays()
    {
        QVERIFY(tones::writeWav(path(QStringLiteral("tone.wav")), 440, 20));
        click("btnRefresh");
        select(QStringLiteral("tone.wav"));
        const QRect item = list1()->visualRect(list1()->currentIndex());
        doubleClick(list1()->viewport(), item.center());
        QVERIFY(m_dialogs->messages.isEmpty());
        QVERIFY(tones::peakOf(m_output->next()) > 1000);
    }

    void deleteSelected_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("works");
        QTest::addColumn<QStringList>("listAfter");
        QTest::newRow("a file") << "b.wav" << true << strings({ "A.ogg", "c.txt" });
        QTest::newRow("nothing selected") << "" << false << strings({ "A.ogg", "b.wav", "c.txt" });
        QTest::newRow("file gone since the listing")
            << "c.txt" << false << strings({ "A.ogg", "b.wav", "c.txt" });
    }

    void deleteSelected()
    {
        QFETCH(QString, selected);
        QFETCH(bool, works);
        QFETCH(QStringList, listAfter);
        if (!selected.isEmpty())
            select(selected);
        const int selectedBefore = selectedRow();
        if (!works && !selected.isEmpty())
            QVERIFY(QFile::remove(path(selected)));
        QVERIFY(touch(path(QStringLiteral("unlisted.txt"))));
        click("btnDelete");
        if (works) {
            QVERIFY(m_dialogs->messages.isEmpty());
            QVERIFY(!QFileInfo::exists(path(selected)));
            listAfter << QStringLiteral("unlisted.txt");
            QCOMPARE(selectedRow(), -1);
        } else {
            verifyWarning(QStringLiteral("Error deleting file!"));
            QCOMPARE(selectedRow(), selectedBefore);
        }
        QCOMPARE(entries(), listAfter);
        QVERIFY(QFileInfo(folder()).isDir());
        QVERIFY(QFileInfo(path(QStringLiteral("Sub"))).isDir());
    }

    void renameSelected_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("listAfter");
        QTest::addColumn<QStringList>("filesAfter");
        const QStringList untouched = strings({ "A.ogg", "b.wav", "c.txt" });
        QTest::newRow("new name") << "b.wav"
                                  << "beep.wav"
                                  << "" << strings({ "A.ogg", "beep.wav", "c.txt" })
                                  << strings({ "A.ogg", "beep.wav", "c.txt" });
        QTest::newRow("onto an existing file") << "b.wav"
                                               << "c.txt"
                                               << "Error renaming file!" << untouched << untouched;
        QTest::newRow("into a subfolder")
            << "b.wav"
            << "Sub/b.wav"
            << "" << strings({ "A.ogg", "c.txt" }) << strings({ "A.ogg", "c.txt", "Sub/b.wav" });
        QTest::newRow("onto a subfolder") << "b.wav"
                                          << "Sub"
                                          << "Error renaming file!" << untouched << untouched;
        QTest::newRow("nothing selected, plain name") << ""
                                                      << "x"
                                                      << "Error renaming file!" << untouched << untouched;
        QTest::newRow("nothing selected, folder moved up")
            << ""
            << "../moved"
            << "Error renaming file!" << untouched << untouched;
    }

    void renameSelected()
    {
        QFETCH(QString, selected);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(QStringList, listAfter);
        QFETCH(QStringList, filesAfter);
        if (!selected.isEmpty())
            select(selected);
        m_dialogs->answers << answer;
        click("btnRename");
        QCOMPARE(m_dialogs->prompts.size(), 1);
        QCOMPARE(m_dialogs->prompts.first().prompt, QStringLiteral("Enter new file name:"));
        QCOMPARE(m_dialogs->prompts.first().title, QStringLiteral("Rename a file"));
        if (message.isEmpty())
            QVERIFY(m_dialogs->messages.isEmpty());
        else
            verifyWarning(message);
        // Rebuilt whether or not the rename worked.
        QCOMPARE(entries(), listAfter);
        QCOMPARE(selectedRow(), -1);
        for (const QString& file : filesAfter)
            QVERIFY2(QFileInfo(path(file)).isFile(), qPrintable(file));
        QCOMPARE(QFile(path(QStringLiteral("c.txt"))).size(), 4);
        QVERIFY(QFileInfo(folder()).isDir());
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("../moved"))));
    }

    void renameCancelledDoesNothing()
    {
        auto* chkDelete = control<QCheckBox>("chkDelete");
        chkDelete->setChecked(true);
        playTone();
        select(QStringLiteral("b.wav"));
        QVERIFY(touch(path(QStringLiteral("unlisted.txt"))));
        click("btnRename"); // no answers queued: the box gives an empty text, as on Cancel
        QCOMPARE(m_dialogs->prompts.size(), 1);
        QVERIFY(m_dialogs->messages.isEmpty());
        QCOMPARE(selectedRow(), static_cast<int>(entries().indexOf(QStringLiteral("b.wav"))));
        QVERIFY(!entries().contains(QStringLiteral("unlisted.txt")));
        QVERIFY(!silent());
    }

    void chkDeleteStopsTheSound_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("checked");
        QTest::newRow("delete, checked") << "btnDelete" << true;
        QTest::newRow("delete, clear") << "btnDelete" << false;
        QTest::newRow("rename, checked") << "btnRename" << true;
        QTest::newRow("rename, clear") << "btnRename" << false;
    }

    void chkDeleteStopsTheSound()
    {
        QFETCH(QString, command);
        QFETCH(bool, checked);
        control<QCheckBox>("chkDelete")->setChecked(checked);
        playTone();
        select(QStringLiteral("c.txt"));
        m_dialogs->answers << QStringLiteral("renamed.txt");
        click(command.toLatin1().constData());
        QVERIFY(m_dialogs->messages.isEmpty());
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("c.txt"))));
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
        for (const auto& [keyName, key] : keys) {
            for (const auto& [heldName, modifiers] : held)
                QTest::addRow("%s %s", keyName, heldName) << key << modifiers;
        }
    }

    void keysOfTheFileList()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        if (key == Qt::Key_Escape)
            playTone();
        select(QStringLiteral("c.txt"));
        QTest::keyClick(list1(), static_cast<Qt::Key>(key), modifiers);
        switch (key) {
        case Qt::Key_Delete:
            QVERIFY(!QFileInfo::exists(path(QStringLiteral("c.txt"))));
            QCOMPARE(entries(), (strings({ "A.ogg", "b.wav" })));
            break;
        case Qt::Key_Space:
            QCOMPARE(m_dialogs->prompts.size(), 1);
            break;
        case Qt::Key_Escape:
            QVERIFY(silent());
            break;
        default:
            verifyWarning(QStringLiteral("Error opening sound file!"));
            break;
        }
        if (key != Qt::Key_Space)
            QVERIFY(m_dialogs->prompts.isEmpty());
        if (key != Qt::Key_Delete)
            QVERIFY(QFileInfo::exists(path(QStringLiteral("c.txt"))));
    }

    void chosenEntryStaysChosen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click below the entries") << "click below";
        QTest::newRow("double-click below the entries") << "double-click below";
        QTest::newRow("Ctrl-click on the chosen entry") << "ctrl-click";
        QTest::newRow("Ctrl+Space on the chosen entry") << "ctrl-space";
    }

    void chosenEntryStaysChosen()
    {
        QFETCH(QString, how);
        QVERIFY(tones::writeWav(path(QStringLiteral("tone.wav")), 440, 20));
        click("btnRefresh");
        select(QStringLiteral("tone.wav"));
        const int chosen = selectedRow();
        const QPoint below(20, list1()->viewport()->height() - 10);
        QVERIFY(!list1()->indexAt(below).isValid());
        const QPoint onChosen = list1()->visualRect(list1()->currentIndex()).center();
        if (how == QLatin1String("click below"))
            QTest::mouseClick(list1()->viewport(), Qt::LeftButton, {}, below);
        else if (how == QLatin1String("double-click below"))
            doubleClick(list1()->viewport(), below);
        else if (how == QLatin1String("ctrl-click"))
            QTest::mouseClick(list1()->viewport(), Qt::LeftButton, Qt::ControlModifier, onChosen);
        else
            QTest::keyClick(list1(), Qt::Key_Space, Qt::ControlModifier); // the rename box is cancelled
        QCOMPARE(selectedRow(), chosen);
        // Play still plays the chosen file.
        click("btnPlay");
        QVERIFY(m_dialogs->messages.isEmpty());
        QVERIFY(tones::peakOf(m_output->next()) > 1000);
    }

    void keyGoesOnToTheList()
    {
        // The file list selects its current entry on Space after the rename box is cancelled.
        const QModelIndex second = list1()->model()->index(1, 0);
        list1()->selectionModel()->setCurrentIndex(second, QItemSelectionModel::NoUpdate);
        QCOMPARE(selectedRow(), -1);
        QTest::keyClick(list1(), Qt::Key_Space);
        QCOMPARE(m_dialogs->prompts.size(), 1);
        QCOMPARE(selectedRow(), 1);
        // Moving down the list still works as ever.
        QTest::keyClick(list1(), Qt::Key_Down);
        QCOMPARE(selectedRow(), 2);
    }
};

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
