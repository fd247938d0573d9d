#include "core/FileListModel.h"
#include "platform/LinuxFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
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
    int m_socket = -1;

    QString path(const QString& name) const { return m_dir.filePath(name); }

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
        for (const QString& name : { u"Beep.wav"_s, u"alarm.OGG"_s, u"notes.txt"_s, u"no-suffix"_s,
                 u"read-only.mp3"_s, u"-dash"_s, u"with space.flac"_s, u"ünïcode.wav"_s, u".hidden.wav"_s,
                 u".hidden-folder/inside.wav"_s, u"Folder/inner.wav"_s, u"folder-two/x"_s }) {
            const QString file = path(name);
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QVERIFY(touch(file));
        }
        QVERIFY(QFile::setPermissions(path(u"read-only.mp3"_s), QFile::ReadOwner));
        QVERIFY(::mkfifo(QFile::encodeName(path(u"pipe"_s)).constData(), 0644) == 0);
        QVERIFY(QFile::link(path(u"Beep.wav"_s), path(u"link-to-file"_s)));
        QVERIFY(QFile::link(path(u"Folder"_s), path(u"link-to-folder"_s)));
        QVERIFY(QFile::link(path(u"gone"_s), path(u"dangling-link"_s)));
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(path(u"socket"_s));
        QVERIFY(socketPath.size() < qsizetype(sizeof address.sun_path));
        std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
        QVERIFY(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    }

    void cleanupTestCase()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    void entries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("sound file") << u"Beep.wav"_s << true << false;
        QTest::newRow("upper-case suffix") << u"alarm.OGG"_s << true << false;
        QTest::newRow("text file") << u"notes.txt"_s << true << false;
        QTest::newRow("no suffix") << u"no-suffix"_s << true << false;
        QTest::newRow("read-only file") << u"read-only.mp3"_s << true << false;
        QTest::newRow("name starting with a dash") << u"-dash"_s << true << false;
        QTest::newRow("space in the name") << u"with space.flac"_s << true << false;
        QTest::newRow("non-ASCII name") << u"ünïcode.wav"_s << true << false;
        QTest::newRow("link to a file") << u"link-to-file"_s << true << false;
        QTest::newRow("hidden file") << u".hidden.wav"_s << false << false;
        QTest::newRow("hidden folder") << u".hidden-folder"_s << false << false;
        QTest::newRow("folder") << u"Folder"_s << false << true;
        QTest::newRow("second folder") << u"folder-two"_s << false << true;
        QTest::newRow("link to a folder") << u"link-to-folder"_s << false << true;
        QTest::newRow("dangling link") << u"dangling-link"_s << false << false;
        QTest::newRow("named pipe") << u"pipe"_s << false << false;
        QTest::newRow("socket") << u"socket"_s << false << false;
        QTest::newRow("file inside a subfolder") << u"inner.wav"_s << false << false;
        QTest::newRow("own entry") << u"."_s << false << false;
        QTest::newRow("parent entry") << u".."_s << false << false;
    }

    void entries()
    {
        QFETCH(QString, name);
        QFETCH(bool, isFile);
        QFETCH(bool, isFolder);
        const FileSystem::Listing files = m_fileSystem.files(m_dir.path() + u'/');
        const FileSystem::Listing folders = m_fileSystem.subfolders(m_dir.path());
        QVERIFY(!files.error);
        QVERIFY(!folders.error);
        QCOMPARE(files.names.count(name), isFile ? 1 : 0);
        QCOMPARE(folders.names.count(name), isFolder ? 1 : 0);
    }

    void emptyFolder()
    {
        QTemporaryDir empty;
        const FileSystem::Listing files = m_fileSystem.files(empty.path() + u'/');
        QVERIFY(!files.error);
        QVERIFY(files.names.isEmpty());
        QVERIFY(m_fileSystem.subfolders(empty.path()).names.isEmpty());
    }

    void unreadableFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("number");
        QTest::newRow("missing folder") << path(u"missing/"_s) << ENOENT;
        QTest::newRow("a file in place of the folder") << path(u"notes.txt/"_s) << ENOTDIR;
        QTest::newRow("a pipe in place of the folder") << path(u"pipe"_s) << ENOTDIR;
    }

    void unreadableFolder()
    {
        QFETCH(QString, folder);
        QFETCH(int, number);
        for (const FileSystem::Listing& listing :
            { m_fileSystem.files(folder), m_fileSystem.subfolders(folder) }) {
            QVERIFY(listing.error);
            QCOMPARE(listing.error->number, number);
            QCOMPARE(listing.error->path, folder);
            QVERIFY(!listing.error->kind.isEmpty());
            QVERIFY(listing.names.isEmpty());
        }
    }

    void drives()
    {
        const QStringList drives = m_fileSystem.drives();
        QVERIFY(drives.contains(u"/"_s));
        QVERIFY(drives.contains(m_fileSystem.driveOf(m_dir.path())));
        QCOMPARE(m_fileSystem.driveOf(u"/"_s), u"/"_s);
        QStringList unique = drives;
        QCOMPARE(unique.removeDuplicates(), 0);
    }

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
        FileListModel model;
        model.setNames(names);
        QCOMPARE(model.names(), sorted);
        QCOMPARE(model.rowCount(), sorted.size());
        QCOMPARE(model.entry(-1), QString());
        QCOMPARE(model.entry(static_cast<int>(sorted.size())), QString());
        if (!sorted.isEmpty())
            QCOMPARE(model.entry(0), sorted.first());
    }
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
