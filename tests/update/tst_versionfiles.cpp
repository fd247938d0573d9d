/*
 * Tests the version-file helpers with Qt Test. It covers a line reader that ends lines at CR or CR
 * LF, reading ver.txt's second line as the version, and rewriting ver.txt by renaming a new file
 * into place. It also covers parsing info.ver into the paths to fetch. init gives each test a
 * fresh temporary directory and makes it current, so relative names such as "ver.txt" land there.
 * Readers are checked both through LinuxFileSystem and from raw bytes, and the two must agree.
 * Failures arrive as RunError numbers: the rows expect 62 past the end, 53 for a missing file and
 * 75 for what is no small regular file.
 */
#include "core/RunError.h"
#include "core/VersionFiles.h"
#include "platform/LinuxFileSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Failed checks inside this void helper record the failure and return from the helper only, so the
// calling test keeps running.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Builds an info.ver text whose first line is "v2" and the paths data\file1.pak to data\fileN.pak,
// then a "v1" line; for count 2 it gives "v2 data\file1.pak data\file2.pak\r\nv1\r\n", so with v1
// installed every path is above it.
QByteArray distinctPaths(int count)
{
    QByteArray text = "v2";
    for (int i = 1; i <= count; ++i)
        text += " data\\file" + QByteArray::number(i) + ".pak";
    return text + "\r\nv1\r\n";
}

// The fetch list that distinctPaths(count) should yield, in the same order.
QStringList distinctList(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << u"data\\file%1.pak"_s.arg(i);
    return list;
}

}

class TestVersionFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function, and before each data row. Reset deletes the previous
    // directory before the new one becomes current.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    // A line ends at CR LF or at a lone CR; a lone LF is ordinary text, and only one LF directly
    // after a CR is swallowed. Bytes map one to one to Latin-1 characters. "\r\n\r\n" gives two
    // empty lines, not three.
    void lineReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF ends a line") << QByteArray("a\r\nb\r\n") << QStringList { u"a"_s, u"b"_s };
        QTest::newRow("CR alone ends a line") << QByteArray("a\rb") << QStringList { u"a"_s, u"b"_s };
        QTest::newRow("LF alone is text") << QByteArray("a\nb\n") << QStringList { u"a\nb\n"_s };
        QTest::newRow("LF before CR stays") << QByteArray("a\n\r\nb") << QStringList { u"a\n"_s, u"b"_s };
        QTest::newRow("only one LF skipped") << QByteArray("a\r\n\nb") << QStringList { u"a"_s, u"\nb"_s };
        QTest::newRow("empty lines") << QByteArray("\r\n\r\n") << QStringList { u""_s, u""_s };
        QTest::newRow("last line without end")
            << QByteArray("a\r\nlast") << QStringList { u"a"_s, u"last"_s };
        QTest::newRow("bytes above 127")
            << QByteArray("\xe9\xff\r\n") << QStringList { QString::fromLatin1("\xe9\xff") };
    }

    // After atEnd turns true, one more readLine must throw 62 rather than return an empty line.
    void lineReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        LineReader reader(bytes);
        QStringList read;
        while (!reader.atEnd())
            read << reader.readLine();
        QCOMPARE(read, lines);
        try {
            reader.readLine();
            QFAIL("read past the end did not fail");
        } catch (const RunError& error) {
            QCOMPARE(error.number(), 62);
        }
    }

    // The version is the second line verbatim, spaces included, and the first line is never
    // checked. With fewer than two lines the read throws 62. Bytes equal to "missing" mean that no
    // file is written at all.
    void readVerTxt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("error");
        QTest::newRow("as written") << QByteArray("Please do not remove this line......\r\n1.0\r\n")
                                    << u"1.0"_s << 0;
        QTest::newRow("first line ignored") << QByteArray("anything 123 \r\n2.5\r\n") << u"2.5"_s << 0;
        QTest::newRow("spaces kept") << QByteArray("x\r\n  1.0 \r\n") << u"  1.0 "_s << 0;
        QTest::newRow("empty second line") << QByteArray("x\r\n\r\n") << u""_s << 0;
        QTest::newRow("later lines never read") << QByteArray("x\r\n3\r\n\r\n\r\nmore") << u"3"_s << 0;
        QTest::newRow("second line without end") << QByteArray("x\r\n3.1") << u"3.1"_s << 0;
        QTest::newRow("one line") << QByteArray("x\r\n") << u""_s << 62;
        QTest::newRow("one line without end") << QByteArray("x") << u""_s << 62;
        QTest::newRow("LF alone: one line") << QByteArray("x\n1.0\n") << u""_s << 62;
        QTest::newRow("empty file") << QByteArray() << u""_s << 62;
        QTest::newRow("missing") << QByteArray("missing") << u""_s << 53;
    }

    // The file through the file system, and its bytes alone, give the same version or the same error.
    void readVerTxt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, version);
        QFETCH(int, error);
        // The "missing" row leaves ver.txt absent, so the file-system read throws 53 and there are
        // no bytes to parse.
        if (bytes != "missing")
            writeFile(u"ver.txt"_s, bytes);
        try {
            // Reaching the next line means no throw, so the row must expect error 0; a throw
            // instead compares its number.
            QCOMPARE(::readVerTxt(m_files, "ver.txt"), version);
            QCOMPARE(error, 0);
        } catch (const RunError& e) {
            QCOMPARE(e.number(), error);
        }
        if (bytes == "missing")
            return;
        try {
            QCOMPARE(::readVerTxtBytes(bytes), version);
            QCOMPARE(error, 0);
        } catch (const RunError& e) {
            QCOMPARE(e.number(), error);
        }
    }

    // A folder, a FIFO and an oversized file all give 75. A dangling link gives 53, and a link to
    // a real file is followed and read.
    void readVerTxtRefusesWhatIsNoSmallFile_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("error");
        QTest::newRow("a folder") << u"folder"_s << 75;
        QTest::newRow("a FIFO") << u"fifo"_s << 75;
        QTest::newRow("larger than the bound") << u"large"_s << 75;
        QTest::newRow("a dangling link") << u"dangling"_s << 53;
        QTest::newRow("a link to a file") << u"link"_s << 0;
    }

    // Nothing is waited on or read without end: a FIFO in ver.txt's place fails at once.
    void readVerTxtRefusesWhatIsNoSmallFile()
    {
        QFETCH(QString, what);
        QFETCH(int, error);
        if (what == u"folder"_s) {
            QVERIFY(QDir().mkdir(u"ver.txt"_s));
        } else if (what == u"fifo"_s) {
            // mkfifo runs as an external process and must exit with 0; the FIFO gets no writer, so
            // a reader that opened and waited would hang.
            QCOMPARE(QProcess::execute(u"mkfifo"_s, { m_dir->filePath(u"ver.txt"_s) }), 0);
        } else if (what == u"large"_s) {
            // Two valid lines plus versionFileLimit padding bytes make the file 8 bytes larger
            // than the bound, so its content is valid but its size is not.
            writeFile(u"ver.txt"_s, "x\r\n1.0\r\n" + QByteArray(versionFileLimit, ' '));
        } else if (what == u"dangling"_s) {
            // QFile::link takes the target first: ver.txt points at gone.txt, which never exists.
            QVERIFY(QFile::link(m_dir->filePath(u"gone.txt"_s), u"ver.txt"_s));
        } else {
            writeFile(u"real.txt"_s, "x\r\n1.5\r\n");
            QVERIFY(QFile::link(m_dir->filePath(u"real.txt"_s), u"ver.txt"_s));
        }
        try {
            // Only the "link" row can return here, and it must read real.txt's "1.5".
            QCOMPARE(::readVerTxt(m_files, "ver.txt"), u"1.5"_s);
            QCOMPARE(error, 0);
        } catch (const RunError& e) {
            QCOMPARE(e.number(), error);
        }
    }

    // The first line survives and the second is replaced verbatim, leading space included, with CR
    // LF endings kept.
    void rewriteVerTxtReplacesTheFileWhole()
    {
        writeFile(u"ver.txt"_s, "Please do not remove this line......\r\n1.0\r\n");
        // Opened before the rewrite, so its later readAll shows whether the old inode was kept
        // intact or written over.
        QFile old(u"ver.txt"_s);
        QVERIFY(old.open(QIODevice::ReadOnly));

        const QString newestVersion = u" 2.0 beta"_s;
        ::rewriteVerTxt(m_files, "ver.txt", newestVersion);

        QFile now(u"ver.txt"_s);
        QVERIFY(now.open(QIODevice::ReadOnly));
        QCOMPARE(now.readAll(), QByteArray("Please do not remove this line......\r\n 2.0 beta\r\n"));
        // The new file was renamed into place: a reader of the old one still sees all of it.
        QCOMPARE(old.readAll(), QByteArray("Please do not remove this line......\r\n1.0\r\n"));
        // QDir::Hidden also lists dot files, so no temporary file may be left beside ver.txt.
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList { u"ver.txt"_s });
        QCOMPARE(::readVerTxt(m_files, "ver.txt"), newestVersion);
    }

    // Rewriting an absent ver.txt throws 53 and must not create the file.
    void rewriteVerTxtGoneIsFileNotFound()
    {
        try {
            ::rewriteVerTxt(m_files, "ver.txt", u"2.0"_s);
            QFAIL("no error");
        } catch (const RunError& e) {
            QCOMPARE(e.number(), 53);
        }
        QVERIFY(!QFile::exists(u"ver.txt"_s));
    }

    // Each info.ver line is a version, then blank-separated paths, newest first. Paths come from
    // lines above the one whose version equals installed, or from all lines if none matches.
    // newest starts as "before", so "before" in a row means untouched. A refusal is no throw: it
    // leaves the list empty and newest untouched.
    void parseInfoFile_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QStringList>("fetchList");
        QTest::addColumn<QString>("newest");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("error");

        const QString lfAlone
            = u"info.ver's lines end in LF alone; the server's file must end each line with CR LF"_s;
        const auto emptyPath = [](int line) {
            return u"line %1 of info.ver has an empty path (a blank at its end or two blanks in a row)"_s.arg(
                line);
        };
        const auto emptyLine = [](int line) { return u"line %1 of info.ver is empty"_s.arg(line); };
        const QString none;

        QTest::newRow("first line installed")
            << QByteArray("v3 a b\r\nv2 c\r\n") << u"v3"_s << QStringList() << u"before"_s << none << 0;
        QTest::newRow("lines above installed")
            << QByteArray("v3 a b\r\nv2 c\r\nv1 d\r\n") << u"v1"_s << QStringList { u"a"_s, u"b"_s, u"c"_s }
            << u"v3"_s << none << 0;
        QTest::newRow("installed not listed: all lines")
            << QByteArray("v3 a\r\nv2 b\r\nv1 c") << u"v0"_s << QStringList { u"a"_s, u"b"_s, u"c"_s }
            << u"v3"_s << none << 0;
        // "b" and "a" repeat under v2 but keep their v3 places; for "v3 a b", "v2 c b a" the
        // result is a, b, c.
        QTest::newRow("path under two versions once, newest place")
            << QByteArray("v3 a b\r\nv2 c b a\r\nv1") << u"v1"_s << QStringList { u"a"_s, u"b"_s, u"c"_s }
            << u"v3"_s << none << 0;
        QTest::newRow("version line without paths")
            << QByteArray("v3\r\nv2 a\r\nv1 x") << u"v1"_s << QStringList { u"a"_s } << u"v3"_s << none << 0;
        QTest::newRow("no paths above installed")
            << QByteArray("v3\r\nv2\r\nv1 x") << u"v1"_s << QStringList() << u"v3"_s << none << 0;
        QTest::newRow("leading space: empty version")
            << QByteArray(" a\r\nv1") << u"v1"_s << QStringList { u"a"_s } << u""_s << none << 0;
        QTest::newRow("case differs: two targets")
            << QByteArray("v2 A a Data\\x data\\x\r\nv1") << u"v1"_s
            << QStringList { u"A"_s, u"a"_s, u"Data\\x"_s, u"data\\x"_s } << u"v2"_s << none << 0;
        // Separator kind, doubled separators, "./" parts and leading or trailing separators do not
        // make a new target, but letter case does; the first spelling met wins.
        QTest::newRow("one target in two spellings, first spelling kept")
            << QByteArray("v3 data\\big.pak a\r\nv2 data/big.pak x/y\r\nv1.5 x\\y x//y ./x/./y a/ \\a\r\nv1")
            << u"v1"_s << QStringList { u"data\\big.pak"_s, u"a"_s, u"x/y"_s } << u"v3"_s << none << 0;
        // Versions match exactly, case included; " v1 c" has an empty version, so "v1" there is a
        // path.
        QTest::newRow("versions compared exactly")
            << QByteArray("V1 a\r\nv1x b\r\n v1 c\r\nv1 d\r\n") << u"v1"_s
            << QStringList { u"a"_s, u"b"_s, u"v1"_s, u"c"_s } << u"V1"_s << none << 0;
        QTest::newRow("tab is part of a path")
            << QByteArray("v2 a\tb\r\nv1") << u"v1"_s << QStringList { u"a\tb"_s } << u"v2"_s << none << 0;
        // The replacement appends data\file21.pak to the v2 line and a v1.5 line with files 22 to
        // 25 plus data/file1.pak, which repeats file1; that makes 25 targets.
        QTest::newRow("25 different paths over two lines")
            << distinctPaths(20).replace("\r\nv1",
                   " data\\file21.pak\r\nv1.5 data\\file22.pak data\\file23.pak "
                   "data\\file24.pak data\\file25.pak data/file1.pak\r\nv1")
            << u"v1"_s << distinctList(25) << u"v2"_s << none << 0;
        QTest::newRow("300 paths on a line")
            << distinctPaths(300) << u"v1"_s << distinctList(300) << u"v2"_s << none << 0;
        QTest::newRow("the limit of different paths") << distinctPaths(fetchListLimit) << u"v1"_s
                                                      << distinctList(fetchListLimit) << u"v2"_s << none << 0;
        // Going over fetchListLimit refuses the whole file instead of cutting the list short.
        QTest::newRow("one path above the limit")
            << distinctPaths(fetchListLimit + 1) << u"v1"_s << QStringList() << u"before"_s
            << u"info.ver lists more than 100000 different paths"_s << 0;
        QTest::newRow("two spaces: an empty path")
            << QByteArray("v2 a  b\r\nv1") << u"v1"_s << QStringList() << u"before"_s << emptyPath(1) << 0;
        QTest::newRow("trailing space on the second line")
            << QByteArray("v3 a\r\nv2 b \r\nv1") << u"v1"_s << QStringList() << u"before"_s << emptyPath(2)
            << 0;
        // Lines from the installed one on are never checked, so its trailing blank passes; the
        // same holds for a lone LF or an empty line after it.
        QTest::newRow("trailing space on the installed line")
            << QByteArray("v3 a\r\nv2 b \r\nv1") << u"v2"_s << QStringList { u"a"_s } << u"v3"_s << none << 0;
        QTest::newRow("version alone with a blank")
            << QByteArray("v2 \r\nv1") << u"v1"_s << QStringList() << u"before"_s << emptyPath(1) << 0;
        QTest::newRow("LF alone") << QByteArray("v3 a\nv2 b\nv1 c\n") << u"v2"_s << QStringList()
                                  << u"before"_s << lfAlone << 0;
        // A lone LF in any line read before the installed one triggers the line-ending refusal.
        QTest::newRow("LF alone on the last line only")
            << QByteArray("v3 a\r\nv2 b\n") << u"v1"_s << QStringList() << u"before"_s << lfAlone << 0;
        QTest::newRow("LF alone after the installed line")
            << QByteArray("v3 a\r\nv2 b\r\nv1 c\nv0 d\n") << u"v2"_s << QStringList { u"a"_s } << u"v3"_s
            << none << 0;
        QTest::newRow("empty line before installed")
            << QByteArray("v3 a\r\n\r\nv1") << u"v1"_s << QStringList() << u"before"_s << emptyLine(2) << 0;
        QTest::newRow("ends in two line ends")
            << QByteArray("v2 a\r\n\r\n") << u"v0"_s << QStringList() << u"before"_s << emptyLine(2) << 0;
        QTest::newRow("empty installed, empty line")
            << QByteArray("\r\nv1") << u""_s << QStringList() << u"before"_s << emptyLine(1) << 0;
        QTest::newRow("installed first, empty line after")
            << QByteArray("v2 a\r\n\r\n") << u"v2"_s << QStringList() << u"before"_s << none << 0;
        // A UTF-8 byte-order mark is dropped only at the very start, so "v1" still matches
        // installed in the next row; further in, it stays part of a path.
        QTest::newRow("byte-order mark before the first version")
            << QByteArray("\xEF\xBB\xBFv2 a\r\nv1") << u"v1"_s << QStringList { u"a"_s } << u"v2"_s << none
            << 0;
        QTest::newRow("byte-order mark before the installed version")
            << QByteArray("\xEF\xBB\xBFv1 a\r\nv0 b") << u"v1"_s << QStringList() << u"before"_s << none << 0;
        QTest::newRow("byte-order mark only at the start") << QByteArray("v2 \xEF\xBB\xBF"
                                                                         "a\r\nv1")
                                                           << u"v1"_s
                                                           << QStringList { QString::fromLatin1("\xEF\xBB\xBF"
                                                                                                "a") }
                                                           << u"v2"_s << none << 0;
        QTest::newRow("empty file") << QByteArray() << u"v1"_s << QStringList() << u""_s << none << 62;
        QTest::newRow("missing file")
            << QByteArray("missing") << u"v1"_s << QStringList() << u""_s << none << 53;
    }

    // Each row runs twice, from the file through m_files and then from the bytes alone.
    void parseInfoFile()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, installed);
        QFETCH(QStringList, fetchList);
        QFETCH(QString, newest);
        QFETCH(QString, refusal);
        QFETCH(int, error);
        if (info != "missing")
            writeFile(m_dir->filePath(u"info.ver"_s), info);

        // The file through the file system, and its bytes alone, give the same list or the same error.
        for (const bool fromFile : { true, false }) {
            // A missing file has no bytes to parse, so only the file pass runs.
            if (!fromFile && info == "missing")
                break;
            // The sentinel shows whether the parser assigned newestVersion.
            QString newestVersion = u"before"_s;
            FetchList list;
            try {
                // The path is turned into local 8-bit encoding with QFile::encodeName, as
                // parseInfoFile takes bytes.
                list = fromFile ? ::parseInfoFile(m_files, QFile::encodeName(m_dir->filePath(u"info.ver"_s)),
                           installed, newestVersion)
                                : ::parseInfoBytes(info, installed, newestVersion);
            } catch (const RunError& e) {
                QCOMPARE(e.number(), error);
                continue;
            }
            // A parse that returns must belong to a row that expects no error.
            QCOMPARE(0, error);
            QCOMPARE(list.refusal, refusal);
            QCOMPARE(newestVersion, newest);
            QCOMPARE(list.entries, fetchList);
        }
    }

private:
    // The file system the readers and the rewriter go through in every test.
    LinuxFileSystem m_files;
    // Held by pointer so that init can replace the directory for each test.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestVersionFiles)
#include "tst_versionfiles.moc"
