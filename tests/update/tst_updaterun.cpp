/*
 * Drives whole update runs from end to end. An UpdaterWindow holds a game folder whose ver.txt is
 * at 1.0, and the server is either a real nginx or a HostileHttpServer that answers with raw
 * bytes, both serving info.ver and the files under /projects/kelvaro/. Each test offers files,
 * opens the window on the server's address, starts a run with a connection option, and then checks
 * the status log, the game folder, ver.txt, the widgets, message boxes and the server's request
 * log. init() and cleanup() make and destroy a fresh window and nginx for each test, and they
 * clear proxy variables, so no state passes from one test to the next.
 */
#include "core/Paths.h"
#include "core/RunReport.h"
#include "core/UpdateRun.h"
#include "gui/Form1.h"
#include "platform/CurlFetcher.h"
#include "shared/Processes.h"
#include "support/ByteFiles.h"
#include "support/Form1Controls.h"
#include "support/HostileHttpServer.h"
#include "support/TestServers.h"
#include "support/UpdaterWindow.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// ver.txt before and after an update: only the version line differs, and both lines end in CR LF.
const QByteArray verTxt10 = "Please do not remove this line......\r\n1.0\r\n";
const QByteArray verTxt20 = "Please do not remove this line......\r\n2.0\r\n";
// These are the exact status lines a run writes. Connection 1 writes connectDefault; connections 2
// and 4 write connectDirect.
const QString connectDirect = u"Connecting to i-net using direct connection........."_s;
const QString connectDefault = u"Connecting to i-net using default connection........"_s;
const QString infoFound = u"Info Found. Looking for new version...."_s;
const QString noInfo = u"Error. No connection or information file missing!"_s;
// Both spellings of each variable are listed. Only connectionTypes sets any of them, and they are
// cleared before the first test and after each one.
const char* proxyVariables[]
    = { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY" };

// Gives different content for each name: it repeats the name, a NUL and a counter byte of
// bytes.size() % 251, then cuts the result to size. For "a.txt" at 64, each round adds 7 bytes, so
// the counters run 0, 7, 14 and so on, and the result is cut from 70 bytes to 64. A file swapped
// with another therefore shows up in the comparison.
QByteArray bytesOf(const QString& name, int size = 64)
{
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += name.toLatin1() + '\0' + char(bytes.size() % 251);
    return bytes.left(size);
}

// The run's report kept as log lines, for driving the run without its window.
class LogReport : public RunReport {
public:
    // setStatusText starts a new log and appendStatus adds to it. runEnded marks failed whenever
    // an error is passed.
    void setStatusText(const QString& text) override { log = QStringList { text }; }
    void appendStatus(const QString& text) override { log << text; }
    void downloadStarted() override { }
    void downloadProgress(qint64, qint64) override { }
    void downloadEnded() override { }
    void versionInstalled(const QString& version) override { installed = version; }
    void runEnded(const std::optional<RunError>& error) override
    {
        ended = true;
        failed = error.has_value();
    }

    QStringList log;
    QString installed;
    bool ended = false;
    bool failed = false;
};

}

class TestUpdateRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name : proxyVariables)
            qunsetenv(name);
    }

    void init()
    {
        // Each test starts with a new window whose ver.txt is at 1.0.
        m_window.reset(new UpdaterWindow(verTxt10));
        m_nginx.reset(new NginxServer);
    }

    void cleanup()
    {
        m_window.reset();
        m_nginx.reset();
        for (const char* name : proxyVariables)
            qunsetenv(name);
    }

    void nothingNewer()
    {
        offer(u"info.ver"_s, "1.0 a.txt\r\n0.9 b.txt\r\n");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));
        // snapshot() captures the game tree, so the comparison shows that not a byte changed.
        const auto before = m_window->game().snapshot();

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->form().statusText(),
            QStringList({ connectDirect, infoFound, u"You have the newest version!"_s, u"Completed"_s })
                .join(u"\r\n"_s));
        QCOMPARE(m_window->game().snapshot(), before);
        // Label2 keeps its "Version: " text when nothing is installed; after an update it shows
        // the bare version, as in fullUpdateIntoSubfolders.
        QCOMPARE(m_window->ui().Label2->text(), u"Version: 1.0"_s);
        QVERIFY(m_window->ui().Frame1->isEnabled() && m_window->ui().Frame2->isEnabled());
    }

    void fullUpdateIntoSubfolders()
    {
        // The lines above the installed 1.0 are 2.0 and 1.5. Together they hold five paths, but
        // hit.wav appears in both spellings, which leaves four files. The 1.0 and 0.9 lines are
        // not fetched, so old.txt stays untouched.
        offer(u"info.ver"_s,
            "2.0 data/maps/one.map sounds\\fx\\hit.wav readme.txt\r\n1.5 sounds/fx/hit.wav data\\new.dat\r\n"
            "1.0 old.txt\r\n0.9 older.txt\r\n");
        for (const QString& name :
            { u"data/maps/one.map"_s, u"sounds/fx/hit.wav"_s, u"readme.txt"_s, u"data/new.dat"_s })
            offer(name, bytesOf(name, 5000));
        m_window->game().write(u"game/readme.txt"_s, "the old readme");
        m_window->game().write(u"game/old.txt"_s, "untouched");
        // The subfolders exist beforehand here; missingFoldersAreMadeFirst covers folders that do
        // not.
        QDir().mkpath(m_window->game().game() + u"/data/maps"_s);
        QDir().mkpath(m_window->game().game() + u"/sounds/fx"_s);
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->form().statusText(),
            QStringList({ connectDirect, infoFound, u"Downloading file 1 of 4"_s,
                            u"Downloading file 2 of 4"_s, u"Downloading file 3 of 4"_s,
                            u"Downloading file 4 of 4"_s, u"Updating......."_s, u"Completed"_s })
                .join(u"\r\n"_s));
        for (const QString& name :
            { u"data/maps/one.map"_s, u"sounds/fx/hit.wav"_s, u"readme.txt"_s, u"data/new.dat"_s })
            QCOMPARE(m_window->game().read(u"game/"_s + name), bytesOf(name, 5000));
        QCOMPARE(m_window->game().read(u"game/old.txt"_s), "untouched");
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
        QCOMPARE(m_window->ui().Label2->text(), u"2.0"_s);
        // The form's state still holds the version read when the window was opened, although
        // ver.txt and Label2 now say 2.0.
        QCOMPARE(m_window->form().state().installedVersion, u"1.0"_s);
        // Only ver.txt is left in the updater folder: no info.ver, staging folder or partial
        // download remains.
        QCOMPARE(
            QDir(m_window->game().app()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"ver.txt"_s });
        // nginx logs a request once it has answered it; the file under two versions in two spellings once.
        QTRY_VERIFY(m_nginx->accessLog().contains("GET /projects/kelvaro/data/maps/one.map "));
        // Five GETs: info.ver and the four distinct files, with hit.wav fetched only once.
        QTRY_COMPARE(m_nginx->accessLog().count("GET /projects/kelvaro/"), 5);
        QCOMPARE(m_nginx->accessLog().count("GET /projects/kelvaro/sounds/fx/hit.wav "), 1);
        QVERIFY(m_window->ui().Frame1->isEnabled() && m_window->ui().Frame2->isEnabled());
        QVERIFY(m_window->ui().ProgressBar1->isHidden());
        QVERIFY(m_window->prompts().boxes.isEmpty());
    }

    // Each entry is written with "\\" once downloaded; a path under two versions in two spellings is
    // listed once, in its newest spelling.
    void entriesAreRewrittenInPlace()
    {
        offer(u"info.ver"_s,
            "2.0 data/maps/one.map sounds\\fx\\hit.wav readme.txt\r\n1.5 sounds/fx/hit.wav data\\new.dat\r\n"
            "1.0 old.txt\r\n");
        for (const QString& name :
            { u"data/maps/one.map"_s, u"sounds/fx/hit.wav"_s, u"readme.txt"_s, u"data/new.dat"_s })
            offer(name, bytesOf(name));
        QDir().mkpath(m_window->game().game() + u"/data/maps"_s);
        QDir().mkpath(m_window->game().game() + u"/sounds/fx"_s);
        QVERIFY(m_nginx->start());
        // The run is built without the window. Its state holds "1.0", CR LF and the base URL, and
        // it takes its fetcher and file access from the window, with LogReport in place of the
        // form.
        const AppFolder app(m_window->game().appPath());
        const UpdaterState state { u"1.0"_s, u"\r\n"_s,
            u"http://"_s + m_nginx->address() + u"/projects/kelvaro/"_s };
        LogReport report;
        UpdateRun run(app, state, m_window->fetcher(), m_window->files(), report);

        // start() returns before the run ends, so the test polls report.ended, allowing up to 60
        // s.
        run.start(Fetcher::Connection::Direct, {}, {});

        QTRY_VERIFY_WITH_TIMEOUT(report.ended, 60000);
        QVERIFY(!report.failed);
        QCOMPARE(report.log.last(), u"Completed"_s);
        QCOMPARE(report.installed, u"2.0"_s);
        // The plan keeps the newest line first and the order within each line. It drops the later
        // spelling of hit.wav and writes every entry with backslashes.
        const QStringList entries { u"data\\maps\\one.map"_s, u"sounds\\fx\\hit.wav"_s, u"readme.txt"_s,
            u"data\\new.dat"_s };
        QCOMPARE(run.plan().entries.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(run.plan().entries[i].entry, entries[i]);
    }

    void mirrorServer()
    {
        // The mirror serves from its root and not under /projects/kelvaro/, and the primary host
        // given to open() is never contacted.
        writeFileAt(m_nginx->root() + u"/info.ver"_s, "2.0 a.txt\r\n1.0\r\n");
        writeFileAt(m_nginx->root() + u"/a.txt"_s, "from the mirror");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(u"unused.example"_s, { .mirrorHost = m_nginx->address() }));
        m_window->ui().Option5->click();
        QVERIFY(m_window->run(m_window->ui().Option2));
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), "from the mirror");
    }

    void twelveEntries()
    {
        QByteArray info = "2.0";
        for (int i = 1; i <= 12; ++i) {
            const QString name = u"file%1.dat"_s.arg(i);
            info += ' ' + name.toLatin1();
            offer(name, bytesOf(name));
        }
        offer(u"info.ver"_s, info + "\r\n1.0\r\n");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        const QStringList log = m_window->log();
        // The log holds the connect line, the info line, and then "file n" at index n + 1, so
        // index 4 is file 3 and index 13 is file 12.
        QCOMPARE(log.value(4), u"Downloading file 3 of 12"_s);
        QCOMPARE(log.value(13), u"Downloading file 12 of 12"_s);
        QCOMPARE(log.last(), u"Completed"_s);
        for (int i = 1; i <= 12; ++i) {
            const QString name = u"file%1.dat"_s.arg(i);
            QCOMPARE(m_window->game().read(u"game/"_s + name), bytesOf(name));
        }
        // The newest line is in view.
        QScrollBar* bar = m_window->ui().Text3->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A player who skipped releases: every path of every line above the installed one is fetched.
    void twentyFivePathsOverThreeReleases()
    {
        // Each of the 25 paths starts with "old" in the game folder.
        QByteArray lines3[3];
        QStringList names;
        for (int i = 1; i <= 25; ++i) {
            const QString name = u"data/file%1.pak"_s.arg(i);
            names << name;
            offer(name, bytesOf(name, 3000));
            m_window->game().write(u"game/"_s + name, "old");
            // Paths go round-robin into the 2.2, 2.1 and 2.0 lines, odd numbers spelt with
            // backslashes and even numbers with slashes. For example, file1 goes into 2.2 as
            // data\file1.pak, and file2 goes into 2.1 as data/file2.pak.
            lines3[(i - 1) % 3] += ' ' + name.toLatin1().replace('/', i % 2 ? '\\' : '/');
        }
        offer(
            u"info.ver"_s, "2.2" + lines3[0] + "\r\n2.1" + lines3[1] + "\r\n2.0" + lines3[2] + "\r\n1.0\r\n");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QVERIFY(m_window->prompts().boxes.isEmpty());
        const QStringList log = m_window->log();
        // 26 is the index of the 25th download line, after the connect and info lines; ver.txt
        // ends at the newest line, 2.2.
        QCOMPARE(log.value(26), u"Downloading file 25 of 25"_s);
        QCOMPARE(log.last(), u"Completed"_s);
        for (const QString& name : std::as_const(names))
            QCOMPARE(m_window->game().read(u"game/"_s + name), bytesOf(name, 3000));
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s),
            "Please do not remove this line......\r\n2.2\r\n");
    }

    // An info.ver the updater does not take: one line says why, nothing is fetched, the game folder and
    // ver.txt stay as they were.
    void infoVerNotTaken_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("why");
        // A trailing space or a doubled space makes an empty path, and lines are counted from 1.
        QTest::newRow("trailing blank")
            << QByteArray("2.0 a.txt\r\n1.5 b.txt \r\n1.0\r\n") << u"line 2 of info.ver has an empty path"_s;
        QTest::newRow("doubled blank")
            << QByteArray("2.0 a.txt  b.txt\r\n1.0\r\n") << u"line 1 of info.ver has an empty path"_s;
        // A file whose lines end in LF alone is refused as a whole, with a message that asks for
        // CR LF.
        QTest::newRow("LF alone")
            << QByteArray("2.0 a.txt\n1.5 b.txt\n1.0\n")
            << u"info.ver's lines end in LF alone; the server's file must end each line "
               "with CR LF"_s;
        QTest::newRow("empty line") << QByteArray("2.0 a.txt\r\n\r\n1.0\r\n")
                                    << u"line 2 of info.ver is empty"_s;
    }

    void infoVerNotTaken()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, why);
        offer(u"info.ver"_s, info);
        offer(u"a.txt"_s, "new a");
        offer(u"b.txt"_s, "new b");
        m_window->game().write(u"game/a.txt"_s, "old a");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));
        const auto before = m_window->game().snapshot();

        QVERIFY(m_window->run(m_window->ui().Option2));

        QVERIFY2(m_window->prompts().boxes.isEmpty(), qPrintable(m_window->prompts().boxes.value(0).text));
        const QStringList log = m_window->log();
        // Exactly three lines are written, with no download line, because the refusal comes before
        // anything is fetched.
        QCOMPARE(log.size(), 3);
        QCOMPARE(log.mid(0, 2), QStringList({ connectDirect, infoFound }));
        QVERIFY2(log[2].startsWith(u"Error. "_s + why) && log[2].endsWith(u"; nothing was installed."_s),
            qPrintable(log[2]));
        QCOMPARE(m_window->game().snapshot(), before);
        QCOMPARE(m_window->ui().Label2->text(), u"Version: 1.0"_s);
        QTRY_VERIFY(m_nginx->accessLog().contains("GET /projects/kelvaro/info.ver "));
        // info.ver is the only GET the server receives.
        QCOMPARE(m_nginx->accessLog().count("GET "), 1);
    }

    // A release that adds folders has them made inside the game folder before its first install.
    void missingFoldersAreMadeFirst()
    {
        // data2\deep\new.pak needs two new folders and maps/b.map one.
        offer(u"info.ver"_s, "2.0 a.txt data2\\deep\\new.pak maps/b.map\r\n1.0\r\n");
        for (const QString& name : { u"a.txt"_s, u"data2/deep/new.pak"_s, u"maps/b.map"_s })
            offer(name, bytesOf(name));
        m_window->game().write(u"game/a.txt"_s, "old a");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QVERIFY(m_window->prompts().boxes.isEmpty());
        // Folders are made after "Updating.......", each parent before its child, and they are
        // named with backslashes.
        QCOMPARE(m_window->log(),
            QStringList(
                { connectDirect, infoFound, u"Downloading file 1 of 3"_s, u"Downloading file 2 of 3"_s,
                    u"Downloading file 3 of 3"_s, u"Updating......."_s, u"Made folder data2"_s,
                    u"Made folder data2\\deep"_s, u"Made folder maps"_s, u"Completed"_s }));
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), bytesOf(u"a.txt"_s));
        QCOMPARE(m_window->game().read(u"game/data2/deep/new.pak"_s), bytesOf(u"data2/deep/new.pak"_s));
        QCOMPARE(m_window->game().read(u"game/maps/b.map"_s), bytesOf(u"maps/b.map"_s));
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
    }

    // A folder that cannot be made stops the run before anything is installed; the next run, once the
    // way is clear, finishes the same update.
    void folderThatCannotBeMadeInstallsNothing()
    {
        offer(u"info.ver"_s, "2.0 a.txt maps\\b.map c.txt\r\n1.0\r\n");
        for (const QString& name : { u"a.txt"_s, u"maps/b.map"_s, u"c.txt"_s })
            offer(name, bytesOf(name));
        m_window->game().write(u"game/a.txt"_s, "old a");
        m_window->game().write(u"game/c.txt"_s, "old c");
        // A file where the folder should be.
        m_window->game().write(u"game/maps"_s, "a file");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        // One box shows Error 76 with the path, and prompts().ends records one end with the value
        // 1. The files, the blocking file and ver.txt are all left as they were.
        QCOMPARE(m_window->prompts().boxes.size(), 1);
        QVERIFY2(m_window->prompts().boxes[0].text.startsWith(u"Error 76: Path not found: "_s),
            qPrintable(m_window->prompts().boxes[0].text));
        QCOMPARE(m_window->prompts().ends, QList<int> { 1 });
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), "old a");
        QCOMPARE(m_window->game().read(u"game/c.txt"_s), "old c");
        QCOMPARE(m_window->game().read(u"game/maps"_s), "a file");
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt10);

        // The blocker is removed, the prompts are renewed, and the window is reopened for a second
        // run.
        QFile::remove(m_window->game().game() + u"/maps"_s);
        m_window->renewPrompts();
        QVERIFY(m_window->open(m_nginx->address()));
        QVERIFY(m_window->run(m_window->ui().Option2));
        // The first five lines are the connect line, the info line and the three downloads,
        // followed by the folder and install steps.
        QCOMPARE(m_window->log().mid(5),
            QStringList({ u"Updating......."_s, u"Made folder maps"_s, u"Completed"_s }));
        QCOMPARE(m_window->game().read(u"game/maps/b.map"_s), bytesOf(u"maps/b.map"_s));
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
        // The staging folder is gone once the run completes.
        QVERIFY(!QFileInfo::exists(m_window->game().staging()));
    }

    void informationFileNotFetched_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QStringList>("why");
        // A one-byte or empty info.ver gives only noInfo. A missing file adds the 404 reason.
        QTest::newRow("one byte") << QByteArray("2") << QStringList();
        QTest::newRow("empty") << QByteArray("") << QStringList();
        QTest::newRow("not on the server")
            << QByteArray() << QStringList { u"Error. Fetching info.ver failed (status 404)."_s };
    }

    void informationFileNotFetched()
    {
        QFETCH(QByteArray, info);
        QFETCH(QStringList, why);
        // A null QByteArray means the file is not offered at all, while "" offers an empty file.
        if (!info.isNull())
            offer(u"info.ver"_s, info);
        // A leftover info.ver in the updater folder is neither used nor changed, as the snapshot
        // shows.
        m_window->game().write(u"game/update/info.ver"_s, "left from an earlier run");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));
        const auto before = m_window->game().snapshot();

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->log(), QStringList({ connectDirect, noInfo }) + why);
        QCOMPARE(m_window->game().snapshot(), before);
        QVERIFY(m_window->ui().Frame1->isEnabled() && m_window->ui().Frame2->isEnabled());
        QVERIFY(m_window->prompts().boxes.isEmpty());
    }

    void twoRunsInARow()
    {
        offer(u"info.ver"_s, "2.0 a.txt\r\n1.0\r\n");
        offer(u"a.txt"_s, "new a");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->run(m_window->ui().Option2));
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), "new a");
        // The second run, without reopening, downloads a.txt again and overwrites the player's
        // change; the status text shows a whole new run, and nginx serves a.txt twice.
        m_window->game().write(u"game/a.txt"_s, "changed by the player");
        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->game().read(u"game/a.txt"_s), "new a");
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
        QCOMPARE(m_window->form().statusText(),
            QStringList({ connectDirect, infoFound, u"Downloading file 1 of 1"_s, u"Updating......."_s,
                            u"Completed"_s })
                .join(u"\r\n"_s));
        QTRY_COMPARE(m_nginx->accessLog().count("GET /projects/kelvaro/a.txt "), 2);
    }

    void connectionTypes_data()
    {
        // The connection number selects Option1, Option2 or Option3: system settings, direct, or
        // the proxy fields.
        QTest::addColumn<int>("connection");
        // u"name"_s: the build's kind of host name; u"loopback"_s: 127.0.0.1:port
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("httpProxy"); // u"nginx"_s, u"dead"_s or none
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<QString>(
            "proxyField"); // connection 3: u"tinyproxy"_s, u"nginx"_s, u"dead"_s, u"text"_s
        QTest::addColumn<bool>("completes");

        const auto row = [](const char* name, int connection, const QString& server, const QString& httpProxy,
                             const QString& noProxy, const QString& proxyField, bool completes) {
            QTest::newRow(name) << connection << server << httpProxy << noProxy << proxyField << completes;
        };
        // The host name is reached only through nginx acting as a proxy, as the absolute URL in
        // its access log shows. Runs that go direct to that name, or through a dead proxy, fail.
        row("system: http_proxy carries a host name", 1, u"name"_s, u"nginx"_s, u""_s, u""_s, true);
        // no_proxy naming the host makes the system connection skip http_proxy, so the named host
        // is not reached.
        row("system: no_proxy names the host", 1, u"name"_s, u"nginx"_s, u"updates.kelvaro.example"_s, u""_s,
            false);
        row("system: proxy down", 1, u"name"_s, u"dead"_s, u""_s, u""_s, false);
        row("direct: ignores http_proxy", 2, u"name"_s, u"nginx"_s, u""_s, u""_s, false);
        row("direct: reaches the server past a dead proxy", 2, u"loopback"_s, u"dead"_s, u""_s, u""_s, true);
        row("proxy: through tinyproxy", 3, u"loopback"_s, u""_s, u""_s, u"tinyproxy"_s, true);
        row("proxy: a host name through nginx", 3, u"name"_s, u"dead"_s, u""_s, u"nginx"_s, true);
        row("proxy: down", 3, u"loopback"_s, u""_s, u""_s, u"dead"_s, false);
        row("proxy: port not a number", 3, u"loopback"_s, u""_s, u""_s, u"text"_s, false);
    }

    void connectionTypes()
    {
        QFETCH(int, connection);
        QFETCH(QString, server);
        QFETCH(QString, httpProxy);
        QFETCH(QString, noProxy);
        QFETCH(QString, proxyField);
        QFETCH(bool, completes);

        offer(u"info.ver"_s, "2.0 sounds/a.wav\r\n1.0\r\n");
        offer(u"sounds/a.wav"_s, "new sound");
        QDir().mkpath(m_window->game().game() + u"/sounds"_s);
        QVERIFY(m_nginx->start());
        TinyProxy tinyproxy;
        if (proxyField == u"tinyproxy"_s)
            QVERIFY(tinyproxy.start());
        // Nothing listens on dead's port, so a proxy set there refuses the connection.
        const QString dead = u"127.0.0.1:%1"_s.arg(freeLoopbackPort());
        if (httpProxy == u"nginx"_s)
            qputenv("http_proxy", "http://" + m_nginx->address().toLatin1());
        else if (httpProxy == u"dead"_s)
            qputenv("http_proxy", "http://" + dead.toLatin1());
        if (!noProxy.isEmpty())
            qputenv("no_proxy", noProxy.toLatin1());

        const QString host = server == u"name"_s ? u"updates.kelvaro.example"_s : m_nginx->address();
        QVERIFY(m_window->open(host));
        QRadioButton* options[] = { m_window->ui().Option1, m_window->ui().Option2, m_window->ui().Option3 };
        QString connecting = connection == 1 ? connectDefault : connectDirect;
        if (connection == 3) {
            m_window->ui().Option3->click();
            m_window->ui().Text1->setText(u"127.0.0.1"_s);
            // The "text" row puts the word "proxy" in the port field; the connecting line shows
            // the field as it was typed.
            const QString port = proxyField == u"tinyproxy"_s ? QString::number(tinyproxy.port())
                : proxyField == u"nginx"_s                    ? QString::number(m_nginx->port())
                : proxyField == u"dead"_s                     ? dead.section(u':', 1)
                                                              : u"proxy"_s;
            m_window->ui().Text2->setText(port);
            connecting = u"Connecting to i-net via proxy - 127.0.0.1:"_s + port;
        }
        QVERIFY(m_window->run(options[connection - 1]));

        const QStringList log = m_window->log();
        QCOMPARE(log.first(), connecting);
        // Through a proxy, nginx logs the absolute URL; direct to the loopback address, it logs
        // the bare path.
        const QByteArray infoRequest = server == u"name"_s
            ? "GET http://updates.kelvaro.example/projects/kelvaro/info.ver "
            : "GET /projects/kelvaro/info.ver ";
        if (completes) {
            QCOMPARE(log.last(), u"Completed"_s);
            QCOMPARE(m_window->game().read(u"game/sounds/a.wav"_s), "new sound");
            QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
            // With tinyproxy, the check is that the file request went through it as an absolute
            // URL.
            if (proxyField == u"tinyproxy"_s) {
                const QByteArray seen
                    = "GET http://" + m_nginx->address().toLatin1() + "/projects/kelvaro/sounds/a.wav";
                QTRY_VERIFY(tinyproxy.log().contains(seen));
            } else {
                QTRY_VERIFY2(m_nginx->accessLog().contains(infoRequest), m_nginx->accessLog().constData());
            }
        } else {
            QCOMPARE(log.mid(0, 2), QStringList({ connecting, noInfo }));
            QCOMPARE(log.size(), 3);
            QVERIFY2(log[2].startsWith(u"Error. Fetching info.ver failed ("_s), qPrintable(log[2]));
            QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt10);
            // A failed run reaches nginx with no request at all, so its log is checked at once and
            // not polled.
            QVERIFY(m_nginx->accessLog().isEmpty());
        }
    }

    void eachRunUsesTheConnectionChosenForIt()
    {
        offer(u"info.ver"_s, "2.0 a.txt\r\n1.0\r\n");
        offer(u"a.txt"_s, "new a");
        QVERIFY(m_nginx->start());
        TinyProxy tinyproxy;
        QVERIFY(tinyproxy.start());
        const QString dead = QString::number(freeLoopbackPort());
        QVERIFY(m_window->open(m_nginx->address()));
        // The helper clicks Option3, fills in the host and port, and presses Command1. When the
        // run does not end it returns one line that no expected log matches.
        auto runThroughProxy = [&](const QString& port) {
            m_window->ui().Option3->click();
            m_window->ui().Text1->setText(u"127.0.0.1"_s);
            m_window->ui().Text2->setText(port);
            if (!clickAndWaitForRun(m_window->form(), m_window->ui().Command1))
                return QStringList { u"no end of the run"_s };
            return m_window->log();
        };

        QCOMPARE(runThroughProxy(QString::number(tinyproxy.port())).last(), u"Completed"_s);
        QTRY_VERIFY(tinyproxy.log().contains(
            "GET http://" + m_nginx->address().toLatin1() + "/projects/kelvaro/a.txt"));
        // tinyproxy is stopped, so a later run that used it could not complete.
        tinyproxy.stop();
        QVERIFY(m_window->run(m_window->ui().Option2));
        QCOMPARE(m_window->log(),
            QStringList({ connectDirect, infoFound, u"Downloading file 1 of 1"_s, u"Updating......."_s,
                u"Completed"_s }));
        QCOMPARE(runThroughProxy(dead),
            QStringList({ u"Connecting to i-net via proxy - 127.0.0.1:"_s + dead, noInfo,
                u"Error. Fetching info.ver failed (the proxy: the connection was refused)."_s }));
        // One request came through tinyproxy, one direct; none for the run through the dead proxy.
        QTRY_COMPARE(m_nginx->accessLog().count("GET /projects/kelvaro/info.ver "), 2);
    }

    // Four downloads on a slow line take turns: the last waits behind the others longer than the stall
    // time with nothing of its own, yet the line never stops, and the run completes.
    void downloadsSharingASlowLinkComplete()
    {
        const QByteArray info = "2.0 a.bin b.bin c.bin d.bin\r\n1.0\r\n";
        HostileHttpServer hostile;
        hostile.answer("/projects/kelvaro/info.ver", lengthResponse(info), HostileHttpServer::Then::Hold);
        for (const char* name : { "a.bin", "b.bin", "c.bin", "d.bin" })
            hostile.answer("/projects/kelvaro/"_ba + name,
                lengthResponse(bytesOf(QString::fromLatin1(name), 3000)), HostileHttpServer::Then::Hold);
        // All four files and info.ver share one slow link, and each body is 3000 bytes.
        hostile.shareLink(3000);
        // A stall time of 1500 ms and a floor of 1024 bytes/s measured over 1500 ms: a download
        // waiting its turn must not trip either limit.
        m_window->useFetcher(std::make_unique<CurlFetcher>(1500, 1024, 1500));
        QVERIFY(m_window->open(hostile.address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        for (const char* name : { "a.bin", "b.bin", "c.bin", "d.bin" })
            QCOMPARE(m_window->game().read(u"game/"_s + QLatin1String(name)),
                bytesOf(QString::fromLatin1(name), 3000));
        // More than 4 * 3000 bytes went out, because headers and info.ver add to the four bodies.
        QVERIFY(hostile.bytesSent() > 4 * 3000);
    }

    void serverFaultsInstallNothing_data()
    {
        QTest::addColumn<QString>("server"); // "nginx 404", "nginx 500", "hostile", or "hostile, cut later"
        QTest::addColumn<HostileHttpServer::Answer>("answer"); // the hostile server's for data/bad.bin
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("floorWindowMs");
        QTest::addColumn<QString>("reason");

        using Then = HostileHttpServer::Then;
        const QByteArray ok = "HTTP/1.1 200 OK";
        const QByteArray part(100, 'x');
        // stallMs defaults to 15 s and the floor window to 30 s, so only the rows that set them
        // end by time.
        const auto row = [](const char* name, const QString& server, const HostileHttpServer::Answer& answer,
                             const QString& reason, int stallMs = 15000, int floorWindowMs = 30000) {
            QTest::newRow(name) << server << answer << stallMs << floorWindowMs << reason;
        };
        const auto hostile
            = [&row](const char* name, const QByteArray& bytes, Then then, const QString& reason) {
                  row(name, u"hostile"_s, { bytes, then }, reason);
              };
        row("404 from nginx", u"nginx 404"_s, {}, u"status 404"_s);
        row("500 from nginx", u"nginx 500"_s, {}, u"status 500"_s);
        // The head states 1000 bytes and only 100 follow, so each cut-short reason reads 100 of
        // 1000.
        hostile("cut short of its length", responseHead(ok, { "Content-Length: 1000" }) + part, Then::Close,
            u"cut short at 100 of 1000 bytes"_s);
        hostile("reset short of its length", responseHead(ok, { "Content-Length: 1000" }) + part, Then::Reset,
            u"cut short at 100 of 1000 bytes"_s);
        // The answer is held after the 100 bytes. The timer releases it once the staged file holds
        // them, so the failure comes with part of the file already on disk.
        row("cut once a part is on disk", u"hostile, cut later"_s,
            { responseHead(ok, { "Content-Length: 1000" }) + part, Then::Release },
            u"cut short at 100 of 1000 bytes"_s);
        hostile("no length, closed", responseHead(ok) + part, Then::Close, u"no length stated"_s);
        hostile("no length, reset", responseHead(ok) + part, Then::Reset, u"no length stated"_s);
        hostile("HTTP/1.0 without a length", responseHead("HTTP/1.0 200 OK") + part, Then::Close,
            u"no length stated"_s);
        hostile("length abc", responseHead(ok, { "Content-Length: abc" }) + part, Then::Close,
            u"invalid length"_s);
        hostile(
            "length -5", responseHead(ok, { "Content-Length: -5" }) + part, Then::Close, u"invalid length"_s);
        // A leading '+' is refused, and the reason quotes the value.
        hostile("length +100", responseHead(ok, { "Content-Length: +100" }) + part, Then::Close,
            uR"(invalid length "+100")"_s);
        hostile("two conflicting lengths",
            responseHead(ok, { "Content-Length: 1000", "Content-Length: 100" }) + part, Then::Close,
            u"conflicting lengths 1000 and 100"_s);
        hostile("206 Partial Content",
            responseHead(
                "HTTP/1.1 206 Partial Content", { "Content-Range: bytes 0-99/1000", "Content-Length: 100" })
                + part,
            Then::Hold, u"status 206"_s);
        hostile("204 No Content", responseHead("HTTP/1.1 204 No Content"), Then::Hold, u"status 204"_s);
        hostile("gzip, not asked for",
            responseHead(ok, { "Content-Encoding: gzip", "Content-Length: 100" }) + part, Then::Hold,
            u"the server sent it gzip-encoded, which was not asked for"_s);
        // 100 bytes arrive against a stated 60, which gives 40 more.
        hostile("more body than its length", responseHead(ok, { "Content-Length: 60" }) + part, Then::Hold,
            u"more body than its length 60 (40 bytes more)"_s);
        hostile("503 with Retry-After",
            responseHead("HTTP/1.1 503 Service Unavailable", { "Retry-After: 120", "Content-Length: 0" }),
            Then::Hold, u"status 503, the server is busy, it asks to try again in 120 s"_s);
        hostile("chunked, closed before the last chunk",
            responseHead(ok, { "Transfer-Encoding: chunked" }) + chunkedBody({ part }, false), Then::Close,
            u"cut before the last chunk"_s);
        hostile("chunked, reset before the last chunk",
            responseHead(ok, { "Transfer-Encoding: chunked" }) + chunkedBody({ part }, false), Then::Reset,
            u"cut before the last chunk"_s);
        // Here the stall time is 1 s, so the held answer ends the download with "nothing received
        // for 1 s".
        row("stalled", u"hostile"_s, { responseHead(ok, { "Content-Length: 1000" }) + part, Then::Hold },
            u"nothing received for 1 s"_s, 1000);
        // A byte every 50 ms never lets the stall time run out; the floor of 1 KiB/s ends it.
        row("trickle under the floor", u"hostile"_s,
            { responseHead(ok, { "Content-Length: 100000" }), Then::Drip, "t", 50 },
            u"under 1 KiB/s over 1 s"_s, 15000, 1000);
    }

    void serverFaultsInstallNothing()
    {
        QFETCH(QString, server);
        QFETCH(HostileHttpServer::Answer, answer);
        QFETCH(int, stallMs);
        QFETCH(int, floorWindowMs);
        QFETCH(QString, reason);
        const QByteArray info = "2.0 a.txt data\\bad.bin c.txt\r\n1.0\r\n";
        HostileHttpServer hostile;
        QString host;
        if (server.startsWith(u"nginx"_s)) {
            offer(u"info.ver"_s, info);
            offer(u"a.txt"_s, "new a");
            offer(u"c.txt"_s, "new c");
            if (server == u"nginx 500"_s)
                offer(u"data/bad.bin"_s, "never served");
            QVERIFY(m_nginx->start(
                server == u"nginx 500"_s ? "location = /projects/kelvaro/data/bad.bin { return 500; }" : ""));
            host = m_nginx->address();
        } else {
            hostile.answer("/projects/kelvaro/info.ver", lengthResponse(info));
            hostile.answer("/projects/kelvaro/a.txt", lengthResponse("new a"));
            hostile.answer("/projects/kelvaro/c.txt", lengthResponse("new c"));
            hostile.answer("/projects/kelvaro/data/bad.bin", answer);
            host = hostile.address();
        }
        m_window->useFetcher(std::make_unique<CurlFetcher>(stallMs, 1024, floorWindowMs));
        m_window->game().write(u"game/a.txt"_s, "old a");
        m_window->game().write(u"game/data/bad.bin"_s, "old bad");
        m_window->game().write(u"game/c.txt"_s, "old c");
        QVERIFY(m_window->open(host));
        // The staged files are left out, since they may stay for the next run to continue.
        const auto before = unstaged(m_window->game().snapshot());
        QTimer cut;
        connect(&cut, &QTimer::timeout, this, [&] {
            // bad.bin, the second entry, is staged under "2"; the release waits until all 100
            // bytes are written there.
            if (QFileInfo(m_window->game().staging() + u"/2/bad.bin"_s).size() == 100)
                hostile.release();
        });
        if (server == u"hostile, cut later"_s)
            cut.start(5);

        QVERIFY(m_window->run(m_window->ui().Option2));

        // What was staged may stay for the next run to continue; nothing else changed.
        QCOMPARE(unstaged(m_window->game().snapshot()), before);
        // All three downloads are started before the error is reported, and the entry is named
        // with its backslash.
        QCOMPARE(m_window->log(),
            QStringList({ connectDirect, infoFound, u"Downloading file 1 of 3"_s,
                u"Downloading file 2 of 3"_s, u"Downloading file 3 of 3"_s,
                u"Error. Download of data\\bad.bin failed ("_s + reason + u"); nothing was installed."_s }));
        QCOMPARE(m_window->ui().Label2->text(), u"Version: 1.0"_s);
        QVERIFY(m_window->ui().Frame1->isEnabled() && m_window->ui().Frame2->isEnabled());
        QVERIFY(m_window->ui().ProgressBar1->isHidden());
        QVERIFY(m_window->prompts().boxes.isEmpty());
        // A failed download leaves the program running with no message box, unlike
        // entriesThatEndTheProgram.
        QVERIFY(!m_window->form().ended());
    }

    // Each framing that shows a body whole installs it.
    void wholeBodiesInstall_data()
    {
        QTest::addColumn<QByteArray>("response");
        const QByteArray body = bytesOf(u"whole.bin"_s, 5000);
        const QByteArray chunked = responseHead("HTTP/1.1 200 OK", { "Transfer-Encoding: chunked" });
        QTest::newRow("Content-Length") << lengthResponse(body);
        QTest::newRow("chunked") << chunked + chunkedBody({ body.left(1000), body.mid(1000) });
        // The first chunk is one byte with an extension. chunkedBody(..., false) leaves out the
        // final chunk, which is written by hand so that it can carry a trailer.
        QTest::newRow("chunked, one byte a chunk, an extension and a trailer") << chunked
                + QByteArray("0001;x=y\r\n") + body.left(1) + "\r\n" + chunkedBody({ body.mid(1) }, false)
                + "0\r\nX-Checksum: none\r\n\r\n";
        QTest::newRow("HTTP/1.0 with a length")
            << responseHead("HTTP/1.0 200 OK", { "Content-Length: 5000" }) + body;
        // A repeated length is accepted when both values agree; conflicting values are refused.
        QTest::newRow("one length twice")
            << responseHead("HTTP/1.1 200 OK", { "Content-Length: 5000", "Content-Length: 5000" }) + body;
    }

    void wholeBodiesInstall()
    {
        QFETCH(QByteArray, response);
        HostileHttpServer hostile;
        hostile.answer("/projects/kelvaro/info.ver", lengthResponse("2.0 data\\whole.bin\r\n1.0\r\n"));
        hostile.answer("/projects/kelvaro/data/whole.bin", response, HostileHttpServer::Then::Hold);
        m_window->game().write(u"game/data/whole.bin"_s, "old");
        QVERIFY(m_window->open(hostile.address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/data/whole.bin"_s), bytesOf(u"whole.bin"_s, 5000));
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
    }

    // info.ver keeps its own test of fewer than two bytes, and before it the same framing rules; an endless
    // one ends at the bound of a body kept in memory.
    void informationFileBadlyFramed_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<HostileHttpServer::Then>("then");
        QTest::addColumn<QString>("why");
        using Then = HostileHttpServer::Then;
        const QByteArray info = "2.0 a.txt\r\n1.0\r\n";
        const QByteArray ok = "HTTP/1.1 200 OK";
        QTest::newRow("no length") << responseHead(ok) + info << Then::Close << u"no length stated"_s;
        QTest::newRow("HTTP/1.0 without a length")
            << responseHead("HTTP/1.0 200 OK") + info << Then::Close << u"no length stated"_s;
        // info is 16 bytes, which is all that arrives against the 1000 stated.
        QTest::newRow("cut short of its length") << responseHead(ok, { "Content-Length: 1000" }) + info
                                                 << Then::Close << u"cut short at 16 of 1000 bytes"_s;
        QTest::newRow("two conflicting lengths")
            << responseHead(ok, { "Content-Length: 17", "Content-Length: 5" }) + info << Then::Close
            << u"conflicting lengths 17 and 5"_s;
        QTest::newRow("206 Partial Content")
            << responseHead("HTTP/1.1 206 Partial Content", { "Content-Length: 16" }) + info << Then::Hold
            << u"status 206"_s;
        QTest::newRow("chunked, cut before the last chunk")
            << responseHead(ok, { "Transfer-Encoding: chunked" }) + chunkedBody({ info }, false)
            << Then::Close << u"cut before the last chunk"_s;
        // A chunk size far above 4 MiB keeps the body growing until the bound on a body held in
        // memory stops it.
        QTest::newRow("endless") << responseHead(ok, { "Transfer-Encoding: chunked" }) + "fffffffffff\r\n"
                                 << Then::Endless << u"more than 4 MiB"_s;
        QTest::newRow("endless, past a length above the bound")
            << responseHead(ok, { "Content-Length: 1000000000000" }) + info << Then::Endless
            << u"more than 4 MiB"_s;
        QTest::newRow("gzip unasked") << responseHead(ok, { "Content-Encoding: gzip", "Content-Length: 16" })
                + info << Then::Hold << u"the server sent it gzip-encoded, which was not asked for"_s;
        // 16 bytes arrive against a stated 10, which gives 6 more.
        QTest::newRow("more body than its length") << responseHead(ok, { "Content-Length: 10" })
                + info << Then::Hold << u"more body than its length 10 (6 bytes more)"_s;
        QTest::newRow("503 with Retry-After") << responseHead("HTTP/1.1 503 Service Unavailable",
                                                     { "Retry-After: 120", "Content-Length: 4" })
                + "busy" << Then::Hold << u"status 503, the server is busy, it asks to try again in 120 s"_s;
        QTest::newRow("503 with Retry-After as a date")
            << responseHead("HTTP/1.1 503 Service Unavailable",
                   { "Retry-After: Fri, 18 Dec 2026 08:00:00 GMT", "Content-Length: 0" })
            << Then::Hold
            << u"status 503, the server is busy, it asks to try again after \"Fri, 18 Dec 2026 08:00:00 GMT\""_s;
        QTest::newRow("429") << responseHead("HTTP/1.1 429 Too Many Requests", { "Content-Length: 0" })
                             << Then::Hold << u"status 429, the server is busy"_s;
        QTest::newRow("500") << responseHead("HTTP/1.1 500 Internal Server Error", { "Content-Length: 0" })
                             << Then::Hold << u"status 500"_s;
        const QByteArray portal = "<!DOCTYPE html><html><body>Sign in to the hotel network</body></html>";
        const QString webPage
            = u"the answer is a web page, not the update description: does this network ask you to sign in first?"_s;
        // A page is recognised by its body: here "<html" after a byte order mark and a newline.
        const QByteArray page = "\xEF\xBB\xBF\n<html><body>Sign in to the hotel network</body></html>";
        QTest::newRow("portal, text/html, <html after a byte order mark")
            << responseHead(ok,
                   { "Content-Type: text/html; charset=utf-8",
                       "Content-Length: " + QByteArray::number(page.size()) })
                + page
            << Then::Hold << webPage;
        // text/plain does not hide a page: the body starts with CR LF and a space, which is why
        // the length adds 3, followed by a lower-case doctype.
        QTest::newRow("portal, a page sent as text")
            << responseHead(ok,
                   { "Content-Type: text/plain", "Content-Length: " + QByteArray::number(portal.size() + 3) })
                + "\r\n " + portal.toLower()
            << Then::Hold << webPage;
    }

    void informationFileBadlyFramed()
    {
        QFETCH(QByteArray, response);
        QFETCH(HostileHttpServer::Then, then);
        QFETCH(QString, why);
        HostileHttpServer hostile;
        hostile.answer("/projects/kelvaro/info.ver", response, then);
        hostile.answer("/projects/kelvaro/a.txt", lengthResponse("new a"));
        m_window->game().write(u"game/update/info.ver"_s, "left from an earlier run");
        QVERIFY(m_window->open(hostile.address()));
        const auto before = m_window->game().snapshot();

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->log(),
            QStringList({ connectDirect, noInfo, u"Error. Fetching info.ver failed ("_s + why + u")."_s }));
        QCOMPARE(m_window->game().snapshot(), before);
        // Only info.ver was asked for, so a bad description stops the run before any file is
        // requested.
        QCOMPARE(hostile.requests(), QList<QByteArray> { "/projects/kelvaro/info.ver" });
        // Fewer than 16 MiB were sent, which shows that the endless rows were stopped early.
        QVERIFY2(hostile.bytesSent() < (16 << 20), QByteArray::number(hostile.bytesSent()));
        QVERIFY(m_window->prompts().boxes.isEmpty());
        QVERIFY(!m_window->form().ended());
    }

    // A misconfigured server labels every file text/html: the update description is known by its body.
    void informationFileLabelledAsAPageIsRead_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("text/html") << QByteArray("text/html; charset=utf-8");
        QTest::newRow("application/xhtml+xml") << QByteArray("application/xhtml+xml");
    }

    void informationFileLabelledAsAPageIsRead()
    {
        QFETCH(QByteArray, type);
        HostileHttpServer hostile;
        const QByteArray info = "2.0 a.txt\r\n1.0\r\n";
        // Both answers carry a page content type, yet the run completes, so the type alone never
        // refuses the body.
        hostile.answer("/projects/kelvaro/info.ver",
            responseHead("HTTP/1.1 200 OK", { "Content-Type: " + type, "Content-Length: 16" }) + info,
            HostileHttpServer::Then::Hold);
        hostile.answer("/projects/kelvaro/a.txt",
            responseHead("HTTP/1.1 200 OK", { "Content-Type: " + type, "Content-Length: 5" }) + "new a",
            HostileHttpServer::Then::Hold);
        m_window->game().write(u"game/a.txt"_s, "old a");
        QVERIFY(m_window->open(hostile.address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), "new a");
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
    }

    void emptyFileSentWholeIsInstalled()
    {
        offer(u"info.ver"_s, "2.0 settings.cfg\r\n1.0\r\n");
        // A zero-length file with a stated length replaces the old settings with nothing.
        offer(u"settings.cfg"_s, "");
        m_window->game().write(u"game/settings.cfg"_s, "old settings");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));
        QVERIFY(m_window->run(m_window->ui().Option2));
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/settings.cfg"_s), QByteArray());
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
    }

    void hostileEntriesWriteNothingOutside_data()
    {
        QTest::addColumn<QString>("entry");
        // Entries with a ".." component are never requested. Entries that reach outside through
        // links are fetched but not installed.
        QTest::addColumn<bool>("fetched"); // an entry with a ".." component is never asked for
        QTest::newRow("parent folder") << u"..\\evil.txt"_s << false;
        QTest::newRow("parent folder, slashes") << u"../evil.txt"_s << false;
        QTest::newRow("only dots") << u".."_s << false;
        QTest::newRow("ends in a parent step") << u"x\\.."_s << false;
        QTest::newRow("out through a subfolder") << u"sounds/../../evil.txt"_s << false;
        QTest::newRow("out through a missing subfolder") << u"a/../../x"_s << false;
        QTest::newRow("out of the updater folder") << u"update\\..\\..\\outside\\evil.txt"_s << false;
        QTest::newRow("folder linked outside") << u"away\\evil.txt"_s << true;
        QTest::newRow("file linked outside") << u"points-out.txt"_s << true;
        QTest::newRow("dangling link") << u"dangling.txt"_s << true;
    }

    void hostileEntriesWriteNothingOutside()
    {
        QFETCH(QString, entry);
        QFETCH(bool, fetched);
        offer(u"info.ver"_s, "2.0 good.txt " + entry.toLatin1() + " last.txt\r\n1.0\r\n");
        offer(u"good.txt"_s, "good");
        offer(u"last.txt"_s, "last");
        writeFileAt(m_nginx->root() + u"/payload.bin"_s, "PAYLOAD");
        writeFileAt(m_nginx->root() + u"/projects/payload.bin"_s, "PAYLOAD");
        // Every other path the server is asked for gets the payload.
        QVERIFY(m_nginx->start("location / { try_files $uri /payload.bin; }"));
        QDir().mkpath(m_window->game().game() + u"/sounds"_s);
        m_window->game().write(u"outside/present.txt"_s, "original");
        // away is a folder linked outside, points-out.txt links to an existing outside file, and
        // dangling.txt links to a missing one.
        QVERIFY(QFile::link(m_window->game().outside(), m_window->game().game() + u"/away"_s));
        QVERIFY(QFile::link(
            m_window->game().outside() + u"/present.txt"_s, m_window->game().game() + u"/points-out.txt"_s));
        QVERIFY(QFile::link(
            m_window->game().outside() + u"/secret.txt"_s, m_window->game().game() + u"/dangling.txt"_s));
        QVERIFY(m_window->open(m_nginx->address()));
        auto outsideFiles = [this] {
            auto files = m_window->game().snapshot();
            files.removeIf([](auto it) { return it.key().startsWith(u"game/"_s); });
            return files;
        };
        const auto outsideBefore = outsideFiles();

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(outsideFiles(), outsideBefore);
        // The skipped entry is named with backslashes, and the run still completes with the other
        // two files.
        const QString skipped = u"Skipped "_s + QString(entry).replace(u'/', u'\\')
            + u": it would lie outside the game folder."_s;
        const QStringList downloads = fetched
            ? QStringList { u"Downloading file 1 of 3"_s, u"Downloading file 2 of 3"_s,
                  u"Downloading file 3 of 3"_s }
            : QStringList { u"Downloading file 1 of 2"_s, u"Downloading file 2 of 2"_s };
        QCOMPARE(m_window->log(),
            QStringList({ connectDirect, infoFound }) + downloads
                + QStringList({ u"Updating......."_s, skipped, u"Completed"_s }));
        QCOMPARE(m_window->game().read(u"game/good.txt"_s), "good");
        QCOMPARE(m_window->game().read(u"game/last.txt"_s), "last");
        QVERIFY(!m_window->game().snapshot().values().contains("PAYLOAD"));
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
        QVERIFY(m_window->prompts().boxes.isEmpty());
        // Every request stayed below the server's base path.
        QTRY_COMPARE(m_nginx->accessLog().count("GET "), fetched ? 4 : 3);
        // Each line of the access log must ask below /projects/kelvaro/ and contain no "..".
        for (const QByteArray& request : m_nginx->accessLog().split('\n')) {
            if (request.isEmpty())
                continue;
            QVERIFY2(
                request.contains("\"GET /projects/kelvaro/") && !request.contains(".."), request.constData());
        }
    }

    void gameFolderWhoseNameIsNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("Latin-1") << QByteArray("caf\xe9");
        QTest::newRow("Windows-1251") << QByteArray("\xc8\xe3\xf0\xe0 Kelvaro");
        QTest::newRow("bytes ff fe") << QByteArray("\xff\xfe");
    }

    // The run installs into its own game folder and rewrites its own ver.txt, although the folder's name
    // is no text. Beside it lies the folder whose name the decoded text gives back, and in each an entry's
    // Latin-1 folder lies beside its UTF-8 spelling: an updater that lost the bytes would write there.
    void gameFolderWhoseNameIsNotUtf8()
    {
        QFETCH(QByteArray, name);
        // "données" in Latin-1 (octal 351 is the byte e9) and in UTF-8.
        const QByteArray latin1 = "donn\351es";
        const QByteArray utf8 = "donn\303\251es";
        // The canonical path keeps a link in the temporary root from making two spellings of one
        // folder.
        const QByteArray root = QFile::encodeName(QDir(m_window->game().root()).canonicalPath()) + "/names";
        const QByteArray served = QFile::encodeName(m_nginx->root()) + "/projects/kelvaro/" + latin1;
        // The byte-named trees are removed however the test ends.
        const auto removeTrees = qScopeGuard([&] {
            removeByteTree(root);
            removeByteTree(served);
        });
        const QByteArray game = root + '/' + name;
        // Decoding the name and encoding it again does not give back the original bytes, so the
        // decoy is the folder a text-based updater would reach.
        const QByteArray decoy = root + '/' + QFile::encodeName(QFile::decodeName(name));
        QVERIFY(decoy != game);
        // The game folder and the decoy are set up identically, each with the Latin-1 folder and
        // its UTF-8 twin.
        for (const QByteArray& folder : { game, decoy }) {
            writeBytesAt(folder + "/update/ver.txt", verTxt10);
            writeBytesAt(folder + "/a.txt", "old a");
            writeBytesAt(folder + '/' + latin1 + "/carte.map", "old map");
            writeBytesAt(folder + '/' + utf8 + "/carte.map", "old map, its folder spelt in UTF-8");
        }
        offer(u"info.ver"_s, "2.0 a.txt " + latin1 + "\\carte.map\r\n1.0\r\n");
        offer(u"a.txt"_s, "new a");
        writeBytesAt(served + "/carte.map", "new map");
        QVERIFY(m_nginx->start());
        // The updater folder is given as raw bytes.
        QVERIFY(m_window->open(m_nginx->address(), { .app = game + "/update" }));
        QCOMPARE(m_window->ui().Label2->text(), u"Version: 1.0"_s);
        // Every file under root is expected unchanged except the three in the game folder set
        // below.
        auto expected = byteSnapshot(root);

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->log(),
            QStringList({ connectDirect, infoFound, u"Downloading file 1 of 2"_s,
                u"Downloading file 2 of 2"_s, u"Updating......."_s, u"Completed"_s }));
        QVERIFY(m_window->prompts().boxes.isEmpty());
        expected[name + "/a.txt"] = "new a";
        expected[name + '/' + latin1 + "/carte.map"] = "new map";
        expected[name + "/update/ver.txt"] = verTxt20;
        QCOMPARE(byteSnapshot(root), expected);
        QCOMPARE(byteEntries(game + "/update"), QList<QByteArray> { "ver.txt" });
        QCOMPARE(m_window->ui().Label2->text(), u"2.0"_s);
        // The Latin-1 byte is percent-encoded as %E9 in the request, not as UTF-8.
        QTRY_VERIFY2(m_nginx->accessLog().contains("GET /projects/kelvaro/donn%E9es/carte.map "),
            m_nginx->accessLog().constData());
    }

    void entriesNamedLikeTheUpdatersFiles()
    {
        // The entries reuse the updater's own file and folder names in other folders, put same.txt
        // in two folders, and write a readme into the updater folder itself.
        const QStringList entries { u"docs\\ver.txt"_s, u"maps\\info.ver"_s, u"a\\same.txt"_s,
            u"b/same.txt"_s, u"docs\\update"_s, u"update\\readme.txt"_s };
        offer(u"info.ver"_s, "2.0 " + entries.join(u' ').toLatin1() + "\r\n1.0\r\n");
        for (const QString& entry : entries) {
            const QString path = QString(entry).replace(u'\\', u'/');
            offer(path, bytesOf(path));
            QDir().mkpath(m_window->game().game() + u'/' + QFileInfo(path).path());
        }
        m_window->game().write(u"game/update/update"_s, "the updater itself");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        for (const QString& entry : entries) {
            const QString path = QString(entry).replace(u'\\', u'/');
            QCOMPARE(m_window->game().read(u"game/"_s + path), bytesOf(path));
        }
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
        // The file game/update/update is left alone, because no entry names it.
        QCOMPARE(m_window->game().read(u"game/update/update"_s), "the updater itself");
        // Afterwards the updater folder holds the readme from the entry, the untouched update file
        // and ver.txt.
        QCOMPARE(
            QDir(m_window->game().app()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({ u"readme.txt"_s, u"update"_s, u"ver.txt"_s }));
    }

    // The first entry aims at the second one's staged copy: installing it would hand the second entry the
    // first one's bytes.
    void entryAimedAtAStagedCopyIsSkipped()
    {
        // The first entry names the staging place of the second entry, b.txt, which is "2".
        offer(u"info.ver"_s, "2.0 update/.staging/2/b.txt b.txt\r\n1.0\r\n");
        offer(u"update/.staging/2/b.txt"_s, "not b");
        offer(u"b.txt"_s, "new b");
        m_window->game().write(u"game/b.txt"_s, "old b");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->game().read(u"game/b.txt"_s), "new b");
        QVERIFY(m_window->form().statusText().contains(
            u"Skipped update\\.staging\\2\\b.txt: it would overwrite a file the updater is installing."_s));
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
        // The staging folder is removed after the run completes.
        QVERIFY(!QFileInfo::exists(m_window->game().app() + u"/.staging"_s));
    }

    void entriesThatEndTheProgram_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("aTxt"); // game/a.txt afterwards
        // sounds is a folder in the game, and the release lists it as a file.
        QTest::newRow("a target that is a folder")
            << QByteArray("2.0 a.txt sounds c.txt\r\n1.0\r\n") << u"old a"_s;
    }

    void entriesThatEndTheProgram()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, aTxt);
        offer(u"info.ver"_s, info);
        offer(u"a.txt"_s, "new a");
        offer(u"sounds"_s, "a file where the game has a folder");
        offer(u"c.txt"_s, "new c");
        m_window->game().write(u"game/a.txt"_s, "old a");
        m_window->game().write(u"game/c.txt"_s, "old c");
        m_window->game().write(u"game/sounds/keep.wav"_s, "kept");
        QVERIFY(m_nginx->start());
        QVERIFY(m_window->open(m_nginx->address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->prompts().boxes.size(), 1);
        // The run ends the program after one box. Not even a.txt, which comes before sounds, is
        // installed, and the fetched info.ver stays in the updater folder.
        QCOMPARE(m_window->prompts().boxes[0].text, u"Error 75: File access error"_s);
        QCOMPARE(m_window->prompts().ends, QList<int> { 1 });
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), aTxt.toLatin1());
        QCOMPARE(m_window->game().read(u"game/c.txt"_s), "old c");
        QCOMPARE(m_window->game().read(u"game/sounds/keep.wav"_s), "kept");
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt10);
        QCOMPARE(m_window->game().read(u"game/update/info.ver"_s), info);
        QCOMPARE(m_window->ui().Label2->text(), u"Version: 1.0"_s);
        QVERIFY(!m_window->log().contains(u"Completed"_s));
    }

    void progressBarShowsTheCurrentFile()
    {
        HostileHttpServer raw;
        raw.answer("/projects/kelvaro/info.ver", lengthResponse("2.0 big.bin\r\n1.0\r\n"));
        // 204800 bytes are stated and the first 100 KiB are sent. The other 100 KiB are held until
        // release().
        raw.answer("/projects/kelvaro/big.bin",
            responseHead("HTTP/1.1 200 OK", { "Content-Length: 204800" }) + QByteArray(100 * 1024, 'b'),
            HostileHttpServer::Then::Release, QByteArray(100 * 1024, 'b'));
        QVERIFY(m_window->open(raw.address()));
        bool seenHalf = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            QProgressBar* bar = m_window->ui().ProgressBar1;
            // The bar counts KiB, showing 100 of 200 at the halfway point, and it is visible only
            // because the form is shown.
            if (!seenHalf && bar->isVisible() && bar->maximum() == 200 && bar->value() == 100) {
                seenHalf = true;
                raw.release();
            }
        });
        watch.start(5);
        m_window->form().show();

        QVERIFY(m_window->run(m_window->ui().Option2));

        QVERIFY(seenHalf);
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/big.bin"_s), QByteArray(200 * 1024, 'b'));
        QVERIFY(m_window->ui().ProgressBar1->isHidden());
    }

    void choicesAreLockedWhileTheRunFetches()
    {
        HostileHttpServer raw;
        const QByteArray info = "2.0 a.txt\r\n1.0\r\n";
        const QByteArray infoResponse = lengthResponse(info);
        // info.ver is held back 12 bytes short of its end, and a.txt 3 bytes short, until the
        // watch releases each one.
        raw.answer("/projects/kelvaro/info.ver", infoResponse.chopped(info.size() - 4),
            HostileHttpServer::Then::Release, infoResponse.right(info.size() - 4));
        raw.answer("/projects/kelvaro/a.txt", lengthResponse("new a").chopped(3),
            HostileHttpServer::Then::Release, "w a");
        QVERIFY(m_window->open(raw.address()));
        m_window->form().show();
        // At each held request: are the frames off and UPDATE! still on?
        QStringList seen;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            // Each new request is recorded once while it is held: both frames off and Command1 on
            // gives "0 0 1".
            if (raw.requests().size() > seen.size()) {
                seen << u"%1 %2 %3"_s.arg(m_window->ui().Frame1->isEnabled())
                            .arg(m_window->ui().Frame2->isEnabled())
                            .arg(m_window->ui().Command1->isEnabled());
                raw.release();
            }
        });
        watch.start(5);

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(
            raw.requests(), QList<QByteArray>({ "/projects/kelvaro/info.ver", "/projects/kelvaro/a.txt" }));
        QCOMPARE(seen, QStringList({ u"0 0 1"_s, u"0 0 1"_s }));
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), "new a");
        QVERIFY(m_window->ui().Frame1->isEnabled() && m_window->ui().Frame2->isEnabled());
        QVERIFY(m_window->ui().Option1->isEnabled() && m_window->ui().Option4->isEnabled());
    }

private:
    // Drops the staged files from a snapshot.
    static QMap<QString, QByteArray> unstaged(QMap<QString, QByteArray> files)
    {
        files.removeIf([](auto it) { return it.key().startsWith(u"game/update/.staging/"_s); });
        return files;
    }

    // Files are offered under /projects/kelvaro/ of the current nginx's root.
    void offer(const QString& path, const QByteArray& bytes)
    {
        writeFileAt(m_nginx->root() + u"/projects/kelvaro/"_s + path, bytes);
    }

    std::unique_ptr<NginxServer> m_nginx;
    std::unique_ptr<UpdaterWindow> m_window;
};

QTEST_MAIN(TestUpdateRun)
#include "tst_updaterun.moc"
