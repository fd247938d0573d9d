#include "FileListModel.h"
#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/Strings.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

class TestFileSystem : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FileSystem> m_fileSystem = createFileSystem();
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
        for (const char* name : { "Beep.wav", "alarm.OGG", "notes.txt", "no-suffix", "read-only.mp3", "-dash",
                 "with space.flac", "ünïcode.wav", ".hidden.wav", ".hidden-folder/inside.wav",
                 "Folder/inner.wav", "folder-two/x" }) {
            const QString file = path(QString::fromUtf8(name));
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QVERIFY(touch(file));
        }
        QVERIFY(QFile::setPermissions(path(QStringLiteral("read-only.mp3")), QFile::ReadOwner));
        QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0644) == 0);
        QVERIFY(QFile::link(path(QStringLiteral("Beep.wav")), path(QStringLiteral("link-to-file"))));
        QVERIFY(QFile::link(path(QStringLiteral("Folder")), path(QStringLiteral("link-to-folder"))));
        QVERIFY(QFile::link(path(QStringLiteral("gone")), path(QStringLiteral("dangling-link"))));
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(path(QStringLiteral("socket")));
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
        QTest::newRow("sound file") << "Beep.wav" << true << false;
        QTest::newRow("upper-case suffix") << "alarm.OGG" << true << false;
        QTest::newRow("text file") << "notes.txt" << true << false;
        QTest::newRow("no suffix") << "no-suffix" << true << false;
        QTest::newRow("read-only file") << "read-only.mp3" << true << false;
        QTest::newRow("name starting with a dash") << "-dash" << true << false;
        QTest::newRow("space in the name") << "with space.flac" << true << false;
        QTest::newRow("non-ASCII name") << "ünïcode.wav" << true << false;
        QTest::newRow("link to a file") << "link-to-file" << true << false;
        QTest::newRow("hidden file") << ".hidden.wav" << false << false;
        QTest::newRow("hidden folder") << ".hidden-folder" << false << false;
        QTest::newRow("folder") << "Folder" << false << true;
        QTest::newRow("second folder") << "folder-two" << false << true;
        QTest::newRow("link to a folder") << "link-to-folder" << false << true;
        QTest::newRow("dangling link") << "dangling-link" << false << false;
        QTest::newRow("named pipe") << "pipe" << false << false;
        QTest::newRow("socket") << "socket" << false << false;
        QTest::newRow("file inside a subfolder") << "inner.wav" << false << false;
        QTest::newRow("own entry") << "." << false << false;
        QTest::newRow("parent entry") << ".." << false << false;
    }

    void entries()
    {
        QFETCH(QString, name);
        QFETCH(bool, isFile);
        QFETCH(bool, isFolder);
        const FileSystem::Listing files = m_fileSystem->files(m_dir.path() + QLatin1Char('/'));
        const FileSystem::Listing folders = m_fileSystem->subfolders(m_dir.path());
        QVERIFY(!files.error);
        QVERIFY(!folders.error);
        QCOMPARE(files.names.count(name), isFile ? 1 : 0);
        QCOMPARE(folders.names.count(name), isFolder ? 1 : 0);
    }

    void emptyFolder()
    {
        QTemporaryDir empty;
        const FileSystem::Listing files = m_fileSystem->files(empty.path() + QLatin1Char('/'));
        QVERIFY(!files.error);
        QVERIFY(files.names.isEmpty());
        QVERIFY(m_fileSystem->subfolders(empty.path()).names.isEmpty());
    }

    void unreadableFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("number");
        QTest::newRow("missing folder") << path(QStringLiteral("missing/")) << ENOENT;
        QTest::newRow("a file in place of the folder") << path(QStringLiteral("notes.txt/")) << ENOTDIR;
        QTest::newRow("a pipe in place of the folder") << path(QStringLiteral("pipe")) << ENOTDIR;
    }

    void unreadableFolder()
    {
        QFETCH(QString, folder);
        QFETCH(int, number);
        for (const FileSystem::Listing& listing :
            { m_fileSystem->files(folder), m_fileSystem->subfolders(folder) }) {
            QVERIFY(listing.error);
            QCOMPARE(listing.error->number, number);
            QCOMPARE(listing.error->path, folder);
            QVERIFY(!listing.error->kind.isEmpty());
            QVERIFY(listing.names.isEmpty());
        }
    }

    void drives()
    {
        const QStringList drives = m_fileSystem->drives();
        QVERIFY(drives.contains(QStringLiteral("/")));
        QVERIFY(drives.contains(m_fileSystem->driveOf(m_dir.path())));
        QCOMPARE(m_fileSystem->driveOf(QStringLiteral("/")), QStringLiteral("/"));
        QStringList unique = drives;
        QCOMPARE(unique.removeDuplicates(), 0);
    }

    void sortedIgnoringCase_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("mixed case") << strings({ "b.wav", "C.wav", "a.wav" })
                                    << strings({ "a.wav", "b.wav", "C.wav" });
        QTest::newRow("capitals do not come first")
            << strings({ "Zebra", "apple", "Mango" }) << strings({ "apple", "Mango", "Zebra" });
        QTest::newRow("equal but for case")
            << strings({ "beep", "BEEP", "Beep" }) << strings({ "BEEP", "Beep", "beep" });
        QTest::newRow("prefix first")
            << strings({ "Sound10", "sound1", "SOUND" }) << strings({ "SOUND", "sound1", "Sound10" });
        QTest::newRow("digits and punctuation before letters")
            << strings({ "a", "_b", "1c", "-d" }) << strings({ "-d", "1c", "_b", "a" });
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
