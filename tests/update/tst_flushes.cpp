/*
 * Checks that the updater gets what it installs onto the disk before it counts, by reading a
 * record of its system calls written by strace. checkerCatches runs checkFlushes on hand-made
 * records: flushedInstall is a correct install under /g, edited drops or replaces its lines by
 * number, inHex rewrites it as strace -xx would, and each row lists the problems that must be
 * reported, in order. installFlushesEachFile copies the built updater into a game folder at 1.0,
 * serves a 2.0 release from nginx through http_proxy, clicks through it in an X session under
 * strace, then checks the record with rules rooted in that folder, along with what it made and
 * installed and from where. The X session is started by the first row that gets that far and kept
 * for the rest, and main runs no test unless mountsOfItsOwn succeeds.
 */
#include "shared/FuseImage.h"
#include "shared/Processes.h"
#include "support/ByteFiles.h"
#include "support/SyscallRecord.h"
#include "support/TestServers.h"
#include "support/TmpfsMount.h"
#include "support/XSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace {

// ver.txt before the install: the fixed first line, then the installed version, each line ending
// in CRLF.
const QByteArray verTxt10 = "Please do not remove this line......\r\n1.0\r\n";
// ver.txt once 2.0 is in; the traced run is over only when ver.txt reads exactly this.
const QByteArray verTxt20 = "Please do not remove this line......\r\n2.0\r\n";

// The staging folder, the updater's folder and ver.txt of the /g game folder that flushedInstall
// uses, in the same order as the rules built for the real run.
const FlushRules handWritten { "/g/update/.staging", "/g/update", "/g/update/ver.txt" };

// An install as the updater makes it: two staged copies written and flushed, renamed into the game folder
// and its subfolder, both folders flushed, then ver.txt through a temporary file and its folder flushed.
const QByteArrayList flushedInstall {
    R"(100 chdir("/g/update") = 0)",
    R"(100 openat(AT_FDCWD</g/update>, "/g/update/.staging/1/a.bin", O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0644) = 5</g/update/.staging/1/a.bin>)",
    R"(100 write(5</g/update/.staging/1/a.bin>, "new a", 5) = 5)",
    R"(100 openat(AT_FDCWD</g/update>, "/g/update/.staging/2/b.bin", O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0644) = 6</g/update/.staging/2/b.bin>)",
    R"(100 write(6</g/update/.staging/2/b.bin>, "new b", 5) = 5)",
    R"(100 fdatasync(5</g/update/.staging/1/a.bin>) = 0)",
    R"(100 fdatasync(6</g/update/.staging/2/b.bin>) = 0)",
    R"(100 rename("/g/update/.staging/1/a.bin", "/g/a.bin") = 0)",
    R"(100 rename("/g/update/.staging/2/b.bin", "/g/data/b.bin") = 0)",
    R"(100 openat(AT_FDCWD</g/update>, "/g", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 7</g>)",
    R"(100 fsync(7</g>) = 0)",
    R"(100 openat(AT_FDCWD</g/update>, "/g/data", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 7</g/data>)",
    R"(100 fsync(7</g/data>) = 0)",
    R"(100 openat(AT_FDCWD</g/update>, "/g/update/.ver.txt.update-tmp", O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0644) = 7</g/update/.ver.txt.update-tmp>)",
    R"(100 write(7</g/update/.ver.txt.update-tmp>, "2.0", 3) = 3)",
    R"(100 fdatasync(7</g/update/.ver.txt.update-tmp>) = 0)",
    R"(100 rename("/g/update/.ver.txt.update-tmp", "/g/update/ver.txt") = 0)",
    R"(100 openat(AT_FDCWD</g/update>, "/g/update", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 7</g/update>)",
    R"(100 fsync(7</g/update>) = 0)",
};

// flushedInstall with lines replaced, by their number there: an empty text removes the line, one of
// several lines puts them in its place.
QByteArray edited(const QMap<int, QByteArray>& edits)
{
    QByteArrayList lines;
    // Numbers start at 1, so the keys of edits are the record's own line numbers, as the checker
    // reports them.
    for (int number = 1; number <= flushedInstall.size(); ++number) {
        // A line without an edit keeps its text from flushedInstall.
        const QByteArray text = edits.value(number, flushedInstall[number - 1]);
        // An empty replacement only removes the line; an edit keyed past the end of flushedInstall
        // is never read.
        if (!text.isEmpty())
            lines << text;
    }
    // The record ends in a newline, as strace's own file does.
    return lines.join('\n') + '\n';
}

// The record as strace -xx writes it: every quoted string and descriptor path as \xNN escapes.
QByteArray inHex(const QByteArray& record)
{
    // Only the text between quotes or between < and > is escaped: call names, flags, descriptor
    // numbers and results stay plain, so a checker that reads only plain text fails the hex rows.
    QByteArray hex;
    // The character that ends the part being escaped, or 0 outside one: '"' for a quoted string,
    // '>' for a descriptor's path.
    char closing = 0;
    for (const char c : record) {
        // The closing character is kept as it is and ends the escaping.
        if (closing && c == closing) {
            closing = 0;
        } else if (closing) {
            hex += "\\x" + QByteArray(1, c).toHex();
            continue;
        } else if (c == '"' || c == '<') {
            closing = c == '"' ? '"' : '>';
        }
        hex += c;
    }
    return hex;
}

// A path handed to the test in the environment; an unset variable gives an empty string.
QString program(const char* variable)
{
    return qEnvironmentVariable(variable);
}

// The release every run installs: a file at the game folder's top, one replaced and one new in a subfolder.
// The installed data/b.bin that a patch is made from: most of it is in the new one.
const QByteArray oldB = QByteArray(150000, 'B') + QByteArray(50000, 'b');

// Keyed by the path below the game folder; a QMap walks its keys in sorted order.
const QMap<QByteArray, QByteArray> release {
    { "a.bin", QByteArray(300000, 'A') },
    { "data/b.bin", QByteArray(200000, 'B') },
    { "data/c.bin", QByteArray(1000, 'C') },
};

}

// Whether what the updater installs is on the disk before it counts, which no kill can show: the calls
// the real program makes are recorded by strace and checked.
class TestFlushes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is a record and the problems the checker must report for it, in order, as parts of
    // the report's wording.
    void checkerCatches_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("problems"); // a part of each problem, in order

        const QByteArray a = "/g/update/.staging/1/a.bin";
        const QByteArray renameA = R"(100 rename("/g/update/.staging/1/a.bin", "/g/a.bin") = 0)";
        // Takes the line of a.bin's rename, since edits before it move it.
        const auto neverFlushed = [](int line) {
            return u"rename of /g/update/.staging/1/a.bin to /g/a.bin (line %1): /g/update/.staging/1/a.bin "
                   "was never flushed (fdatasync, fsync or msync) before it"_s.arg(line);
        };
        // a.bin made by mapping it instead of writing it.
        const QByteArray mapped = "100 openat(AT_FDCWD</g/update>, \"" + a
            + "\", O_RDWR|O_CREAT|O_EXCL, 0644) = 5<" + a + ">\n100 ftruncate(5<" + a
            + ">, 5) = 0\n100 mmap(NULL, 5, PROT_READ|PROT_WRITE, MAP_SHARED, 5<" + a
            + ">, 0) = 0x7f0000001000";

        // The unedited install must give no problem at all.
        QTest::newRow("a flushed install") << edited({}) << QStringList();
        // The same record in hex must give the same result.
        QTest::newRow("the same in strace's hex") << inHex(edited({})) << QStringList();
        QTest::newRow("no flush of a staged copy")
            << edited({ { 6, "" } }) << QStringList { neverFlushed(7) };
        QTest::newRow("no flush, in strace's hex")
            << inHex(edited({ { 6, "" } })) << QStringList { neverFlushed(7) };
        // A flush of c.bin leaves a.bin unflushed, even though it is the same call at the same
        // place.
        QTest::newRow("a flush of another file")
            << edited({ { 6, "100 fdatasync(8</g/update/.staging/3/c.bin>) = 0" } })
            << QStringList { u"/g/update/.staging/1/a.bin was never flushed"_s };
        QTest::newRow("a flush before the last write")
            << edited({ { 8, "100 write(5<" + a + ">, \"late\", 4) = 4\n" + renameA } })
            << QStringList {
                   u"rename of /g/update/.staging/1/a.bin to /g/a.bin (line 9): "
                   "/g/update/.staging/1/a.bin was last flushed at line 6, before its last write at line 8"_s
               };
        QTest::newRow("sync_file_range is no flush")
            << edited({ { 6, "100 sync_file_range(5<" + a + ">, 0, 5, SYNC_FILE_RANGE_WRITE) = 0" } })
            << QStringList { neverFlushed(8) };
        // A call that returned -1 counts for nothing.
        QTest::newRow("a failed fdatasync")
            << edited({ { 6, "100 fdatasync(5<" + a + ">) = -1 EIO (Input/output error)" } })
            << QStringList { neverFlushed(8) };
        QTest::newRow("a flush on another thread that ends before the rename") << edited(
            { { 6, "101 fdatasync(5<" + a + "> <unfinished ...>\n101 <... fdatasync resumed>) = 0" } })
                                                                               << QStringList();
        QTest::newRow("a flush on another thread still running at the rename")
            << edited({ { 6, "101 fdatasync(5<" + a + "> <unfinished ...>" },
                   { 8,
                       R"(100 rename("/g/update/.staging/1/a.bin", "/g/a.bin" <unfinished ...>)"
                       "\n101 <... fdatasync resumed>) = 0\n100 <... rename resumed>) = 0" } })
            << QStringList { neverFlushed(8) };
        QTest::newRow("ver.txt renamed before a folder's flush")
            << edited({ { 12, "" }, { 13, "" }, { 19, flushedInstall[18] + "\n100 fsync(7</g/data>) = 0" } })
            << QStringList {
                   u"/g/data/b.bin (renamed into place at line 9): its folder /g/data was not flushed "
                   "after it and before the rename of ver.txt at line 15"_s
               };
        QTest::newRow("a folder flushed only before its rename")
            << edited({ { 8, "100 fsync(7</g>) = 0\n" + renameA }, { 11, "" } })
            << QStringList {
                   u"/g/a.bin (renamed into place at line 9): its folder /g was not flushed after it "
                   "and before the rename of ver.txt"_s
               };
        QTest::newRow("ver.txt's folder not flushed")
            << edited({ { 19, "" } })
            << QStringList {
                   u"/g/update/ver.txt (renamed into place at line 17): its folder /g/update was not "
                   "flushed after it"_s
               };
        // Every other file is in place and flushed, yet the install never counts without the
        // rename of ver.txt.
        QTest::newRow("ver.txt never renamed")
            << edited({ { 17, "" } }) << QStringList { u"/g/update/ver.txt was never renamed into place"_s };
        QTest::newRow("a file installed after ver.txt")
            << edited({ { 19,
                   flushedInstall[18]
                       + "\n100 fdatasync(8</g/update/.staging/3/c.bin>) = 0\n"
                         R"(100 rename("/g/update/.staging/3/c.bin", "/g/c.bin") = 0)"
                         "\n100 fsync(7</g>) = 0" } })
            << QStringList { u"/g/c.bin was installed at line 21, after the rename of ver.txt at line 17"_s };
        // Its size set by ftruncate reaches the disk only by fdatasync or fsync.
        QTest::newRow("a mapped copy synced by msync alone")
            << edited({ { 2, mapped }, { 3, "" },
                   { 6, "100 msync(0x7f0000001000, 5, MS_SYNC) = 0\n100 munmap(0x7f0000001000, 5) = 0" } })
            << QStringList {
                   u"rename of /g/update/.staging/1/a.bin to /g/a.bin (line 10): "
                   "/g/update/.staging/1/a.bin's size and blocks, last changed at line 3, were never "
                   "flushed by fdatasync or fsync"_s
               };
        // The fdatasync right after the mmap covers the ftruncate, and msync with MS_SYNC covers
        // the pages written through the map.
        QTest::newRow("a mapped copy sized and flushed by fdatasync, its pages by msync")
            << edited({ { 2, mapped + "\n100 fdatasync(5<" + a + ">) = 0" }, { 3, "" },
                   { 6, "100 msync(0x7f0000001000, 5, MS_SYNC) = 0\n100 munmap(0x7f0000001000, 5) = 0" } })
            << QStringList();
        // An fdatasync after the munmap covers both the size and the mapped pages.
        QTest::newRow("a mapped copy unmapped, then flushed by fdatasync") << edited({ { 2, mapped },
            { 3, "" }, { 6, "100 munmap(0x7f0000001000, 5) = 0\n100 fdatasync(5<" + a + ">) = 0" } })
                                                                           << QStringList();
        // MS_ASYNC only starts writeback, so it is no flush.
        QTest::newRow("a mapped copy with MS_ASYNC only")
            << edited({ { 2, mapped }, { 3, "" },
                   { 6, "100 msync(0x7f0000001000, 5, MS_ASYNC) = 0\n100 munmap(0x7f0000001000, 5) = 0" } })
            << QStringList { u"/g/update/.staging/1/a.bin was never flushed"_s };
        QTest::newRow("a mapped copy flushed by fdatasync before its munmap")
            << edited({ { 2, mapped }, { 3, "" },
                   { 6, "100 fdatasync(5<" + a + ">) = 0\n100 munmap(0x7f0000001000, 5) = 0" } })
            << QStringList {
                   u"/g/update/.staging/1/a.bin was last flushed at line 7, before its last write at "
                   "line 8"_s
               };
        QTest::newRow("relative names from the current folder")
            << edited({ { 8, R"(100 rename(".staging/1/a.bin", "../a.bin") = 0)" } }) << QStringList();
        // A flush stays with a file when it is renamed within the staging folder, so the later
        // rename of a.bin into the game folder needs no flush of its own.
        QTest::newRow("made under another name, flushed, renamed within the staging folder, then installed")
            << edited({ { 2,
                            R"(100 openat(AT_FDCWD</g/update>, "/g/update/.staging/1/a.out", O_RDWR|O_CREAT, 0644) = 5</g/update/.staging/1/a.out>)" },
                   { 3, "100 write(5</g/update/.staging/1/a.out>, \"new a\", 5) = 5" },
                   { 6,
                       "100 fdatasync(5</g/update/.staging/1/a.out>) = 0\n"
                       R"(100 renameat2(AT_FDCWD</g/update>, ".staging/1/a.out", AT_FDCWD</g/update>, ".staging/1/a.bin", RENAME_NOREPLACE) = 0)" } })
            << QStringList();
        // Only the rename of the unflushed a.bin to a.new is reported; a.new is flushed by then
        // and its later rename into place passes.
        QTest::newRow("renamed into the staging folder unflushed")
            << edited(
                   { { 6,
                         R"(100 renameat2(AT_FDCWD</g/update>, ".staging/1/a.bin", AT_FDCWD</g/update>, ".staging/1/a.new", 0) = 0)"
                         "\n100 fdatasync(5</g/update/.staging/1/a.new>) = 0" },
                       { 8, R"(100 rename("/g/update/.staging/1/a.new", "/g/a.bin") = 0)" } })
            << QStringList { u"rename of /g/update/.staging/1/a.bin to /g/update/.staging/1/a.new (line 6): "
                             "/g/update/.staging/1/a.bin was never flushed"_s };
        // The flush of b.bin, then /g/data made beside it.
        const QByteArray makeData = flushedInstall[6] + "\n100 mkdir(\"/g/data\", 0755) = 0";
        // Opens /g as descriptor 8 and flushes it; the leading newline lets it follow another
        // line.
        const QByteArray flushTop
            = "\n100 openat(AT_FDCWD</g/update>, \"/g\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = "
              "8</g>\n100 fsync(8</g>) = 0";
        // /g/data is made and /g flushed before any file is renamed into /g/data.
        QTest::newRow("a folder made, flushed into its parent before an install into it")
            << edited({ { 7, makeData + flushTop } }) << QStringList();
        // mkdirat's name is resolved from descriptor 8, that is /g, which gives /g/data.
        QTest::newRow("a folder made by mkdirat, flushed into its parent")
            << edited({ { 7, flushedInstall[6] + "\n100 mkdirat(8</g>, \"data\", 0755) = 0" + flushTop } })
            << QStringList();
        QTest::newRow("a folder made, its parent flushed only after an install into it")
            << edited({ { 7, makeData } })
            << QStringList { u"/g/data (made at line 8): its parent /g was not flushed after it and before "
                             "/g/data/b.bin was installed into it at line 10"_s };
        QTest::newRow("a folder made, its parent flushed only before it")
            << edited({ { 7, flushTop.mid(1) + "\n" + makeData } })
            << QStringList {
                   u"/g/data (made at line 10): its parent /g was not flushed after it and before"_s
               };
        // A folder made after the last flush is reported even with nothing installed into it.
        QTest::newRow("a folder made last, its parent never flushed after it")
            << edited({ { 19, flushedInstall[18] + "\n100 mkdir(\"/g/extra\", 0755) = 0" } })
            << QStringList { u"/g/extra (made at line 20): its parent /g was not flushed after it"_s };
        // Folders made inside the staging folder need no flush of their parent.
        QTest::newRow("a folder made in the staging folder")
            << edited({ { 1, flushedInstall[0] + "\n100 mkdir(\"/g/update/.staging/3\", 0700) = 0" } })
            << QStringList();
        // A mkdir that failed with EEXIST made nothing, so no parent flush is required.
        QTest::newRow("a folder that was there") << edited(
            { { 7, flushedInstall[6] + "\n100 mkdir(\"/g/data\", 0755) = -1 EEXIST (File exists)" } })
                                                 << QStringList();
        QTest::newRow("a record without descriptors' paths")
            << edited({ { 6, "100 fdatasync(5) = 0" } })
            << QStringList { u"line 6: fdatasync's descriptor 5 has no path (record with strace -y)"_s,
                   neverFlushed(8) };
    }

    // Compares the problems by count, then each by order, with the report shown when either check
    // fails.
    void checkerCatches()
    {
        QFETCH(QByteArray, record);
        QFETCH(QStringList, problems);
        const FlushCheck check = checkFlushes(record, handWritten);
        QVERIFY2(check.problems.size() == problems.size(), qPrintable(check.problems.join(u'\n')));
        for (qsizetype i = 0; i < problems.size(); ++i)
            QVERIFY2(check.problems[i].contains(problems[i]), qPrintable(check.problems[i]));
    }

    // Each row changes one thing from a plain install into the game folder.
    void installFlushesEachFile_data()
    {
        QTest::addColumn<QByteArray>("gameName");
        QTest::addColumn<bool>("signedBuild");
        QTest::addColumn<bool>("subfolderElsewhere"); // data/ on a file system of its own
        QTest::addColumn<bool>("resumed"); // a first run killed while a.bin arrives slowly
        QTest::addColumn<QByteArray>("bFrom"); // where data/b.bin is renamed from, below the game folder
        QTest::addColumn<bool>("patched"); // data/b.bin comes as a patch from the installed bytes
        QTest::addColumn<bool>("dataMissing"); // the release adds data/, which the game folder lacks

        // Where b.bin is renamed from when it is staged in the updater's folder.
        const QByteArray staged = "update/.staging/2/b.bin";
        QTest::newRow("staged copies renamed into place")
            << QByteArray("game") << false << false << false << staged << false << false;
        // \311 is one byte above 0x7F followed by a plain letter, so the name is not valid UTF-8;
        // the game path is handled as bytes throughout.
        QTest::newRow("a game folder whose name is not UTF-8")
            << QByteArray("Kelvaro \311lite") << false << false << false << staged << false << false;
        // With data/ on a file system of its own, b.bin is copied beside its target first, and the
        // rename is made from that copy.
        QTest::newRow("a subfolder on another file system, copied beside the target")
            << QByteArray("game") << false << true << false << QByteArray("data/.b.bin.update-tmp") << false
            << false;
        QTest::newRow("a signed release")
            << QByteArray("game") << true << false << false << staged << false << false;
        // The first run is killed part of the way through a.bin, and the traced second run
        // continues it.
        QTest::newRow("downloads resumed after a kill")
            << QByteArray("game") << false << false << true << staged << false << false;
        // The applied output is made under a name of its own, then renamed to the staged copy's.
        QTest::newRow("a patched file")
            << QByteArray("game") << false << false << false << staged << true << false;
        QTest::newRow("a patched file, signed")
            << QByteArray("game") << true << false << false << staged << true << false;
        QTest::newRow("a folder the release adds")
            << QByteArray("game") << false << false << false << staged << false << true;
    }

    // The built updater, started as a player starts it, installs a release from nginx under strace; every
    // file it renames into place was flushed first, and so was each folder that received one before ver.txt.
    void installFlushesEachFile()
    {
        QFETCH(QByteArray, gameName);
        QFETCH(bool, signedBuild);
        QFETCH(bool, subfolderElsewhere);
        QFETCH(bool, resumed);
        QFETCH(QByteArray, bFrom);
        QFETCH(bool, patched);
        QFETCH(bool, dataMissing);
        // The signed build is the updater built with the tests' key.
        const QString updater = program(signedBuild ? "UPDATE_SIGNED_PROGRAM" : "UPDATE_PROGRAM");
        // Only a missing signed build is skipped; a missing plain build fails on the check below,
        // since an empty path is not executable.
        if (signedBuild && updater.isEmpty())
            QSKIP("no updater built with the tests' key (minisign missing at configure time)");
        QVERIFY2(QFileInfo(updater).isExecutable(), qPrintable(updater));
        // A missing strace fails the test rather than skipping it.
        if (QStandardPaths::findExecutable(u"strace"_s).isEmpty())
            QFAIL("strace is not installed (scripts/setup.sh installs it)");
        // Asked once of a program that cannot fail, so that an updater that dies is no reason to skip.
        QTemporaryDir probeFolder;
        // strace is tried on true first; failing here points to ptrace, not to the updater.
        QProcess probe;
        probe.start(u"strace"_s, { u"-o"_s, probeFolder.filePath(u"probe.txt"_s), u"true"_s });
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            QSKIP("strace cannot trace a program here (ptrace not permitted?)");
        // One XSession serves every row; it is started by the first row that gets this far.
        if (!m_xStarted) {
            if (const QString why = m_x.start(); !why.isEmpty())
                QSKIP(qPrintable(why));
            m_xStarted = true;
        }

        QTemporaryDir base;
        QVERIFY(base.isValid());
        // The canonical path, so that the game folder matches the resolved paths that descriptors
        // show in the record.
        const QByteArray game = QFile::encodeName(QDir(base.path()).canonicalPath()) + '/' + gameName;
        // Removes the tree by bytes on every way out of the test, so names that are not UTF-8 go
        // too.
        const auto removeGame = qScopeGuard([&] { removeByteTree(game); });
        // The game folder starts at 1.0, with old bytes in each file the release replaces.
        writeBytesAt(game + "/update/ver.txt", verTxt10);
        writeBytesAt(game + "/a.bin", "old a");
        // A patched row needs the installed b.bin to be exactly oldB, the file the patch was made
        // from; a dataMissing row has no data/ at all.
        if (!dataMissing)
            writeBytesAt(game + "/data/b.bin", patched ? oldB : QByteArray("old b"));
        TmpfsMount elsewhere;
        if (subfolderElsewhere) {
            // The b.bin that is already there is removed before data/ is mounted over, then
            // written again on the tmpfs.
            QFile::remove(QFile::decodeName(game + "/data/b.bin"));
            if (const QString why = elsewhere.mount(QFile::decodeName(game + "/data"), u"4m"_s);
                !why.isEmpty())
                QSKIP(qPrintable(why));
            writeBytesAt(game + "/data/b.bin", "old b");
        }
        std::error_code copied;
        // The updater is run from a copy inside the game folder, as update/update; copy_file
        // reports failure through copied instead of throwing.
        std::filesystem::copy_file(updater.toStdString(), (game + "/update/update").toStdString(), copied);
        QVERIFY(!copied);
        // owner_all gives read, write and execute to the owner only.
        std::filesystem::permissions(
            (game + "/update/update").toStdString(), std::filesystem::perms::owner_all);
        // A plain name to start it by: the updater finds its folder from itself.
        const QString starter = base.filePath(u"start-update"_s);
        // starter is the plain name the updater is started by, outside the game folder.
        std::filesystem::create_symlink(
            (game + "/update/update").toStdString(), starter.toStdString(), copied);
        QVERIFY(!copied);

        NginxServer nginx;
        // The release is served from this folder below nginx's root.
        const QString site = nginx.root() + u"/projects/kelvaro"_s;
        // 2.0 lists its three files above the 1.0 line, one data path with a backslash and one
        // with a slash.
        writeFileAt(site + u"/info.ver"_s, "2.0 a.bin data\\b.bin data/c.bin\r\n1.0\r\n");
        // Each release file is served at its path below the site.
        for (auto it = release.cbegin(); it != release.cend(); ++it)
            writeFileAt(site + u'/' + QString::fromLatin1(it.key()), it.value());
        // The patch script is given the 1.0 release, holding only oldB as data/b.bin, and the
        // site; it has 60 seconds.
        if (patched) {
            const QString old = base.filePath(u"release-1.0"_s);
            writeFileAt(old + u"/data/b.bin"_s, oldB);
            QProcess script;
            script.setProcessChannelMode(QProcess::MergedChannels);
            script.start(program("MAKE_PATCHES_SCRIPT"), { old, site });
            QVERIFY2(script.waitForFinished(60000) && script.exitCode() == 0, script.readAll().constData());
        }
        if (signedBuild)
            sign(site);
        // Slow only when asked for whole, so that the first run is killed part of the way and the second
        // continues at once.
        NginxServer::Options served;
        // limit_rate is set only for a request without a Range header: the first, whole request
        // for a.bin runs at 64 KB a second, and the resumed one runs at full speed.
        if (resumed)
            served.locations
                = { { "= /projects/kelvaro/a.bin", R"(if ($http_range = "") { set $limit_rate 64k; })" } };
        QVERIFY(nginx.start(served));
        // Other proxy variables are dropped so that only http_proxy, which points at nginx, can
        // route the updater's requests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name :
            { u"no_proxy"_s, u"NO_PROXY"_s, u"HTTP_PROXY"_s, u"all_proxy"_s, u"QT_QPA_PLATFORM"_s })
            env.remove(name);
        // With QT_QPA_PLATFORM removed, the updater opens its window on the test's X display.
        env.insert(u"DISPLAY"_s, m_x.display());
        env.insert(u"http_proxy"_s, u"http://"_s + nginx.address());
        if (resumed) {
            // The first run is untraced; its only job is to leave a part of a.bin behind.
            QProcess killed;
            killed.setProcessEnvironment(env);
            endWithTheTest(killed);
            killed.start(starter, {});
            QVERIFY(killed.waitForStarted(5000));
            // The window is looked up by the process's id.
            const QString window = m_x.window(u"Ostrevan Update"_s, killed.processId());
            QVERIFY2(!window.isEmpty(), "no updater window");
            m_x.click(window, 408, 36);
            const QString part = QFile::decodeName(game + "/update/.staging/1/a.bin");
            // 64 << 10 is 65536 bytes, so at 64 KB a second the first run has had about a second
            // of the download before the kill.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() >= (64 << 10), 20000);
            killed.kill();
            QVERIFY(killed.waitForFinished(5000));
            // The part must still be shorter than a.bin's 300000 bytes, so the traced run has
            // something left to resume.
            QVERIFY(QFileInfo(part).size() < release.value("a.bin").size());
        }

        // The record is written outside the game folder.
        const QString recordPath = base.filePath(u"calls.txt"_s);
        QProcess traced;
        traced.setProcessEnvironment(env);
        traced.setProcessChannelMode(QProcess::ForwardedChannels);
        endWithTheTest(traced);
        // strace is given the arguments for the record, then the starter, so the updater runs
        // under it.
        traced.start(u"strace"_s, syscallRecordArguments(recordPath) << starter);
        QVERIFY(traced.waitForStarted(5000));
        // No process id here: traced's id is strace's, not the updater's.
        const QString window = m_x.window(u"Ostrevan Update"_s);
        QVERIFY2(!window.isEmpty(), "no updater window");
        m_x.click(window, 408, 36);
        // After the install the updater's folder may hold only these names: the staging folder and
        // every temporary file must be gone.
        QList<QByteArray> left { "update", "ver.txt" };
        if (signedBuild)
            left.prepend(".signed-list");
        // Waits up to 30 seconds for ver.txt to read 2.0 and for the folder to hold only the
        // expected names.
        QTRY_VERIFY_WITH_TIMEOUT(
            readBytesAt(game + "/update/ver.txt") == verTxt20 && byteEntries(game + "/update") == left,
            30000);
        // Quit: strace has written the whole record once the program has ended.
        m_x.click(window, 456, 240);
        // strace's exit code must be 0, as the updater's is passed back through it.
        QVERIFY(traced.waitForFinished(10000));
        QCOMPARE(traced.exitCode(), 0);
        // Every file of the release must be in place with its new bytes.
        for (auto it = release.cbegin(); it != release.cend(); ++it)
            QCOMPARE(readBytesAt(game + '/' + it.key()), it.value());

        QFile recordFile(recordPath);
        QVERIFY(recordFile.open(QIODevice::ReadOnly));
        // The same three rules as handWritten, rooted in the real game folder.
        const FlushRules rules { game + "/update/.staging", game + "/update", game + "/update/ver.txt" };
        const FlushCheck check = checkFlushes(recordFile.readAll(), rules);
        QVERIFY2(check.problems.isEmpty(), qPrintable(check.problems.join(u'\n')));
        // Only data/ may have been made, and only when the game folder lacked it.
        QCOMPARE(check.made, dataMissing ? QList<QByteArray> { game + "/data" } : QList<QByteArray>());
        // Keyed by target; if one target is installed twice, the later install stays.
        QMap<QByteArray, QByteArray> installed;
        for (const Install& install : check.installed)
            installed.insert(install.to, install.from);
        // Sorted, because a QMap's keys come back in ascending byte order.
        QList<QByteArray> expected { game + "/a.bin", game + "/data/b.bin", game + "/data/c.bin",
            game + "/update/ver.txt" };
        if (signedBuild)
            expected << game + "/update/.signed-list";
        std::sort(expected.begin(), expected.end());
        QCOMPARE(installed.keys(), expected);
        // Shows whether b.bin came from the staging folder or from a copy beside its target.
        QCOMPARE(installed.value(game + "/data/b.bin"), game + '/' + bFrom);
        if (patched) {
            // Requests through the proxy carry the whole URL, with the primary host from the
            // environment.
            const QList<AccessRecord> asked = requestsFor(nginx.accessRecords(),
                "http://" + qgetenv("UPDATE_PRIMARY_HOST") + "/projects/kelvaro/data/b.bin");
            // A patched row must not fetch b.bin whole at all.
            QVERIFY2(asked.isEmpty(), "data/b.bin was fetched whole, not patched");
        }
        if (resumed) {
            const QList<AccessRecord> asked = requestsFor(nginx.accessRecords(),
                "http://" + qgetenv("UPDATE_PRIMARY_HOST") + "/projects/kelvaro/a.bin");
            // Exactly two requests: the killed run's whole one and the traced run's resumed one.
            QCOMPARE(asked.size(), 2);
            QVERIFY(asked[0].range.isEmpty());
            // The second request must ask for a range that starts after byte 0, or the download
            // started over.
            QVERIFY(asked[1].range.startsWith("bytes=") && asked[1].range != "bytes=0-");
        }
    }

private:
    // Signs the site with the tests' secret key; a failure aborts the whole run through qFatal
    // instead of failing one row.
    static void sign(const QString& site)
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(program("SIGN_UPDATE_SCRIPT"), { site, program("UPDATE_SECRET_KEY") });
        if (!script.waitForFinished(30000) || script.exitCode() != 0)
            qFatal("sign-update.sh failed: %s", script.readAll().constData());
    }

    // Kept between rows, so later rows need not start another session.
    XSession m_x;
    // Set once the session has started, so each later row skips the start.
    bool m_xStarted = false;
};

// Exits with 1 before any test runs if mountsOfItsOwn fails.
int main(int argc, char** argv)
{
    // The tmpfs of a test goes with the process, also when it is killed.
    if (!mountsOfItsOwn())
        return 1;
    // No widgets are made here: the updater runs as a process of its own.
    QCoreApplication app(argc, argv);
    TestFlushes test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_flushes.moc"
