#include "FileCommands.h"
#include "LinuxFileCommands.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/Strings.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// A folder's contents as "relative/path=contents" for files, "relative/path/" for folders,
// "relative/path->target" for links, sorted.
QStringList snapshot(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = base.relativeFilePath(path);
        if (info.isSymLink()) {
            entries << relative + QStringLiteral("->") + info.symLinkTarget();
        } else if (info.isDir()) {
            entries << relative + QLatin1Char('/');
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entries << relative + QLatin1Char('=') + QString::fromUtf8(file.readAll());
        }
    }
    entries.sort();
    return entries;
}

// Entries as in snapshot(): a trailing "/" makes a folder, "name=contents" a file.
bool make(const QString& root, const QStringList& entries)
{
    for (const QString& entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            if (!QDir(root).mkpath(entry))
                return false;
            continue;
        }
        const qsizetype split = entry.indexOf(QLatin1Char('='));
        const QString path = root + QLatin1Char('/') + entry.left(split);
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
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
}

} // namespace

class TestFileCommands : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FileCommands> m_commands = createFileCommands();
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_otherFileSystem;

    QString root() const { return m_dir->path(); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        m_dir.reset();
        m_otherFileSystem.reset();
    }

    void deleteFile_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("file") << strings({ "a.wav=A", "b.wav=B" }) << "a.wav" << true
                              << strings({ "b.wav=B" });
        QTest::newRow("empty folder stays")
            << strings({ "empty/" }) << "empty" << false << strings({ "empty/" });
        QTest::newRow("empty folder with separator stays")
            << strings({ "empty/" }) << "empty/" << false << strings({ "empty/" });
        QTest::newRow("folder with files stays")
            << strings({ "full/x=X" }) << "full" << false << strings({ "full/", "full/x=X" });
        QTest::newRow("the browsed folder itself stays")
            << strings({ "a.wav=A" }) << "" << false << strings({ "a.wav=A" });
        QTest::newRow("missing file") << strings({ "a.wav=A" }) << "b.wav" << false << strings({ "a.wav=A" });
        QTest::newRow("file under a separator")
            << strings({ "a.wav=A" }) << "a.wav/" << false << strings({ "a.wav=A" });
    }

    void deleteFile()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, target);
        QFETCH(bool, deleted);
        QFETCH(QStringList, after);
        QVERIFY(make(root(), before));
        QCOMPARE(m_commands->deleteFile(root() + QLatin1Char('/') + target), deleted);
        QCOMPARE(snapshot(root()), after);
    }

    void deleteRemovesALinkNotItsTarget()
    {
        QVERIFY(make(root(), strings({ "a.wav=A" })));
        QVERIFY(QFile::link(root() + QStringLiteral("/a.wav"), root() + QStringLiteral("/link")));
        QVERIFY(m_commands->deleteFile(root() + QStringLiteral("/link")));
        QCOMPARE(snapshot(root()), strings({ "a.wav=A" }));
    }

    void moveFile_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("plain rename") << strings({ "a.wav=A" }) << "a.wav"
                                      << "b.wav" << true << strings({ "b.wav=A" });
        QTest::newRow("onto an existing file") << strings({ "a.wav=A", "b.wav=B" }) << "a.wav"
                                               << "b.wav" << false << strings({ "a.wav=A", "b.wav=B" });
        QTest::newRow("onto itself") << strings({ "a.wav=A" }) << "a.wav"
                                     << "a.wav" << false << strings({ "a.wav=A" });
        QTest::newRow("onto an existing folder") << strings({ "a.wav=A", "sub/" }) << "a.wav"
                                                 << "sub" << false << strings({ "a.wav=A", "sub/" });
        QTest::newRow("into a subfolder") << strings({ "a.wav=A", "sub/" }) << "a.wav"
                                          << "sub/a.wav" << true << strings({ "sub/", "sub/a.wav=A" });
        QTest::newRow("up a level") << strings({ "sub/a.wav=A" }) << "sub/a.wav"
                                    << "sub/../b.wav" << true << strings({ "b.wav=A", "sub/" });
        QTest::newRow("into a missing folder") << strings({ "a.wav=A" }) << "a.wav"
                                               << "none/a.wav" << false << strings({ "a.wav=A" });
        QTest::newRow("missing source") << strings({ "a.wav=A" }) << "b.wav"
                                        << "c.wav" << false << strings({ "a.wav=A" });
        QTest::newRow("a folder is not moved") << strings({ "sub/x=X" }) << "sub"
                                               << "moved" << false << strings({ "sub/", "sub/x=X" });
        QTest::newRow("the browsed folder is not moved out")
            << strings({ "sub/x=X" }) << "sub/"
            << "sub/../moved" << false << strings({ "sub/", "sub/x=X" });
        QTest::newRow("the browsed folder is not moved in")
            << strings({ "sub/x=X" }) << "sub/"
            << "sub/y" << false << strings({ "sub/", "sub/x=X" });
    }

    void moveFile()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, moved);
        QFETCH(QStringList, after);
        QVERIFY(make(root(), before));
        QCOMPARE(
            m_commands->moveFile(root() + QLatin1Char('/') + from, root() + QLatin1Char('/') + to), moved);
        QCOMPARE(snapshot(root()), after);
    }

    void moveOntoAnotherFileSystem_data()
    {
        QTest::addColumn<QStringList>("here");
        QTest::addColumn<QStringList>("there");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QStringList>("hereAfter");
        QTest::addColumn<QStringList>("thereAfter");
        QTest::newRow("moved") << strings({ "a.wav=A" }) << QStringList() << true << QStringList()
                               << strings({ "a.wav=A" });
        QTest::newRow("onto an existing file there")
            << strings({ "a.wav=A" }) << strings({ "a.wav=B" }) << false << strings({ "a.wav=A" })
            << strings({ "a.wav=B" });
        QTest::newRow("onto an existing folder there")
            << strings({ "a.wav=A" }) << strings({ "a.wav/" }) << false << strings({ "a.wav=A" })
            << strings({ "a.wav/" });
        const QString big = QStringLiteral("a.wav=") + QString(3 << 20, QLatin1Char('x'));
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
        m_otherFileSystem = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tympanel-test-XXXXXX"));
        if (!m_otherFileSystem->isValid() || deviceOf(m_otherFileSystem->path()) == deviceOf(root()))
            QSKIP("no second file system (/dev/shm) to move onto");
        QVERIFY(make(root(), here));
        QVERIFY(make(m_otherFileSystem->path(), there));
        QVERIFY(::chmod(QFile::encodeName(root() + QStringLiteral("/a.wav")).constData(), 0640) == 0);
        const QString target = m_otherFileSystem->path() + QStringLiteral("/a.wav");
        QCOMPARE(m_commands->moveFile(root() + QStringLiteral("/a.wav"), target), moved);
        QCOMPARE(snapshot(root()), hereAfter);
        QCOMPARE(snapshot(m_otherFileSystem->path()), thereAfter);
        struct stat st { };
        if (moved) {
            QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, 0640u);
        }
    }

    void fallbackSteps_data()
    {
        QTest::addColumn<bool>("byCopy");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("after");
        for (const bool byCopy : { false, true }) {
            const char* step = byCopy ? "copy then remove" : "link then unlink";
            QTest::addRow("%s: new name", step)
                << byCopy << strings({ "a.wav=A" }) << 0 << strings({ "b.wav=A" });
            QTest::addRow("%s: onto an existing file", step)
                << byCopy << strings({ "a.wav=A", "b.wav=B" }) << EEXIST << strings({ "a.wav=A", "b.wav=B" });
            QTest::addRow("%s: onto an existing folder", step)
                << byCopy << strings({ "a.wav=A", "b.wav/" }) << EEXIST << strings({ "a.wav=A", "b.wav/" });
            QTest::addRow("%s: missing source", step)
                << byCopy << strings({ "c.wav=C" }) << ENOENT << strings({ "c.wav=C" });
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
        const QByteArray from = QFile::encodeName(root() + QStringLiteral("/a.wav"));
        const QByteArray to = QFile::encodeName(root() + QStringLiteral("/b.wav"));
        const int result
            = byCopy ? linux_rename::copyThenRemove(from, to) : linux_rename::linkThenUnlink(from, to);
        QCOMPARE(result, error);
        QCOMPARE(snapshot(root()), after);
    }

    void copyMovesALinkAsALink()
    {
        QVERIFY(make(root(), strings({ "target.wav=T" })));
        QVERIFY(QFile::link(QStringLiteral("target.wav"), root() + QStringLiteral("/a.wav")));
        QCOMPARE(linux_rename::copyThenRemove(QFile::encodeName(root() + QStringLiteral("/a.wav")),
                     QFile::encodeName(root() + QStringLiteral("/b.wav"))),
            0);
        QCOMPARE(QFileInfo(root() + QStringLiteral("/b.wav")).symLinkTarget(),
            root() + QStringLiteral("/target.wav"));
        QVERIFY(!QFileInfo::exists(root() + QStringLiteral("/a.wav")));
    }
};

QTEST_GUILESS_MAIN(TestFileCommands)
#include "tst_filecommands.moc"
