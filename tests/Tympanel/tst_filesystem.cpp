/*
 * Tests the Linux file-system layer and the file list model against a real temporary folder.
 * initTestCase fills one folder with plain files, folders, links, a pipe, a bound socket and names
 * that are not valid UTF-8. The data-driven tests list that folder and check, name by name,
 * whether each entry shows among files, among subfolders or in neither. Other cases check the
 * error reports for folders that cannot be read, the drive list, the working folder as raw bytes,
 * and the model's case-insensitive order. All tests share the one fixture, which cleanupTestCase
 * tears down by closing the socket and removing the tree.
 */
#include "core/FileListModel.h"
#include "platform/LinuxFileSystem.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestFileSystem : public QObject {
    Q_OBJECT

private:
    LinuxFileSystem m_fileSystem;
    QTemporaryDir m_dir;
    // Descriptor of the Unix socket bound inside the folder; it stays -1 until initTestCase
    // creates one, so cleanup closes only a descriptor that was opened.
    int m_socket = -1;

    // path() gives a Qt string for Qt calls, and folder() gives the same folder as local 8-bit
    // bytes for the byte-based LinuxFileSystem and files:: calls.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QByteArray folder() const { return QFile::encodeName(m_dir.path()); }

    // Creates or truncates the file and writes four bytes; true only when the open and the full
    // write both succeed.
    static bool touch(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("data") == 4;
    }

private Q_SLOTS:
    // One folder holding every kind of entry.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Nested names create their folder too, so Folder, folder-two and .hidden-folder exist as
        // subfolders whose contents must stay out of the top-level listing.
        for (const QString& name : { u"Beep.wav"_s, u"alarm.OGG"_s, u"notes.txt"_s, u"no-suffix"_s,
                 u"read-only.mp3"_s, u"-dash"_s, u"with space.flac"_s, u"ünïcode.wav"_s, u".hidden.wav"_s,
                 u".hidden-folder/inside.wav"_s, u"Folder/inner.wav"_s, u"folder-two/x"_s }) {
            const QString file = path(name);
            // For top-level names the parent is the temporary folder itself, which already exists,
            // and mkpath still reports success.
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QVERIFY(touch(file));
        }
        // Names that are not UTF-8, and one whose UTF-8 text is what the others decode to by default.
        for (const QByteArray& name :
            { "\xff\xfe.wav"_ba, "caf\xe9.wav"_ba, "\xef\xbf\xbd\xef\xbf\xbd.wav"_ba, ".\xff-hidden"_ba })
            QVERIFY(files::write(folder() + '/' + name, "data"));
        QVERIFY(files::makeFolder(folder() + "/\xcf\xe0\xef\xea\xe0"));
        // Owner-read only, to show that restricted permissions do not drop a file from the
        // listing.
        QVERIFY(QFile::setPermissions(path(u"read-only.mp3"_s), QFile::ReadOwner));
        QVERIFY(::mkfifo(QFile::encodeName(path(u"pipe"_s)).constData(), 0644) == 0);
        QVERIFY(QFile::link(path(u"Beep.wav"_s), path(u"link-to-file"_s)));
        QVERIFY(QFile::link(path(u"Folder"_s), path(u"link-to-folder"_s)));
        // Nothing named gone is ever created, so this link dangles.
        QVERIFY(QFile::link(path(u"gone"_s), path(u"dangling-link"_s)));
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(path(u"socket"_s));
        // sun_path needs room for the trailing zero; address was zero-filled, so copying the path
        // without its terminator still leaves one.
        QVERIFY(socketPath.size() < qsizetype(sizeof address.sun_path));
        std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
        // Binding creates the socket entry in the folder, where it must be listed as neither file
        // nor folder.
        QVERIFY(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    }

    void cleanupTestCase()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        QVERIFY(files::removeTree(folder()));
    }

    // Each row names an entry and whether it must appear in the files listing and in the
    // subfolders listing. Links count as what they point to, while hidden names, the pipe, the
    // socket, the dangling link, the nested file and the . and .. entries appear in neither.
    void entries_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("sound file") << "Beep.wav"_ba << true << false;
        QTest::newRow("upper-case suffix") << "alarm.OGG"_ba << true << false;
        QTest::newRow("text file") << "notes.txt"_ba << true << false;
        QTest::newRow("no suffix") << "no-suffix"_ba << true << false;
        QTest::newRow("read-only file") << "read-only.mp3"_ba << true << false;
        QTest::newRow("name starting with a dash") << "-dash"_ba << true << false;
        QTest::newRow("space in the name") << "with space.flac"_ba << true << false;
        QTest::newRow("non-ASCII name") << "ünïcode.wav"_ba << true << false;
        QTest::newRow("name that is not UTF-8") << "\xff\xfe.wav"_ba << true << false;
        QTest::newRow("Latin-1 name") << "caf\xe9.wav"_ba << true << false;
        QTest::newRow("name of replacement characters") << "\xef\xbf\xbd\xef\xbf\xbd.wav"_ba << true << false;
        QTest::newRow("hidden name that is not UTF-8") << ".\xff-hidden"_ba << false << false;
        QTest::newRow("Windows-1251 folder") << "\xcf\xe0\xef\xea\xe0"_ba << false << true;
        QTest::newRow("link to a file") << "link-to-file"_ba << true << false;
        QTest::newRow("hidden file") << ".hidden.wav"_ba << false << false;
        QTest::newRow("hidden folder") << ".hidden-folder"_ba << false << false;
        QTest::newRow("folder") << "Folder"_ba << false << true;
        QTest::newRow("second folder") << "folder-two"_ba << false << true;
        QTest::newRow("link to a folder") << "link-to-folder"_ba << false << true;
        QTest::newRow("dangling link") << "dangling-link"_ba << false << false;
        QTest::newRow("named pipe") << "pipe"_ba << false << false;
        QTest::newRow("socket") << "socket"_ba << false << false;
        QTest::newRow("file inside a subfolder") << "inner.wav"_ba << false << false;
        QTest::newRow("own entry") << "."_ba << false << false;
        QTest::newRow("parent entry") << ".."_ba << false << false;
    }

    void entries()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, isFile);
        QFETCH(bool, isFolder);
        // files() gets the folder with a trailing separator and subfolders() without one, so both
        // spellings of the folder are exercised.
        const FileSystem::Listing files = m_fileSystem.files(folder() + '/');
        const FileSystem::Listing folders = m_fileSystem.subfolders(folder());
        QVERIFY(!files.error);
        QVERIFY(!folders.error);
        // Counting rather than contains() also fails if a name is listed twice.
        QCOMPARE(files.names.count(name), isFile ? 1 : 0);
        QCOMPARE(folders.names.count(name), isFolder ? 1 : 0);
    }

    void emptyFolder()
    {
        QTemporaryDir empty;
        const FileSystem::Listing files = m_fileSystem.files(QFile::encodeName(empty.path()) + '/');
        QVERIFY(!files.error);
        QVERIFY(files.names.isEmpty());
        QVERIFY(m_fileSystem.subfolders(QFile::encodeName(empty.path())).names.isEmpty());
    }

    // Each row gives the path to list, the errno expected in the report, and the path as the
    // report shows it.
    void unreadableFolder_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing folder") << folder() + "/missing/" << ENOENT << path(u"missing/"_s);
        QTest::newRow("a file in place of the folder")
            << folder() + "/notes.txt/" << ENOTDIR << path(u"notes.txt/"_s);
        // With no trailing separator, a pipe is still expected to give ENOTDIR.
        QTest::newRow("a pipe in place of the folder") << folder() + "/pipe" << ENOTDIR << path(u"pipe"_s);
        // The byte that is not UTF-8 is expected to show as a replacement mark followed by its hex
        // escape text, so the report keeps the byte readable.
        QTest::newRow("missing folder whose name is not UTF-8")
            << folder() + "/\xff-gone" << ENOENT << path(u"\ufffd\\xFF-gone"_s);
    }

    void unreadableFolder()
    {
        QFETCH(QByteArray, folder);
        QFETCH(int, number);
        QFETCH(QString, shown);
        // Both listings of the same unreadable path must carry the same error and no names.
        for (const FileSystem::Listing& listing :
            { m_fileSystem.files(folder), m_fileSystem.subfolders(folder) }) {
            QVERIFY(listing.error);
            QCOMPARE(listing.error->number, number);
            QCOMPARE(listing.error->path, shown);
            QVERIFY(!listing.error->kind.isEmpty());
            QVERIFY(listing.names.isEmpty());
        }
    }

    void drives()
    {
        const QList<QByteArray> drives = m_fileSystem.drives();
        QVERIFY(drives.contains("/"_ba));
        QVERIFY(drives.contains(m_fileSystem.driveOf(folder())));
        QCOMPARE(m_fileSystem.driveOf("/"_ba), "/"_ba);
        QVERIFY(std::is_sorted(drives.begin(), drives.end()));
        // On a sorted list, adjacent_find finding nothing means there are no duplicate drives.
        QVERIFY(std::adjacent_find(drives.begin(), drives.end()) == drives.end());
        // The kernel's own file systems are no drives.
        for (const QByteArray& drive : drives)
            QVERIFY2(!drive.startsWith("/proc") && !drive.startsWith("/sys") && !drive.startsWith("/dev"),
                drive.constData());
    }

    // Mounts a tmpfs on a mount point whose name is not UTF-8. Mounting needs privileges, so the
    // test is skipped when the mount fails.
    void driveWhoseNameIsNotUtf8()
    {
        const QByteArray point = folder() + "/\xff\xfe-drive";
        QVERIFY(files::makeFolder(point));
        if (::mount("tympanel-test", point.constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("cannot mount a tmpfs here (needs root)");
        const QList<QByteArray> drives = m_fileSystem.drives();
        // sub does not exist in the fresh tmpfs, so this checks that driveOf maps a path with
        // missing parts and a .. step to the mount point.
        const QByteArray inside = m_fileSystem.driveOf(point + "/sub/../x");
        // drives and inside are captured before unmounting and checked afterwards, so a failing
        // check cannot leave the mount in place.
        const bool unmounted = ::umount2(point.constData(), MNT_DETACH) == 0;
        QVERIFY(drives.contains(point));
        QCOMPARE(inside, point);
        QVERIFY(unmounted);
        // Once the mount is detached, the point falls back to the same drive as the test folder.
        QCOMPARE(m_fileSystem.driveOf(point), m_fileSystem.driveOf(folder()));
    }

    // Moves into the folder whose name is not UTF-8 and expects workingFolder to return its exact
    // bytes.
    void workingFolderAsBytes()
    {
        const QByteArray away = folder() + "/\xcf\xe0\xef\xea\xe0";
        const QByteArray before = m_fileSystem.workingFolder();
        QCOMPARE(before, QFile::encodeName(QDir::currentPath()));
        QCOMPARE(::chdir(away.constData()), 0);
        const QByteArray there = m_fileSystem.workingFolder();
        // The old working folder is restored before comparing, so a failure does not leave later
        // tests running elsewhere.
        QCOMPARE(::chdir(before.constData()), 0);
        QCOMPARE(there, away);
    }

    // Expected order ignores case, and names equal but for case put capitals first. In the last
    // row, _ (0x5F) before a (0x61) holds only if letters compare as lower case, because as upper
    // case A (0x41) would come first.
    void sortedIgnoringCase_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("mixed case") << QStringList { u"b.wav"_s, u"C.wav"_s, u"a.wav"_s }
                                    << QStringList { u"a.wav"_s, u"b.wav"_s, u"C.wav"_s };
        QTest::newRow("capitals do not come first") << QStringList { u"Zebra"_s, u"apple"_s, u"Mango"_s }
                                                    << QStringList { u"apple"_s, u"Mango"_s, u"Zebra"_s };
        QTest::newRow("equal but for case") << QStringList { u"beep"_s, u"BEEP"_s, u"Beep"_s }
                                            << QStringList { u"BEEP"_s, u"Beep"_s, u"beep"_s };
        QTest::newRow("prefix first") << QStringList { u"Sound10"_s, u"sound1"_s, u"SOUND"_s }
                                      << QStringList { u"SOUND"_s, u"sound1"_s, u"Sound10"_s };
        QTest::newRow("digits and punctuation before letters") << QStringList { u"a"_s, u"_b"_s, u"1c"_s,
            u"-d"_s } << QStringList { u"-d"_s, u"1c"_s, u"_b"_s, u"a"_s };
        QTest::newRow("empty") << QStringList() << QStringList();
    }

    void sortedIgnoringCase()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        QList<QByteArray> bytes;
        for (const QString& name : names)
            bytes << name.toUtf8();
        // setNames takes the folder and the names as bytes, and entry(row) gives back a row's raw
        // bytes.
        FileListModel model;
        model.setNames("/", bytes);
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.index(row, 0).data().toString();
        QCOMPARE(shown, sorted);
        QCOMPARE(model.rowCount(), sorted.size());
        // -1 and rowCount are the first rows outside the valid range, and both must yield an empty
        // array.
        QCOMPARE(model.entry(-1), QByteArray());
        QCOMPARE(model.entry(static_cast<int>(sorted.size())), QByteArray());
        if (!sorted.isEmpty())
            QCOMPARE(model.entry(0), sorted.first().toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
