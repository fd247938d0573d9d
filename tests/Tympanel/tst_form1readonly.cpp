/*
 * Checks that the file window reports the system's reason when deleting or renaming fails on a
 * folder that cannot be written. The fixture mounts a small tmpfs, writes one file into it and
 * remounts it read-only. Each data row then opens the window on that folder, selects the file and
 * clicks one button. It checks the single warning box that results and that the folder is
 * unchanged.
 */
#include "fakes/FakePrompts.h"
#include "gui/Form1.h"
#include "platform/LinuxFileCommands.h"
#include "platform/LinuxFileSystem.h"
#include "platform/SndfileSoundReader.h"
#include "shared/FuseImage.h"
#include "support/Files.h"

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Plays nothing: this test is about the file commands.
class MuteSound final : public SoundService {
public:
    PlayResult play(const QByteArray&) override { return { QStringLiteral("muted") }; }
    void stop() override { }
    void prepare() override { }
    double position() const override { return -1; }
    QString lateFailure() override { return {}; }
};

} // namespace

// The window over a folder the system will not write (a tmpfs mounted read-only, in the test's own mount
// namespace, since permission bits do not stop root): the boxes name the system's reason.
class TestForm1ReadOnly : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_point;
    // Set only after the mount succeeds, so cleanup never unmounts something that was never
    // mounted.
    bool m_mounted = false;
    LinuxFileSystem m_fileSystem;
    LinuxFileCommands m_fileCommands;
    MuteSound m_sound;
    SndfileSoundReader m_reader;

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a read-only file system needs root");
        QVERIFY(m_dir.isValid());
        // The mount point sits inside the temporary directory, so it is removed along with that
        // directory.
        m_point = QFile::encodeName(m_dir.path()) + "/ro";
        QVERIFY(files::makeFolder(m_point));
        QVERIFY2(::mount("tmpfs", m_point.constData(), "tmpfs", 0, "size=1m") == 0, std::strerror(errno));
        m_mounted = true;
        // The file is written while the tmpfs is still writable, because after the remount any
        // write fails.
        QVERIFY(files::write(m_point + "/a.wav", "A"));
        // The remount keeps the same tmpfs and its contents and only turns on the read-only flag.
        QVERIFY(::mount(nullptr, m_point.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
    }

    void cleanupTestCase()
    {
        if (m_mounted)
            QVERIFY(::umount(m_point.constData()) == 0);
    }

    void boxesSayWhy_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("delete") << u"btnDelete"_s << u"Error deleting file!\nRead-only file system"_s;
        QTest::newRow("rename") << u"btnRename"_s << u"Error renaming file!\nRead-only file system"_s;
    }

    void boxesSayWhy()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        FakePrompts prompts;
        // The queued answer gives the rename row a new name to try; the delete row leaves it
        // unused.
        prompts.answers << u"b.wav"_s;
        Form1 form({ m_fileSystem, m_fileCommands, m_sound, prompts, m_reader }, m_point);
        form.load();
        form.show();
        auto* list = form.findChild<QListView*>(u"List1"_s);
        // The retry waits until the list shows the one file before the test selects it.
        QTRY_COMPARE(list->model()->rowCount(), 1);
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
        // The retry waits for exactly one message, since the failure is reported after the click.
        QTRY_COMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.messages.first().text, text);
        QCOMPARE(prompts.messages.first().icon, Prompts::Icon::Warning);
        // The folder still holds only a.wav, so neither command changed anything.
        QCOMPARE(files::entries(m_point), QList<QByteArray> { "a.wav" });
    }
};

int main(int argc, char** argv)
{
    // Exits with a failure before any Qt object exists if this check fails.
    if (!mountsOfItsOwn())
        return 1;
    QApplication app(argc, argv);
    TestForm1ReadOnly test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_form1readonly.moc"
