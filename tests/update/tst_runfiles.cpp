/*
 * Drives whole update runs through an UpdaterWindow against a local server and checks what they
 * leave on the disk, on the screen and in the recorded file operations. Each test puts files in
 * the served folder with offer, writes starting files into the game tree, opens the window on a
 * server address and calls runDirect, then compares prompts, log, files and folder listings. init
 * builds a new window and server for every test and cleanup destroys them. m_files is a member
 * that init does not recreate; it records each file operation as a line of text. Some tests use
 * HostileHttpServer to split or hold a download so that a run can be caught midway.
 */
#include "core/Paths.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/FakePrompts.h"
#include "gui/Form1.h"
#include "platform/CurlFetcher.h"
#include "support/ByteFiles.h"
#include "support/Form1Controls.h"
#include "support/HostileHttpServer.h"
#include "support/TestServers.h"
#include "support/TmpfsMount.h"
#include "support/UpdaterWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The contents expected in ver.txt: a fixed first line, then the version, each ended by CR LF.
// Every window starts with verTxt10 in game/update, and each run that completes leaves verTxt20
// there, so finding verTxt10 after a run shows the version was not advanced.
const QByteArray verTxt10 = "Please do not remove this line......\r\n1.0\r\n";
const QByteArray verTxt20 = "Please do not remove this line......\r\n2.0\r\n";
// The two status lines of an updater that is refused: the connection line, then the refusal.
// secondUpdaterAtOnceDoesNothing expects exactly these two and nothing after them.
const QString connectDirect = u"Connecting to i-net using direct connection........."_s;
const QString refused
    = u"Error. Another copy of the updater is updating this game folder; nothing was done."_s;

// A text ending in CR LF would give an empty last entry, so the whole-list and last() comparisons
// at the call sites hold only for status texts without a final line end.
QStringList lines(const QString& log)
{
    return log.split(u"\r\n"_s);
}

// Hidden entries are listed too, so a leftover such as .staging, .update.lock or a .update-tmp
// file shows up in the compared lists; . and .. are left out. The order is QDir's default, by name
// ignoring case, which the expected lists follow.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}

// What the update run does on the disk: each failure of the system named in the report, one run per game
// folder, nothing followed through a link in the updater's folder, leftovers of a cut-off run removed,
// folders flushed after the renames into them.
class TestRunFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Proxy variables are removed once for all tests, so the fetchers reach the local servers
    // directly, as the connection line in connectDirect expects.
    void initTestCase()
    {
        for (const char* name : { "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY" })
            qunsetenv(name);
    }

    // Each test gets a window whose ver.txt says 1.0 and whose file operations go to m_files, and
    // a server that is not started: tests that serve through it call start() after offering their
    // files, and those using a HostileHttpServer leave it stopped.
    void init()
    {
        m_window.reset(new UpdaterWindow(verTxt10, &m_files));
        m_nginx.reset(new NginxServer);
    }

    void cleanup()
    {
        m_window.reset();
        m_nginx.reset();
    }

    // The run replaces the game files and then meets the missing ver.txt: one 'Error 53: File not
    // found' box, end code 1, new game files, the label still at 1.0, no ver.txt created and
    // info.ver as the updater folder's only entry.
    void verTxtGoneBeforeTheRewrite()
    {
        offer(u"info.ver"_s, "2.0 a.txt data\\b.txt\r\n1.0\r\n");
        offer(u"a.txt"_s, "new a");
        offer(u"data/b.txt"_s, "new b");
        m_window->game().write(u"game/a.txt"_s, "old a");
        m_window->game().write(u"game/data/b.txt"_s, "old b");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));
        // Removed only after open, so the window has already read and shown version 1.0.
        QVERIFY(QFile::remove(m_window->game().app() + u"/ver.txt"_s));

        QVERIFY(m_window->runDirect());

        QCOMPARE(m_window->prompts().boxes.size(), 1);
        QCOMPARE(m_window->prompts().boxes[0].text, u"Error 53: File not found"_s);
        QCOMPARE(m_window->prompts().ends, QList<int> { 1 });
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), "new a");
        QCOMPARE(m_window->game().read(u"game/data/b.txt"_s), "new b");
        QCOMPARE(m_window->ui().Label2->text(), u"Version: 1.0"_s);
        QCOMPARE(m_window->game().read(u"game/update/info.ver"_s), "2.0 a.txt data\\b.txt\r\n1.0\r\n");
        QVERIFY(!QFileInfo::exists(m_window->game().app() + u"/ver.txt"_s));
        QCOMPARE(entriesOf(m_window->game().app()), QStringList { u"info.ver"_s });
    }

    // The second updater finds the folder's lock held while the first waits for a download.
    void secondUpdaterAtOnceDoesNothing()
    {
        // Checks that a second updater started while the first waits mid-download is refused at
        // once, and that the first still completes.
        m_window->game().write(u"game/big.bin"_s, "old big");
        HostileHttpServer raw;
        // The Content-Length of big.bin promises 2000 bytes but only the first 1000 are sent; the
        // other 1000 wait until release() is called, which keeps the first run inside the
        // download.
        raw.answer("/projects/kelvaro/info.ver", lengthResponse("2.0 big.bin\r\n1.0\r\n"));
        raw.answer("/projects/kelvaro/big.bin",
            responseHead("HTTP/1.1 200 OK", { "Content-Length: 2000" }) + QByteArray(1000, 'n'),
            HostileHttpServer::Then::Release, QByteArray(1000, 'n'));
        QVERIFY(m_window->open(raw.address()));
        FakePrompts secondPrompts;
        CurlFetcher secondFetcher(15000);
        // A second updater on the same game path and the same m_files, with its own prompts and
        // fetcher, as another copy started while the first runs.
        Form1 second(m_window->game().appPath(), { raw.address(), u"mirror.kelvaro.example"_s },
            { secondFetcher, m_files, secondPrompts });
        QVERIFY(second.load());
        const Form1Controls secondUi(second);
        QStringList secondLog;
        QTimer watch;
        // Polls every 5 ms. When the first run's staged big.bin holds the 1000 bytes sent, that
        // run is waiting for the rest, and the second updater is started; the empty secondLog
        // makes this happen once. release() comes only after the second run was refused, so the
        // first run holds the folder's lock throughout.
        connect(&watch, &QTimer::timeout, this, [&] {
            const QString staged = m_window->game().staging() + u"/1/big.bin"_s;
            if (QFileInfo(staged).size() == 1000 && secondLog.isEmpty()) {
                secondUi.Option2->click();
                secondUi.Command1->click();
                // Read right after the click, so the refusal must already be in the status text
                // when the click returns.
                secondLog = lines(second.statusText());
                raw.release();
            }
        });
        watch.start(5);

        QVERIFY(m_window->runDirect());

        QCOMPARE(secondLog, QStringList({ connectDirect, refused }));
        // info.ver was asked for once in all: the refused updater fetched nothing.
        QCOMPARE(raw.requests().count("/projects/kelvaro/info.ver"), 1);
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        // The first run was not disturbed: all 2000 bytes, version 2.0, and only ver.txt left in
        // the updater's folder.
        QCOMPARE(m_window->game().read(u"game/big.bin"_s), QByteArray(2000, 'n'));
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
        QCOMPARE(entriesOf(m_window->game().app()), QStringList { u"ver.txt"_s });
        QVERIFY(secondPrompts.boxes.isEmpty() && m_window->prompts().boxes.isEmpty());

        // Once the first has finished, the lock is free again.
        raw.answer("/projects/kelvaro/big.bin", lengthResponse("again"));
        // The second updater now completes on the same form and replaces big.bin with the bytes
        // served this time.
        QVERIFY(clickAndWaitForRun(second, secondUi.Command1));
        QCOMPARE(lines(second.statusText()).last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/big.bin"_s), "again");
    }

    // Each row plants a link under a name the run uses in the updater's folder, pointing into the
    // outside folder: the staging folder linked to the outside folder itself, and info.ver, the
    // lock file and ver.txt's temporary file either dangling or linked to an existing outside
    // file.
    void linksPlantedInTheUpdatersFolder_data()
    {
        QTest::addColumn<QString>("name"); // in the updater's folder
        QTest::addColumn<QString>("target"); // in the outside folder
        QTest::newRow("staging folder linked to an outside folder") << u".staging"_s << u"."_s;
        QTest::newRow("info.ver a dangling link") << u"info.ver"_s << u"secret.txt"_s;
        QTest::newRow("info.ver linked to an outside file") << u"info.ver"_s << u"present.txt"_s;
        QTest::newRow("lock file a dangling link") << u".update.lock"_s << u"lock"_s;
        QTest::newRow("lock file linked to an outside file") << u".update.lock"_s << u"present.txt"_s;
        QTest::newRow("ver.txt's temporary file a dangling link") << u".ver.txt.update-tmp"_s << u"v"_s;
    }

    void linksPlantedInTheUpdatersFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, target);
        offer(u"info.ver"_s, "2.0 a.txt\r\n1.0\r\n");
        offer(u"a.txt"_s, "new a");
        QVERIFY(m_nginx->start());
        m_window->game().write(u"outside/present.txt"_s, "outside file");
        m_window->game().write(u"outside/sub/deep.txt"_s, "outside, deeper");
        // cleanPath turns outside/. into outside for the staging row; the other targets are files
        // in outside, present or not.
        const QString linkTarget = QDir::cleanPath(m_window->game().outside() + u'/' + target);
        QVERIFY(QFile::link(linkTarget, m_window->game().app() + u'/' + name));
        QVERIFY(m_window->open(m_nginx->address()));
        // Every file not under game/, taken once the link exists and before the run; the run must
        // leave them exactly as they were.
        const auto outsideBefore = outsideFiles();

        QVERIFY(m_window->runDirect());

        // value(0) gives an empty box when there is none, so the message is only meaningful when
        // the check fails.
        QVERIFY2(m_window->prompts().boxes.isEmpty(), qPrintable(m_window->prompts().boxes.value(0).text));
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(outsideFiles(), outsideBefore);
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), "new a");
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
        // The planted link is gone as well: only ver.txt is left in the updater's folder.
        QCOMPARE(entriesOf(m_window->game().app()), QStringList { u"ver.txt"_s });
    }

    // The folders hold what a run cut off midway could leave: temporary copies beside game files,
    // a ver.txt temporary, two staged subfolders, an old info.ver and an empty lock file. The run
    // still completes and removes them all, while keep.update-tmp, which has the suffix but not
    // the .name.update-tmp form of the others, must survive.
    void leftoversOfACutOffRunGo()
    {
        offer(u"info.ver"_s, "2.0 a.txt data\\b.txt\r\n1.0\r\n");
        offer(u"a.txt"_s, "new a");
        offer(u"data/b.txt"_s, "new b");
        m_window->game().write(u"game/a.txt"_s, "old a");
        m_window->game().write(u"game/.a.txt.update-tmp"_s, "half a copy");
        m_window->game().write(u"game/data/.b.txt.update-tmp"_s, "half b copy");
        m_window->game().write(u"game/update/.ver.txt.update-tmp"_s, "Please do not");
        m_window->game().write(u"game/update/.staging/1/a.txt"_s, "staged by an earlier run");
        m_window->game().write(u"game/update/.staging/7/x.bin"_s, "staged by an earlier run");
        m_window->game().write(u"game/update/info.ver"_s, "from an earlier run");
        // An empty lock file left behind must not stop the run.
        m_window->game().write(u"game/update/.update.lock"_s, "");
        m_window->game().write(u"game/keep.update-tmp"_s, "the player's own file");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->runDirect());

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(entriesOf(m_window->game().app()), QStringList { u"ver.txt"_s });
        // Name order ignoring case: a.txt, data, keep.update-tmp, update.
        QCOMPARE(entriesOf(m_window->game().game()),
            QStringList({ u"a.txt"_s, u"data"_s, u"keep.update-tmp"_s, u"update"_s }));
        QCOMPARE(entriesOf(m_window->game().game() + u"/data"_s), QStringList { u"b.txt"_s });
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), "new a");
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
    }

    // Each folder that received a rename is flushed after it, and before ver.txt names the new version;
    // ver.txt's own folder after its rename.
    void foldersAreFlushedAfterTheirRenames()
    {
        // For each game file, finds its first rename into place in the recorded operations, text
        // such as 'rename FROM TO' or 'syncFolder DIR', and requires a syncFolder of that file's
        // folder after the rename and before ver.txt's rename, then a syncFolder of the updater's
        // folder after that one.
        offer(u"info.ver"_s, "2.0 a.txt data\\b.txt data\\c.txt\r\n1.0\r\n");
        for (const QString& name : { u"a.txt"_s, u"data/b.txt"_s, u"data/c.txt"_s })
            offer(name, name.toLatin1());
        QDir().mkpath(m_window->game().game() + u"/data"_s);
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->runDirect());

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        const QByteArrayList ops = m_files.operations;
        // Game files are named in the operations under the game folder's canonical path, encoded
        // as file names, while the updater's folder appears as appPath gives it; the expected
        // strings are built the same way.
        const QByteArray game = QFile::encodeName(QDir(m_window->game().game()).canonicalPath());
        const QByteArray app = m_window->game().appPath();
        const qsizetype verTxtRename
            = ops.indexOf("rename " + app + "/.ver.txt.update-tmp " + app + "/ver.txt");
        QVERIFY2(verTxtRename >= 0, ops.join('\n').constData());
        // indexOf from a position gives -1 when absent, so a missing syncFolder fails the 'sync >
        // rename' check.
        const auto after = [&](const QByteArray& op, qsizetype from) { return ops.indexOf(op, from); };
        for (const QByteArray name : { "a.txt", "data/b.txt", "data/c.txt" }) {
            const QByteArray target = game + '/' + name;
            qsizetype rename = -1;
            for (qsizetype i = 0; i < ops.size() && rename < 0; ++i)
                if (ops[i].startsWith("rename ") && ops[i].endsWith(' ' + target))
                    rename = i;
            QVERIFY2(rename >= 0, target.constData());
            // The target cut at its last slash: for .../game/data/b.txt the folder is
            // .../game/data; for a.txt it is the game folder itself.
            const qsizetype sync = after("syncFolder " + target.left(target.lastIndexOf('/')), rename);
            QVERIFY2(sync > rename && sync < verTxtRename, ops.join('\n').constData());
        }
        QVERIFY(after("syncFolder " + app, verTxtRename) > verTxtRename);
        // The staged copies were on the disk before they were renamed into the game.
        QVERIFY(ops.count("syncAndClose") >= 4);
    }

    // A staged part's record counts its bytes only once they are flushed: after a power cut, a later run
    // continues no part past what reached the disk. It is rewritten every 64 MiB and at the end.
    void partRecordsCountFlushedBytes()
    {
        // 80 << 20 is 83,886,080 bytes, so one 64 MiB rewrite of the record falls inside the
        // download and the next would come only at 128 MiB.
        QByteArray big(80 << 20, Qt::Uninitialized);
        // Sets the first byte of each 4096-byte page to the page number wrapped to a char, so the
        // pattern repeats every 256 pages.
        for (qsizetype i = 0; i < big.size(); i += 4096)
            big[i] = char(i / 4096);
        offer(u"info.ver"_s, "2.0 big.bin\r\n1.0\r\n");
        offer(u"big.bin"_s, big);
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->runDirect());

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        const QByteArrayList ops = m_files.operations;
        const QByteArray record = QFile::encodeName(m_window->game().staging()) + "/1.part";
        QList<qsizetype> writes;
        // A record write is either the createFile of 1.part or the rename of 1.part.new over it.
        for (qsizetype i = 0; i < ops.size(); ++i)
            if (ops[i] == "createFile " + record || ops[i] == "rename " + record + ".new " + record)
                writes << i;
        // The first, when the head came, counts nothing; one at 64 MiB; one at the end. Those that count
        // bytes come after the part's flush, and are flushed themselves before they replace the one before.
        QCOMPARE(writes.size(), 3);
        // For a rename at index 20, index 16 must be the part's syncData or syncAndClose, and 17
        // to 19 the removal, creation, and flush and close of 1.part.new.
        for (const qsizetype at : writes.sliced(1)) {
            QVERIFY2(ops[at - 4] == "syncData" || ops[at - 4] == "syncAndClose", ops.join('\n').constData());
            QCOMPARE(ops.mid(at - 3, 3),
                QByteArrayList(
                    { "removeFile " + record + ".new", "createFile " + record + ".new", "syncAndClose" }));
        }
    }

    // A part continued in the same system start is trusted whole, though a run that was killed may have
    // left its last bytes only in memory: they are flushed before the record counts them.
    void continuedPartFlushedBeforeItsRecordCountsIt()
    {
        // The first run gets big.bin with an ETag and a length of 1000 but only 400 bytes, so it
        // fails and leaves the staged part and its record. With the record's count set to 0, the
        // second run gets the rest as a 206 answer; it must ask for bytes from 400, end with the
        // whole file, and flush the part before writing and renaming the new record.
        const QByteArray big = QByteArray("continued part ").repeated(100).left(1000);
        const QByteArray info = "2.0 big.bin\r\n1.0\r\n";
        HostileHttpServer server;
        server.answer("/projects/kelvaro/info.ver", lengthResponse(info), HostileHttpServer::Then::Hold);
        server.answer("/projects/kelvaro/big.bin",
            responseHead("HTTP/1.1 200 OK", { "ETag: \"v1\"", "Content-Length: 1000" }) + big.left(400));
        QVERIFY(m_window->open(server.address()));
        QVERIFY(m_window->runDirect());
        QVERIFY(m_window->log().last().startsWith(u"Error. Download of big.bin failed"_s));
        // As a killed run leaves it: a record that counts none of the part's bytes.
        const QString recordFile = m_window->game().staging() + u"/1.part"_s;
        // Six fields split on LF; field 3 is the one the comment above sets to count none of the
        // part's bytes.
        QList<QByteArray> fields = m_window->game().read(u"game/update/.staging/1.part"_s).split('\n');
        QCOMPARE(fields.size(), 6);
        fields[3] = "0";
        m_window->game().write(u"game/update/.staging/1.part"_s, fields.join('\n'));

        // 600 is the 1000 announced less the 400 staged; the ETag matches the first answer's.
        server.answerRange("/projects/kelvaro/big.bin",
            responseHead("HTTP/1.1 206 Partial Content",
                { "ETag: \"v1\"", "Content-Range: bytes 400-999/1000", "Content-Length: 600" })
                + big.mid(400));
        // Cleared so that indexOf below finds this run's record rename, not one from the first
        // run.
        m_files.operations.clear();
        QVERIFY(m_window->runDirect());

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        // A CR LF is appended so that a Range line at the end of the head matches the same pattern
        // as one in the middle.
        QVERIFY((server.requestHeads().last() + "\r\n").contains("\r\nRange: bytes=400-\r\n"));
        QCOMPARE(m_window->game().read(u"game/big.bin"_s), big);
        const QByteArrayList ops = m_files.operations;
        const QByteArray record = QFile::encodeName(recordFile);
        const qsizetype at = ops.indexOf("rename " + record + ".new " + record);
        // At least four operations before the rename, so mid(at - 4, 4) holds four.
        QVERIFY2(at >= 4, ops.join('\n').constData());
        QCOMPARE(ops.mid(at - 4, 4),
            QByteArrayList({ "syncData", "removeFile " + record + ".new", "createFile " + record + ".new",
                "syncAndClose" }));
    }

    // The staged copy does not fit, the ver.txt rewrite does not fit, or the staged copy fits but
    // its copy into the game does not.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("staging a file larger than the room left") << u"staging"_s;
        QTest::newRow("ver.txt rewritten with no room left") << u"ver.txt"_s;
        QTest::newRow("a copy into a full file system in the game") << u"copy"_s;
    }

    // For staging and ver.txt the game goes on a 1 MiB tmpfs; for copy it stays put and only its
    // data folder is a 256 KiB tmpfs, so staging succeeds and the copy fails. A failed mount gives
    // its reason and the row is skipped. Each row expects one critical 'Error 61: Disk full' box
    // naming the file that did not fit, ver.txt still at 1.0, and no partial file.
    void fullDisk()
    {
        QFETCH(QString, where);
        QTemporaryDir base;
        TmpfsMount disk;
        TmpfsMount dataDisk;
        const bool gameOnTmpfs = where != u"copy"_s;
        if (gameOnTmpfs) {
            const QString why = disk.mount(base.path(), u"1m"_s);
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
            m_window->placeGameIn(base.path(), verTxt10);
        }
        QDir().mkpath(m_window->game().game() + u"/data"_s);
        QByteArray info = "2.0 data\\big.bin\r\n1.0\r\n";
        // An old file replaced would give its room to the new ver.txt.
        if (where != u"ver.txt"_s)
            m_window->game().write(u"game/data/big.bin"_s, "old big");
        // 512 KiB fits the 1 MiB disk but not the 256 KiB data mount; the staging row's 2 MiB is
        // more than the whole disk.
        QByteArray big(512 << 10, 'b');
        if (where == u"staging"_s) {
            big = QByteArray(2 << 20, 'b');
        } else if (where == u"copy"_s) {
            const QString why = dataDisk.mount(m_window->game().game() + u"/data"_s, u"256k"_s);
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
            // Written again after mounting, since the mount covers what the data folder held
            // before.
            m_window->game().write(u"game/data/big.bin"_s, "old big");
        }
        offer(u"info.ver"_s, info);
        offer(u"data/big.bin"_s, big);
        QVERIFY(m_nginx->start());
        // A server that names no version of its files: the staged copy has no record beside it.
        HostileHttpServer plain;
        plain.answer("/projects/kelvaro/info.ver", lengthResponse(info), HostileHttpServer::Then::Hold);
        plain.answer("/projects/kelvaro/data/big.bin", lengthResponse(big), HostileHttpServer::Then::Hold);
        QVERIFY(m_window->open(where == u"ver.txt"_s ? plain.address() : m_nginx->address()));
        if (where == u"ver.txt"_s) {
            // Room for info.ver and the staged copy, not a page more: the new ver.txt cannot be written.
            const qint64 filler = disk.bytesFree() - 4096 - big.size();
            QVERIFY(filler > 0);
            m_window->game().write(u"filler"_s, QByteArray(filler, 'f'));
            QCOMPARE(disk.bytesFree(), 4096 + big.size());
        }

        QVERIFY(m_window->runDirect());

        QCOMPARE(m_window->prompts().boxes.size(), 1);
        const QString text = m_window->prompts().boxes[0].text;
        const QString app = m_window->game().app();
        // The path named: the staged copy in .staging/1, ver.txt in the updater's folder, or
        // data/big.bin under the game folder's canonical path.
        const QString named = where == u"staging"_s ? app + u"/.staging/1/big.bin"_s
            : where == u"ver.txt"_s                 ? app + u"/ver.txt"_s
                                    : QDir(m_window->game().game()).canonicalPath() + u"/data/big.bin"_s;
        QCOMPARE(text, u"Error 61: Disk full: "_s + named + u" (No space left on device)"_s);
        QCOMPARE(m_window->prompts().boxes[0].icon, Prompts::Icon::Critical);
        QCOMPARE(m_window->prompts().ends, QList<int> { 1 });
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt10);
        QCOMPARE(m_window->ui().Label2->text(), u"Version: 1.0"_s);
        QCOMPARE(m_window->game().read(u"game/update/info.ver"_s), info);
        // No partial file anywhere: the temporary files are gone, and so is the staging folder after a
        // failure to stage; a copy that is staged whole waits there for the next run.
        if (where == u"copy"_s)
            QCOMPARE(entriesOf(app), QStringList({ u".staging"_s, u"info.ver"_s, u"ver.txt"_s }));
        else
            QCOMPARE(entriesOf(app), QStringList({ u"info.ver"_s, u"ver.txt"_s }));
        // When only ver.txt failed, the game file is already new while ver.txt still says 1.0;
        // otherwise the old file stays and data holds nothing else.
        if (where == u"ver.txt"_s) {
            QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), big);
        } else {
            QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), "old big");
            QCOMPARE(entriesOf(m_window->game().game() + u"/data"_s), QStringList { u"big.bin"_s });
        }
        m_window->close();
        dataDisk.unmount();
        disk.unmount();
    }

private:
    // Puts a file under the project's path in the served folder; paths use slashes even where
    // info.ver lists them with backslashes.
    void offer(const QString& path, const QByteArray& bytes)
    {
        writeFileAt(m_nginx->root() + u"/projects/kelvaro/"_s + path, bytes);
    }

    // The snapshot's keys are paths under the base folder; dropping those under game/ leaves the
    // outside files to compare.
    QMap<QString, QByteArray> outsideFiles() const
    {
        auto files = m_window->game().snapshot();
        files.removeIf([](auto it) { return it.key().startsWith(u"game/"_s); });
        return files;
    }

    // Shared by the window and the second updater in secondUpdaterAtOnceDoesNothing; tests read
    // its operations list.
    FakeFileSystem m_files;
    std::unique_ptr<NginxServer> m_nginx;
    std::unique_ptr<UpdaterWindow> m_window;
};

// QTEST_MAIN, since the tests click and read the form's controls.
QTEST_MAIN(TestRunFiles)
#include "tst_runfiles.moc"
