#include "Paths.h"
#include "RunError.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

class PathsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_game = m_dir->filePath(QStringLiteral("game"));
        m_app = m_game + QStringLiteral("/update");
        m_outside = m_dir->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(m_app));
        QVERIFY(QDir().mkpath(m_game + QStringLiteral("/sounds/fx")));
        QVERIFY(QDir().mkpath(m_outside));
        QVERIFY(QFile::link(m_outside, m_game + QStringLiteral("/away")));
        QVERIFY(
            QFile::link(m_outside + QStringLiteral("/secret.txt"), m_game + QStringLiteral("/dangling.txt")));
        QFile secret(m_outside + QStringLiteral("/present.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(secret.fileName(), m_game + QStringLiteral("/points-out.txt")));
        QVERIFY(QFile::link(m_game + QStringLiteral("/sounds"), m_game + QStringLiteral("/sounds-link")));
    }

    void path2file_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("backslashes") << "sounds\\fx\\hit.wav"
                                     << "hit.wav";
        QTest::newRow("mixed separators") << "a/b\\c.txt"
                                          << "c.txt";
        QTest::newRow("slashes") << "data/maps/one.map"
                                 << "one.map";
        QTest::newRow("no separator") << "kelvaro.exe"
                                      << "kelvaro.exe";
        QTest::newRow("one character") << "x"
                                       << "x";
        QTest::newRow("one separator alone") << "\\"
                                             << "\\";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("ends in separator") << "a\\b\\"
                                           << "b\\";
        QTest::newRow("ends in slash") << "dir/"
                                       << "dir/";
        QTest::newRow("leading separator") << "\\top.txt"
                                           << "top.txt";
        QTest::newRow("one-letter name") << "a/b"
                                         << "b";
    }

    void path2file()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        const QString before = path;
        QCOMPARE(::path2file(path), name);
        QCOMPARE(path, before);
    }

    void installTarget_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("target"); // relative to the game folder; empty: not installed
        QTest::newRow("game folder itself") << "readme.txt"
                                            << "readme.txt";
        QTest::newRow("backslashes") << "sounds\\fx\\hit.wav"
                                     << "sounds/fx/hit.wav";
        QTest::newRow("slashes") << "sounds/fx/hit.wav"
                                 << "sounds/fx/hit.wav";
        QTest::newRow("updater folder") << "update\\ver.txt"
                                        << "update/ver.txt";
        QTest::newRow("missing folder still a target") << "maps\\one.map"
                                                       << "maps/one.map";
        QTest::newRow("leading separator stays inside") << "\\etc\\passwd"
                                                        << "etc/passwd";
        QTest::newRow("link inside the game folder") << "sounds-link/fx/hit.wav"
                                                     << "sounds-link/fx/hit.wav";
        QTest::newRow("parent folder") << "..\\evil.txt"
                                       << "";
        QTest::newRow("parent folder with slashes") << "../evil.txt"
                                                    << "";
        QTest::newRow("climbs back in") << "sounds\\..\\readme.txt"
                                        << "";
        QTest::newRow("deep climb out") << "sounds/fx/../../../evil.txt"
                                        << "";
        QTest::newRow("only dots") << ".."
                                   << "";
        QTest::newRow("folder linked outside") << "away\\evil.txt"
                                               << "";
        QTest::newRow("file linked outside") << "points-out.txt"
                                             << "";
        QTest::newRow("dangling link") << "dangling.txt"
                                       << "";
        QTest::newRow("the game folder") << "."
                                         << "";
    }

    void installTarget()
    {
        QFETCH(QString, entry);
        QFETCH(QString, target);
        const std::optional<QString> got = ::installTarget(m_app, entry);
        if (target.isEmpty()) {
            QVERIFY2(!got, qPrintable(got.value_or(QString())));
        } else {
            QVERIFY(got);
            QCOMPARE(*got, QDir(m_game).canonicalPath() + QLatin1Char('/') + target);
        }
    }

    void installFileReplacesByRename()
    {
        const QString staged = m_app + QStringLiteral("/hit.wav");
        const QString target = m_game + QStringLiteral("/sounds/fx/hit.wav");
        writeFile(staged, QByteArray(3 << 20, 'n'));
        writeFile(target, "old bytes");
        QFile old(target);
        QVERIFY(old.open(QIODevice::ReadOnly));

        ::installFile(staged, target);

        QCOMPARE(readFile(target), QByteArray(3 << 20, 'n'));
        QCOMPARE(old.readAll(), QByteArray("old bytes"));
        QCOMPARE(QDir(m_game + QStringLiteral("/sounds/fx")).entryList(QDir::Files | QDir::Hidden),
            QStringList { "hit.wav" });
        QVERIFY(!QFile::exists(staged));
    }

    void installFileKeepsTheTargetsPermissions()
    {
        const QString staged = m_app + QStringLiteral("/kelvaro");
        const QString target = m_game + QStringLiteral("/kelvaro");
        writeFile(staged, "new program");
        writeFile(target, "old program");
        const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(target, executable));
        ::installFile(staged, target);
        QCOMPARE(readFile(target), QByteArray("new program"));
        QCOMPARE(QFileInfo(target).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            executable);
    }

    void installFileAcrossFileSystems()
    {
        QTemporaryDir other(QStringLiteral("/dev/shm/update-staging-XXXXXX"));
        if (!other.isValid() || QStorageInfo(other.path()).device() == QStorageInfo(m_game).device())
            QSKIP("no second file system at /dev/shm");
        const QString staged = other.filePath(QStringLiteral("hit.wav"));
        const QString target = m_game + QStringLiteral("/sounds/fx/hit.wav");
        writeFile(staged, "from elsewhere");
        writeFile(target, "old bytes");
        QFile old(target);
        QVERIFY(old.open(QIODevice::ReadOnly));
        ::installFile(staged, target);
        QCOMPARE(readFile(target), QByteArray("from elsewhere"));
        QCOMPARE(old.readAll(), QByteArray("old bytes"));
        QCOMPARE(QDir(m_game + QStringLiteral("/sounds/fx")).entryList(QDir::Files | QDir::Hidden),
            QStringList { "hit.wav" });
    }

    void installFileEmpty()
    {
        const QString staged = m_app + QStringLiteral("/empty.cfg");
        writeFile(staged, QByteArray());
        writeFile(m_game + QStringLiteral("/empty.cfg"), "was full");
        ::installFile(staged, m_game + QStringLiteral("/empty.cfg"));
        QCOMPARE(readFile(m_game + QStringLiteral("/empty.cfg")), QByteArray());
    }

    void installFileFailures_data()
    {
        QTest::addColumn<QString>("staged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("error");
        QTest::newRow("missing folder") << "update/a.txt"
                                        << "maps/a.txt" << 76;
        QTest::newRow("target is a folder") << "update/a.txt"
                                            << "sounds" << 75;
        QTest::newRow("staged copy gone") << "update/gone.txt"
                                          << "a.txt" << 53;
    }

    void installFileFailures()
    {
        QFETCH(QString, staged);
        QFETCH(QString, target);
        QFETCH(int, error);
        writeFile(m_app + QStringLiteral("/a.txt"), "new");
        try {
            ::installFile(m_game + QLatin1Char('/') + staged, m_game + QLatin1Char('/') + target);
            QFAIL("no error");
        } catch (const RunError& e) {
            QCOMPARE(e.number(), error);
        }
        QVERIFY(!QFile::exists(m_game + QStringLiteral("/maps")));
        QVERIFY(QFileInfo(m_game + QStringLiteral("/sounds")).isDir());
    }

    void entryUrl_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "info.ver"
                               << "http://h.example/p/info.ver";
        QTest::newRow("subfolders") << "sounds/fx/hit.wav"
                                    << "http://h.example/p/sounds/fx/hit.wav";
        QTest::newRow("query mark stays in the path") << "a?b#c"
                                                      << "http://h.example/p/a%3Fb%23c";
        QTest::newRow("percent stays literal") << "100%25"
                                               << "http://h.example/p/100%2525";
    }

    void entryUrl()
    {
        QFETCH(QString, entry);
        QFETCH(QString, url);
        const QUrl got = ::entryUrl(QStringLiteral("http://h.example/p/"), entry);
        QCOMPARE(got.toString(QUrl::FullyEncoded), url);
        QCOMPARE(got.host(), QStringLiteral("h.example"));
    }

private:
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_game;
    QString m_app;
    QString m_outside;
};

QTEST_GUILESS_MAIN(PathsTest)
#include "tst_paths.moc"
