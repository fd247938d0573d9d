/*
 * Tests the core path helpers against a real temporary folder tree. `init` rebuilds the tree
 * before each test: a game folder holding the updater folder, a sibling folder outside it, and
 * symlinks that point inside, outside or nowhere. `path2file` and `entryUrl` are checked on
 * strings alone. `installTarget` is checked on whether an entry resolves inside the game folder
 * through those links, and `installFile` on how it replaces, keeps permissions and fails.
 * `readablePath` is checked on how it shows path bytes that are not valid UTF-8, and one test
 * checks that an error's detail uses that form.
 */
#include "core/Install.h"
#include "core/Paths.h"
#include "core/RunError.h"
#include "core/SafeFiles.h"
#include "platform/LinuxFileSystem.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestPaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before every test function. Resetting `m_dir` deletes the previous
    // `QTemporaryDir` and its tree, so each test starts from the same fresh layout.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_game = m_dir->filePath(u"game"_s);
        m_app = m_game + u"/update"_s;
        m_outside = m_dir->filePath(u"outside"_s);
        QVERIFY(QDir().mkpath(m_app));
        QVERIFY(QDir().mkpath(m_game + u"/sounds/fx"_s));
        QVERIFY(QDir().mkpath(m_outside));
        // These four links give the `installTarget` rows their cases: `away` points to a folder
        // outside, `dangling.txt` to a file outside that does not exist, `points-out.txt` to an
        // existing file outside, and `sounds-link` to a folder inside the game folder.
        QVERIFY(QFile::link(m_outside, m_game + u"/away"_s));
        QVERIFY(QFile::link(m_outside + u"/secret.txt"_s, m_game + u"/dangling.txt"_s));
        // Opening the file write-only creates `present.txt`, so `points-out.txt` is a working link
        // outside rather than a dangling one.
        QFile secret(m_outside + u"/present.txt"_s);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(secret.fileName(), m_game + u"/points-out.txt"_s));
        QVERIFY(QFile::link(m_game + u"/sounds"_s, m_game + u"/sounds-link"_s));
    }

    // The rows expect the text after the last `/` or `\`, with the final character never counted
    // as a split point. So `a\b\` gives `b\`, `dir/` stays whole, and a lone `\` is returned as it
    // is.
    void path2file_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("backslashes") << u"sounds\\fx\\hit.wav"_s << u"hit.wav"_s;
        QTest::newRow("mixed separators") << u"a/b\\c.txt"_s << u"c.txt"_s;
        QTest::newRow("slashes") << u"data/maps/one.map"_s << u"one.map"_s;
        QTest::newRow("no separator") << u"kelvaro.exe"_s << u"kelvaro.exe"_s;
        QTest::newRow("one character") << u"x"_s << u"x"_s;
        QTest::newRow("one separator alone") << u"\\"_s << u"\\"_s;
        QTest::newRow("empty") << u""_s << u""_s;
        QTest::newRow("ends in separator") << u"a\\b\\"_s << u"b\\"_s;
        QTest::newRow("ends in slash") << u"dir/"_s << u"dir/"_s;
        QTest::newRow("leading separator") << u"\\top.txt"_s << u"top.txt"_s;
        QTest::newRow("one-letter name") << u"a/b"_s << u"b"_s;
    }

    void path2file()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        const QString before = path;
        QCOMPARE(::path2file(path), name);
        // Checks that `path2file` leaves the string it was given unchanged.
        QCOMPARE(path, before);
    }

    // Entries resolve against the parent of the updater folder. Any `..` step is refused, even one
    // that lands back inside, while `..x` is an ordinary name. A link is refused when it leads
    // outside or nowhere, and a link inside keeps its own name in the result.
    void installTarget_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("target"); // relative to the game folder; empty: not installed
        QTest::newRow("game folder itself") << u"readme.txt"_s << u"readme.txt"_s;
        QTest::newRow("backslashes") << u"sounds\\fx\\hit.wav"_s << u"sounds/fx/hit.wav"_s;
        QTest::newRow("slashes") << u"sounds/fx/hit.wav"_s << u"sounds/fx/hit.wav"_s;
        QTest::newRow("updater folder") << u"update\\ver.txt"_s << u"update/ver.txt"_s;
        QTest::newRow("missing folder still a target") << u"maps\\one.map"_s << u"maps/one.map"_s;
        QTest::newRow("leading separator stays inside") << u"\\etc\\passwd"_s << u"etc/passwd"_s;
        QTest::newRow("link inside the game folder")
            << u"sounds-link/fx/hit.wav"_s << u"sounds-link/fx/hit.wav"_s;
        QTest::newRow("parent folder") << u"..\\evil.txt"_s << u""_s;
        QTest::newRow("parent folder with slashes") << u"../evil.txt"_s << u""_s;
        QTest::newRow("climbs back in") << u"sounds\\..\\readme.txt"_s << u""_s;
        QTest::newRow("deep climb out") << u"sounds/fx/../../../evil.txt"_s << u""_s;
        QTest::newRow("only dots") << u".."_s << u""_s;
        QTest::newRow("parent folder, then a name") << u"../x"_s << u""_s;
        QTest::newRow("ends in a parent step") << u"x\\.."_s << u""_s;
        QTest::newRow("climbs out through a subfolder") << u"a/../../x"_s << u""_s;
        QTest::newRow("dots in a name stay a name") << u"sounds/..x"_s << u"sounds/..x"_s;
        QTest::newRow("folder linked outside") << u"away\\evil.txt"_s << u""_s;
        QTest::newRow("missing folder behind a link outside") << u"away\\new\\evil.txt"_s << u""_s;
        QTest::newRow("missing folders inside a link inside")
            << u"sounds-link/new/deeper/hit.wav"_s << u"sounds-link/new/deeper/hit.wav"_s;
        QTest::newRow("file linked outside") << u"points-out.txt"_s << u""_s;
        QTest::newRow("dangling link") << u"dangling.txt"_s << u""_s;
        QTest::newRow("below a dangling link") << u"dangling.txt/new.txt"_s << u""_s;
        QTest::newRow("the game folder") << u"."_s << u""_s;
    }

    void installTarget()
    {
        QFETCH(QString, entry);
        QFETCH(QString, target);
        // The updater folder `m_app` is passed, yet every expected target lies under `m_game`, its
        // parent.
        const std::optional<QByteArray> got = ::installTarget(QFile::encodeName(m_app), entry, m_files);
        if (target.isEmpty()) {
            QVERIFY2(!got, got.value_or(QByteArray()).constData());
        } else {
            QVERIFY(got);
            // Only the game folder's prefix is canonical, because the temporary folder may itself
            // sit behind a link. The rest stays as the entry wrote it, so `sounds-link` is not
            // resolved to `sounds`.
            QCOMPARE(*got, QFile::encodeName(QDir(m_game).canonicalPath() + QLatin1Char('/') + target));
        }
    }

    // The staged file is `3 << 20` = 3145728 bytes. The handle opened on the old target still
    // reads the old bytes, which shows the target was replaced by a new file rather than rewritten
    // in place. The hidden-inclusive listing shows no temporary file was left beside it.
    void installFileReplacesByRename()
    {
        const QString staged = m_app + u"/hit.wav"_s;
        const QString target = m_game + u"/sounds/fx/hit.wav"_s;
        writeFile(staged, QByteArray(3 << 20, 'n'));
        writeFile(target, "old bytes");
        QFile old(target);
        QVERIFY(old.open(QIODevice::ReadOnly));

        ::installFile(QFile::encodeName(staged), QFile::encodeName(target), m_files);

        QCOMPARE(readFile(target), QByteArray(3 << 20, 'n'));
        QCOMPARE(old.readAll(), QByteArray("old bytes"));
        QCOMPARE(QDir(m_game + u"/sounds/fx"_s).entryList(QDir::Files | QDir::Hidden),
            QStringList { u"hit.wav"_s });
        QVERIFY(!QFile::exists(staged));
    }

    void installFileKeepsTheTargetsPermissions()
    {
        const QString staged = m_app + u"/kelvaro"_s;
        const QString target = m_game + u"/kelvaro"_s;
        writeFile(staged, "new program");
        writeFile(target, "old program");
        const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(target, executable));
        ::installFile(QFile::encodeName(staged), QFile::encodeName(target), m_files);
        QCOMPARE(readFile(target), QByteArray("new program"));
        // `QFileInfo` sets the User flags from the current user's access, so they are masked off.
        // The owner, group and other bits must then match the mode the target had before the
        // install.
        QCOMPARE(QFileInfo(target).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            executable);
    }

    void installFileAcrossFileSystems()
    {
        // A second file system is needed so the staged file cannot simply be renamed onto the
        // target. The test skips when `/dev/shm` is missing or shares the game folder's device.
        QTemporaryDir other(u"/dev/shm/update-staging-XXXXXX"_s);
        if (!other.isValid() || QStorageInfo(other.path()).device() == QStorageInfo(m_game).device())
            QSKIP("no second file system at /dev/shm");
        const QString staged = other.filePath(u"hit.wav"_s);
        const QString target = m_game + u"/sounds/fx/hit.wav"_s;
        writeFile(staged, "from elsewhere");
        writeFile(target, "old bytes");
        QFile old(target);
        QVERIFY(old.open(QIODevice::ReadOnly));
        ::installFile(QFile::encodeName(staged), QFile::encodeName(target), m_files);
        QCOMPARE(readFile(target), QByteArray("from elsewhere"));
        QCOMPARE(old.readAll(), QByteArray("old bytes"));
        QCOMPARE(QDir(m_game + u"/sounds/fx"_s).entryList(QDir::Files | QDir::Hidden),
            QStringList { u"hit.wav"_s });
    }

    // An empty staged file must empty the target, not leave its old content.
    void installFileEmpty()
    {
        const QString staged = m_app + u"/empty.cfg"_s;
        writeFile(staged, QByteArray());
        writeFile(m_game + u"/empty.cfg"_s, "was full");
        ::installFile(QFile::encodeName(staged), QFile::encodeName(m_game + u"/empty.cfg"_s), m_files);
        QCOMPARE(readFile(m_game + u"/empty.cfg"_s), QByteArray());
    }

    // Paths are relative to the game folder. The `error` column holds the `RunError` number each
    // case must throw.
    void installFileFailures_data()
    {
        QTest::addColumn<QString>("staged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("error");
        QTest::newRow("missing folder") << u"update/a.txt"_s << u"maps/a.txt"_s << 76;
        QTest::newRow("target is a folder") << u"update/a.txt"_s << u"sounds"_s << 75;
        // `gone.txt` is never written, so the staged copy does not exist.
        QTest::newRow("staged copy gone") << u"update/gone.txt"_s << u"a.txt"_s << 53;
    }

    void installFileFailures()
    {
        QFETCH(QString, staged);
        QFETCH(QString, target);
        QFETCH(int, error);
        writeFile(m_app + u"/a.txt"_s, "new");
        try {
            ::installFile(QFile::encodeName(m_game + QLatin1Char('/') + staged),
                QFile::encodeName(m_game + QLatin1Char('/') + target), m_files);
            QFAIL("no error");
        } catch (const RunError& e) {
            QCOMPARE(e.number(), error);
        }
        // After any failure the missing `maps` folder must still be absent and `sounds` must still
        // be a folder: `installFile` neither created nor replaced anything.
        QVERIFY(!QFile::exists(m_game + u"/maps"_s));
        QVERIFY(QFileInfo(m_game + u"/sounds"_s).isDir());
    }

    // Each entry is percent-encoded under the base URL, `?`, `#` and `%` included. Each character
    // below 256 becomes one byte, so é is `%E9`. A backslash is kept as `%5C` in the URL, yet
    // still counts as a separator when looking for `..` steps.
    void entryUrl_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("url"); // empty: never fetched
        QTest::newRow("plain") << u"info.ver"_s << u"http://h.example/p/info.ver"_s;
        QTest::newRow("subfolders") << u"sounds/fx/hit.wav"_s << u"http://h.example/p/sounds/fx/hit.wav"_s;
        QTest::newRow("query mark stays in the path") << u"a?b#c"_s << u"http://h.example/p/a%3Fb%23c"_s;
        QTest::newRow("percent stays literal") << u"100%25"_s << u"http://h.example/p/100%2525"_s;
        QTest::newRow("8-bit characters are their bytes")
            << QString::fromLatin1("caf\xe9\\\xff") << u"http://h.example/p/caf%E9%5C%FF"_s;
        QTest::newRow("dots in a name stay a name") << u"a/..x/..."_s << u"http://h.example/p/a/..x/..."_s;
        QTest::newRow("parent folder") << u"../x"_s << u""_s;
        QTest::newRow("only dots") << u".."_s << u""_s;
        QTest::newRow("ends in a parent step") << u"x\\.."_s << u""_s;
        QTest::newRow("climbs out through a subfolder") << u"a/../../x"_s << u""_s;
        QTest::newRow("parent step behind a backslash") << u"a\\..\\..\\x"_s << u""_s;
    }

    void entryUrl()
    {
        QFETCH(QString, entry);
        QFETCH(QString, url);
        const std::optional<QUrl> got = ::entryUrl(u"http://h.example/p/"_s, entry);
        if (url.isEmpty()) {
            QVERIFY2(!got, qPrintable(got.value_or(QUrl()).toString()));
            return;
        }
        QVERIFY(got);
        QCOMPARE(got->toString(QUrl::FullyEncoded), url);
        // Checks that no entry can move the request to another host.
        QCOMPARE(got->host(), u"h.example"_s);
    }

    // Valid UTF-8 is decoded. Every byte of an invalid, overlong, surrogate, out-of-range or
    // cut-short sequence, and every control or zero byte, is shown as `\x` with two uppercase hex
    // digits.
    void readablePath_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("/games/kelvaro/update") << u"/games/kelvaro/update"_s;
        QTest::newRow("UTF-8") << QByteArray("/games/caf\xc3\xa9") << u"/games/caf\u00e9"_s;
        QTest::newRow("Latin-1") << QByteArray("/games/caf\xe9/x") << u"/games/caf\\xE9/x"_s;
        QTest::newRow("Windows-1251")
            << QByteArray("/\xc8\xe3\xf0\xe0 Kelvaro") << u"/\\xC8\\xE3\\xF0\\xE0 Kelvaro"_s;
        QTest::newRow("ff fe") << QByteArray("/\xff\xfe") << u"/\\xFF\\xFE"_s;
        QTest::newRow("sequence cut short") << QByteArray("/a\xe2\x82") << u"/a\\xE2\\x82"_s;
        QTest::newRow("overlong slash") << QByteArray("/\xc0\xaf") << u"/\\xC0\\xAF"_s;
        QTest::newRow("surrogate") << QByteArray("/\xed\xa0\x80") << u"/\\xED\\xA0\\x80"_s;
        QTest::newRow("above U+10FFFF") << QByteArray("/\xf4\x90\x80\x80") << u"/\\xF4\\x90\\x80\\x80"_s;
        QTest::newRow("four-byte sequence") << QByteArray("/\xf0\x9f\x8e\xb5") << u"/\U0001F3B5"_s;
        QTest::newRow("control characters") << QByteArray("/a\nb\x01\x7f") << u"/a\\x0Ab\\x01\\x7F"_s;
        // The explicit length 4 keeps the zero byte, which would otherwise end the literal.
        QTest::newRow("zero byte") << QByteArray("/a\0b", 4) << u"/a\\x00b"_s;
    }

    void readablePath()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, shown);
        QCOMPARE(::readablePath(path), shown);
    }

    // A failure in a folder whose name is no text names the folder's own bytes, readably.
    void failureNamesTheBytesReadably()
    {
        const QByteArray folder = QFile::encodeName(m_dir->path()) + "/caf\xe9";
        QVERIFY(m_files.makeFolder(folder).kind == SystemError::Kind::None);
        const QByteArray path = folder + "/ver.txt";
        ::writeNewFile(m_files, path, "first", false);
        try {
            ::writeNewFile(m_files, path, "second", false);
            QFAIL("no error");
        } catch (const RunError& e) {
            QCOMPARE(e.number(), 75);
            QCOMPARE(e.detail(), m_dir->path() + u"/caf\\xE9/ver.txt (File exists)"_s);
        }
        // The failed write must leave the first content intact.
        QByteArray bytes;
        QVERIFY(!m_files.readFile(path, 100, bytes).failed());
        QCOMPARE(bytes, QByteArray("first"));
        // The folder is removed through `m_files`, which takes the byte path as it is.
        QVERIFY(!m_files.removeTree(folder).failed());
    }

private:
    // `QVERIFY` and `QCOMPARE` here record a failure but return only from this helper; the calling
    // test carries on.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // `<missing>` tells an absent file apart from an empty one, which `installFileEmpty`
        // relies on.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // This object is shared by every test and, unlike the tree, is not rebuilt by `init`.
    LinuxFileSystem m_files;
    // It is held by pointer so `init` can swap in a new temporary folder for each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_game;
    // The updater folder, `update` inside `m_game`.
    QString m_app;
    // A sibling of the game folder, which the links `away` and `points-out.txt` reach.
    QString m_outside;
};

// Runs the tests with a `QCoreApplication`, so no display is needed.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
