/*
 * Tests LinuxFileCommands' deleteFile and moveFile and the linux_rename fallbacks on real files,
 * each test in a fresh temporary folder. make builds a tree from entry strings and snapshot reads
 * it back in the same form, so the rows compare before and after as sorted lists; the files
 * helpers handle names that are not UTF-8. Moves onto another file system use a folder under
 * /dev/shm and are skipped when it shares the test folder's device. Results are checked by their
 * error numbers or their bool value.
 */
#include "platform/LinuxFileCommands.h"
#include "support/Files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A folder's contents as "relative/path=contents" for files, "relative/path/" for folders,
// "relative/path->target" for links, sorted.
QStringList snapshot(const QString& root)
{
    QStringList entries;
    // Hidden and System are included so dot files, links and special files also appear.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = base.relativeFilePath(path);
        // Links are tested before isDir, since isDir follows a link; a link to a folder is
        // recorded with its target.
        if (info.isSymLink()) {
            entries << relative + u"->"_s + info.symLinkTarget();
        } else if (info.isDir()) {
            entries << relative + u'/';
        } else {
            QFile file(path);
            // A file that cannot be opened is left out of the list.
            if (file.open(QIODevice::ReadOnly))
                entries << relative + u'=' + QString::fromUtf8(file.readAll());
        }
    }
    // The iterator's order is not fixed, so the list is sorted.
    entries.sort();
    return entries;
}

// Entries as in snapshot(): a trailing "/" makes a folder, "name=contents" a file.
bool make(const QString& root, const QStringList& entries)
{
    for (const QString& entry : entries) {
        if (entry.endsWith(u'/')) {
            if (!QDir(root).mkpath(entry))
                return false;
            continue;
        }
        // Without "=" split is -1, so left gives the whole entry and mid the whole entry too: "x"
        // makes a file x holding "x".
        const qsizetype split = entry.indexOf(u'=');
        const QString path = root + u'/' + entry.left(split);
        // Parent folders are made first; if that fails, opening the file fails and make returns
        // false.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.mid(split + 1).toUtf8()) < 0)
            return false;
    }
    return true;
}

dev_t deviceOf(const QString& path)
{
    struct stat st { };
    // Two failed stats both give 0 and compare equal, which makes the caller skip.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
}

} // namespace

class TestFileCommands : public QObject {
    Q_OBJECT

private:
    LinuxFileCommands m_commands;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_otherFileSystem;

    // Valid only between init and cleanup, which create and reset m_dir.
    QString root() const { return m_dir->path(); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        // removeTree works on bytes, so names that are not UTF-8 are removed too.
        QVERIFY(files::removeTree(QFile::encodeName(root())));
        m_dir.reset();
        if (m_otherFileSystem && m_otherFileSystem->isValid())
            QVERIFY(files::removeTree(QFile::encodeName(m_otherFileSystem->path())));
        m_otherFileSystem.reset();
    }

    void deleteFile_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("error"); // 0 when the file was deleted
        QTest::addColumn<QStringList>("after");
        // Rows: tree before, target relative to root, expected error number, tree after.
        QTest::newRow("file") << QStringList { u"a.wav=A"_s, u"b.wav=B"_s } << u"a.wav"_s << 0
                              << QStringList { u"b.wav=B"_s };
        QTest::newRow("empty folder stays")
            << QStringList { u"empty/"_s } << u"empty"_s << EISDIR << QStringList { u"empty/"_s };
        QTest::newRow("empty folder with separator stays")
            << QStringList { u"empty/"_s } << u"empty/"_s << EISDIR << QStringList { u"empty/"_s };
        QTest::newRow("folder with files stays") << QStringList { u"full/x=X"_s } << u"full"_s << EISDIR
                                                 << QStringList { u"full/"_s, u"full/x=X"_s };
        // An empty target leaves a path ending in "/", naming the test folder itself.
        QTest::newRow("the browsed folder itself stays")
            << QStringList { u"a.wav=A"_s } << u""_s << EISDIR << QStringList { u"a.wav=A"_s };
        QTest::newRow("missing file")
            << QStringList { u"a.wav=A"_s } << u"b.wav"_s << ENOENT << QStringList { u"a.wav=A"_s };
        // A separator after a file's name gives ENOTDIR.
        QTest::newRow("file under a separator")
            << QStringList { u"a.wav=A"_s } << u"a.wav/"_s << ENOTDIR << QStringList { u"a.wav=A"_s };
    }

    void deleteFile()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, target);
        QFETCH(int, error);
        QFETCH(QStringList, after);
        QVERIFY(make(root(), before));
        // Only the error field is compared; 0 means deleted.
        QCOMPARE(m_commands.deleteFile(QFile::encodeName(root() + u'/' + target)).error, error);
        QCOMPARE(snapshot(root()), after);
    }

    void deleteRemovesALinkNotItsTarget()
    {
        QVERIFY(make(root(), QStringList { u"a.wav=A"_s }));
        // The link is made with an absolute target; afterwards only the target must remain.
        QVERIFY(QFile::link(root() + u"/a.wav"_s, root() + u"/link"_s));
        QVERIFY(m_commands.deleteFile(QFile::encodeName(root() + u"/link"_s)));
        QCOMPARE(snapshot(root()), QStringList { u"a.wav=A"_s });
    }

    void moveFile_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("error"); // 0 when the file was moved
        QTest::addColumn<QStringList>("after");
        QTest::newRow("plain rename")
            << QStringList { u"a.wav=A"_s } << u"a.wav"_s << u"b.wav"_s << 0 << QStringList { u"b.wav=A"_s };
        QTest::newRow("onto an existing file")
            << QStringList { u"a.wav=A"_s, u"b.wav=B"_s } << u"a.wav"_s << u"b.wav"_s << EEXIST
            << QStringList { u"a.wav=A"_s, u"b.wav=B"_s };
        // Moving a file onto its own name is refused with EEXIST, like any existing name.
        QTest::newRow("onto itself") << QStringList { u"a.wav=A"_s } << u"a.wav"_s << u"a.wav"_s << EEXIST
                                     << QStringList { u"a.wav=A"_s };
        QTest::newRow("onto an existing folder")
            << QStringList { u"a.wav=A"_s, u"sub/"_s } << u"a.wav"_s << u"sub"_s << EEXIST
            << QStringList { u"a.wav=A"_s, u"sub/"_s };
        QTest::newRow("into a subfolder")
            << QStringList { u"a.wav=A"_s, u"sub/"_s } << u"a.wav"_s << u"sub/a.wav"_s << 0
            << QStringList { u"sub/"_s, u"sub/a.wav=A"_s };
        // The destination's ".." is resolved by the kernel, so b.wav lands in the test folder.
        QTest::newRow("up a level") << QStringList { u"sub/a.wav=A"_s } << u"sub/a.wav"_s << u"sub/../b.wav"_s
                                    << 0 << QStringList { u"b.wav=A"_s, u"sub/"_s };
        QTest::newRow("into a missing folder") << QStringList { u"a.wav=A"_s } << u"a.wav"_s
                                               << u"none/a.wav"_s << ENOENT << QStringList { u"a.wav=A"_s };
        QTest::newRow("missing source") << QStringList { u"a.wav=A"_s } << u"b.wav"_s << u"c.wav"_s << ENOENT
                                        << QStringList { u"a.wav=A"_s };
        QTest::newRow("a folder is not moved") << QStringList { u"sub/x=X"_s } << u"sub"_s << u"moved"_s
                                               << EISDIR << QStringList { u"sub/"_s, u"sub/x=X"_s };
        // A trailing separator names the folder itself; moving it out or into itself both give
        // EISDIR.
        QTest::newRow("the browsed folder is not moved out")
            << QStringList { u"sub/x=X"_s } << u"sub/"_s << u"sub/../moved"_s << EISDIR
            << QStringList { u"sub/"_s, u"sub/x=X"_s };
        QTest::newRow("the browsed folder is not moved in")
            << QStringList { u"sub/x=X"_s } << u"sub/"_s << u"sub/y"_s << EISDIR
            << QStringList { u"sub/"_s, u"sub/x=X"_s };
    }

    void moveFile()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, error);
        QFETCH(QStringList, after);
        QVERIFY(make(root(), before));
        QCOMPARE(m_commands
                     .moveFile(QFile::encodeName(root() + u'/' + from), QFile::encodeName(root() + u'/' + to))
                     .error,
            error);
        QCOMPARE(snapshot(root()), after);
    }

    void moveOntoAnotherFileSystem_data()
    {
        QTest::addColumn<QStringList>("here");
        QTest::addColumn<QStringList>("there");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QStringList>("hereAfter");
        QTest::addColumn<QStringList>("thereAfter");
        QTest::newRow("moved") << QStringList { u"a.wav=A"_s } << QStringList() << true << QStringList()
                               << QStringList { u"a.wav=A"_s };
        QTest::newRow("onto an existing file there")
            << QStringList { u"a.wav=A"_s } << QStringList { u"a.wav=B"_s } << false
            << QStringList { u"a.wav=A"_s } << QStringList { u"a.wav=B"_s };
        QTest::newRow("onto an existing folder there")
            << QStringList { u"a.wav=A"_s } << QStringList { u"a.wav/"_s } << false
            << QStringList { u"a.wav=A"_s } << QStringList { u"a.wav/"_s };
        // 3 << 20 = 3145728 characters, so the copy must go round more than once.
        const QString big = u"a.wav="_s + QString(3 << 20, u'x');
        QTest::newRow("larger than one copy buffer")
            << QStringList { big } << QStringList() << true << QStringList() << QStringList { big };
    }

    void moveOntoAnotherFileSystem()
    {
        QFETCH(QStringList, here);
        QFETCH(QStringList, there);
        QFETCH(bool, moved);
        QFETCH(QStringList, hereAfter);
        QFETCH(QStringList, thereAfter);
        // /dev/shm is commonly a separate file system; its device number is compared below to be
        // sure.
        m_otherFileSystem = std::make_unique<QTemporaryDir>(u"/dev/shm/tympanel-test-XXXXXX"_s);
        if (!m_otherFileSystem->isValid() || deviceOf(m_otherFileSystem->path()) == deviceOf(root()))
            QSKIP("no second file system (/dev/shm) to move onto");
        QVERIFY(make(root(), here));
        QVERIFY(make(m_otherFileSystem->path(), there));
        // Mode 0640 is set before the move so that the check below shows the move kept it.
        QVERIFY(::chmod(QFile::encodeName(root() + u"/a.wav"_s).constData(), 0640) == 0);
        const QString target = m_otherFileSystem->path() + u"/a.wav"_s;
        QCOMPARE(
            bool(m_commands.moveFile(QFile::encodeName(root() + u"/a.wav"_s), QFile::encodeName(target))),
            moved);
        QCOMPARE(snapshot(root()), hereAfter);
        QCOMPARE(snapshot(m_otherFileSystem->path()), thereAfter);
        struct stat st { };
        if (moved) {
            QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
            // The mask drops the file type bits and keeps the permission bits.
            QCOMPARE(st.st_mode & 07777, 0640u);
        }
    }

    void fallbackSteps_data()
    {
        QTest::addColumn<bool>("byCopy");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("after");
        // Both fallbacks run the same four rows.
        for (const bool byCopy : { false, true }) {
            const char* step = byCopy ? "copy then remove" : "link then unlink";
            QTest::addRow("%s: new name", step)
                << byCopy << QStringList { u"a.wav=A"_s } << 0 << QStringList { u"b.wav=A"_s };
            QTest::addRow("%s: onto an existing file", step)
                << byCopy << QStringList { u"a.wav=A"_s, u"b.wav=B"_s } << EEXIST
                << QStringList { u"a.wav=A"_s, u"b.wav=B"_s };
            QTest::addRow("%s: onto an existing folder", step)
                << byCopy << QStringList { u"a.wav=A"_s, u"b.wav/"_s } << EEXIST
                << QStringList { u"a.wav=A"_s, u"b.wav/"_s };
            QTest::addRow("%s: missing source", step)
                << byCopy << QStringList { u"c.wav=C"_s } << ENOENT << QStringList { u"c.wav=C"_s };
        }
    }

    // The steps used where renaming in place is refused, tried on this file system directly.
    void fallbackSteps()
    {
        QFETCH(bool, byCopy);
        QFETCH(QStringList, before);
        QFETCH(int, error);
        QFETCH(QStringList, after);
        QVERIFY(make(root(), before));
        const QByteArray from = QFile::encodeName(root() + u"/a.wav"_s);
        const QByteArray to = QFile::encodeName(root() + u"/b.wav"_s);
        // Both fallbacks return an error number directly, 0 on success.
        const int result
            = byCopy ? linux_rename::copyThenRemove(from, to) : linux_rename::linkThenUnlink(from, to);
        QCOMPARE(result, error);
        QCOMPARE(snapshot(root()), after);
    }

    void namesThatAreNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("works");
        QTest::addColumn<QList<QByteArray>>("after");
        // Beside each file, the UTF-8 name its bytes would decode to by default, which must stay as it is.
        const QByteArray decoy = "\xef\xbf\xbd\xef\xbf\xbd.wav";
        using L = QList<QByteArray>;
        QTest::newRow("delete") << "delete"_ba
                                << "\xff\xfe.wav"_ba << QByteArray() << true << L { "sub", decoy };
        QTest::newRow("delete the decoy")
            << "delete"_ba << decoy << QByteArray() << true << L { "sub", "\xff\xfe.wav" };
        QTest::newRow("rename to a UTF-8 name")
            << "move"_ba
            << "\xff\xfe.wav"_ba
            << "n\xc3\xa9.wav"_ba << true << L { "n\xc3\xa9.wav", "sub", decoy };
        QTest::newRow("rename to another name that is not UTF-8")
            << "move"_ba
            << "\xff\xfe.wav"_ba
            << "caf\xe9.wav"_ba << true << L { "caf\xe9.wav", "sub", decoy };
        // Moving onto the decoy fails and leaves both files as they were.
        QTest::newRow("rename onto the decoy")
            << "move"_ba
            << "\xff\xfe.wav"_ba << decoy << false << L { "sub", decoy, "\xff\xfe.wav" };
        // The file moves into a folder inside "sub", so the top level shows only sub and the
        // decoy.
        QTest::newRow("into a folder whose name is not UTF-8")
            << "move"_ba
            << "\xff\xfe.wav"_ba
            << "sub/\xcf\xf0\xe8/x.wav"_ba << true << L { "sub", decoy };
        QTest::newRow("a missing name that is not UTF-8")
            << "delete"_ba
            << "\xfe\xff.wav"_ba << QByteArray() << false << L { "sub", decoy, "\xff\xfe.wav" };
    }

    void namesThatAreNotUtf8()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, works);
        QFETCH(QList<QByteArray>, after);
        const QByteArray base = QFile::encodeName(root()) + '/';
        // files::write because QFile cannot name these bytes.
        QVERIFY(files::write(base + "\xff\xfe.wav", "target"));
        QVERIFY(files::write(base + "\xef\xbf\xbd\xef\xbf\xbd.wav", "decoy"));
        QVERIFY(files::makeFolder(base + "sub"));
        QVERIFY(files::makeFolder(base + "sub/\xcf\xf0\xe8"));
        const bool done = bool(command == "delete" ? m_commands.deleteFile(base + from)
                                                   : m_commands.moveFile(base + from, base + to));
        QCOMPARE(done, works);
        // entries sorts by bytes, so the expected lists are in byte order, with "n\xc3\xa9.wav"
        // before "sub" and the decoy before "\xff\xfe.wav".
        QCOMPARE(files::entries(base), after);
        // Whenever the decoy remains, its contents must be untouched.
        if (after.contains("\xef\xbf\xbd\xef\xbf\xbd.wav"))
            QCOMPARE(files::read(base + "\xef\xbf\xbd\xef\xbf\xbd.wav"), "decoy"_ba);
        // After a move the target's contents must be found at the new name.
        if (works && command == "move")
            QCOMPARE(files::read(base + to), "target"_ba);
    }

    void moveNotUtf8OntoAnotherFileSystem()
    {
        m_otherFileSystem = std::make_unique<QTemporaryDir>(u"/dev/shm/tympanel-test-XXXXXX"_s);
        if (!m_otherFileSystem->isValid() || deviceOf(m_otherFileSystem->path()) == deviceOf(root()))
            QSKIP("no second file system (/dev/shm) to move onto");
        const QByteArray from = QFile::encodeName(root()) + "/caf\xe9.wav";
        const QByteArray to = QFile::encodeName(m_otherFileSystem->path()) + "/\xcf\xf0\xe8.wav";
        QVERIFY(files::write(from, "moved"));
        QVERIFY(m_commands.moveFile(from, to));
        QVERIFY(!files::exists(from));
        QCOMPARE(files::read(to), "moved"_ba);
    }

    void copyMovesALinkAsALink()
    {
        QVERIFY(make(root(), QStringList { u"target.wav=T"_s }));
        // The link's target is relative, so copyThenRemove must make the new link with that same
        // target to reach the same file from b.wav.
        QVERIFY(QFile::link(u"target.wav"_s, root() + u"/a.wav"_s));
        QCOMPARE(linux_rename::copyThenRemove(
                     QFile::encodeName(root() + u"/a.wav"_s), QFile::encodeName(root() + u"/b.wav"_s)),
            0);
        // symLinkTarget resolves to an absolute path, hence the comparison with the full path.
        QCOMPARE(QFileInfo(root() + u"/b.wav"_s).symLinkTarget(), root() + u"/target.wav"_s);
        QVERIFY(!QFileInfo::exists(root() + u"/a.wav"_s));
    }
};

QTEST_GUILESS_MAIN(TestFileCommands)
#include "tst_filecommands.moc"
