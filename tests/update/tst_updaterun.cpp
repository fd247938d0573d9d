#include "Form1.h"
#include "QtFetcher.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

const QByteArray verTxt10 = "Please do not remove this line......\r\n1.0\r\n";
const QByteArray verTxt20 = "Please do not remove this line......\r\n2.0\r\n";
const QString connectDirect = "Connecting to i-net using direct connection.........";
const QString connectDefault = "Connecting to i-net using default connection........";
const QString infoFound = "Info Found. Looking for new version....";
const QString noInfo = "Error. No connection or information file missing!";
const char* proxyVariables[]
    = { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY" };

QByteArray bytesOf(const QString& name, int size = 64)
{
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += name.toLatin1() + '\0' + char(bytes.size() % 251);
    return bytes.left(size);
}

QStringList lines(const QString& log)
{
    return log.split("\r\n");
}

}

class UpdateRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name : proxyVariables)
            qunsetenv(name);
    }

    void init()
    {
        m_game.reset(new GameFolder(verTxt10));
        m_nginx.reset(new NginxServer);
        m_prompts.reset(new RecordingPrompts);
        m_fetcher.reset(new QtFetcher(15000));
    }

    void cleanup()
    {
        m_form.reset();
        m_nginx.reset();
        for (const char* name : proxyVariables)
            qunsetenv(name);
    }

    void nothingNewer()
    {
        offer("info.ver", "1.0 a.txt\r\n0.9 b.txt\r\n");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(m_nginx->address()));
        const auto before = m_game->snapshot();

        runWith(m_form->Option2);

        QCOMPARE(m_form->statusText(),
            QStringList({ connectDirect, infoFound, "You have the newest version!", "Completed" })
                .join("\r\n"));
        QCOMPARE(m_game->snapshot(), before);
        QCOMPARE(m_form->Label2->text(), "Version: 1.0");
        QVERIFY(m_form->Frame1->isEnabled() && m_form->Frame2->isEnabled());
    }

    void fullUpdateIntoSubfolders()
    {
        offer("info.ver",
            "2.0 data/maps/one.map sounds\\fx\\hit.wav readme.txt\r\n1.5 sounds/fx/hit.wav data\\new.dat\r\n"
            "1.0 old.txt\r\n0.9 older.txt\r\n");
        for (const char* name : { "data/maps/one.map", "sounds/fx/hit.wav", "readme.txt", "data/new.dat" })
            offer(name, bytesOf(name, 5000));
        m_game->write("game/readme.txt", "the old readme");
        m_game->write("game/old.txt", "untouched");
        QDir().mkpath(m_game->game() + "/data/maps");
        QDir().mkpath(m_game->game() + "/sounds/fx");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(m_nginx->address()));

        runWith(m_form->Option2);

        QCOMPARE(m_form->statusText(),
            QStringList({ connectDirect, infoFound, "Downloading file 1 of 5", "Downloading file 2 of 5",
                            "Downloading file 3 of 5", "Downloading file 4 of 5", "Downloading file 5 of 5",
                            "Updating.......", "Completed" })
                .join("\r\n"));
        for (const char* name : { "data/maps/one.map", "sounds/fx/hit.wav", "readme.txt", "data/new.dat" })
            QCOMPARE(m_game->read(QStringLiteral("game/") + name), bytesOf(name, 5000));
        QCOMPARE(m_game->read("game/old.txt"), "untouched");
        QCOMPARE(m_game->read("game/update/ver.txt"), verTxt20);
        QCOMPARE(m_form->Label2->text(), "2.0");
        QCOMPARE(m_form->state().installedVersion, "1.0");
        const QStringList entries { "data\\maps\\one.map", "sounds\\fx\\hit.wav", "readme.txt",
            "sounds\\fx\\hit.wav", "data\\new.dat" };
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(m_form->state().fetchList[i], entries[i - 1]);
        QCOMPARE(QDir(m_game->app()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "ver.txt" });
        // nginx logs a request once it has answered it.
        QTRY_COMPARE(m_nginx->accessLog().count("GET /projects/kelvaro/sounds/fx/hit.wav "), 2);
        QTRY_VERIFY(m_nginx->accessLog().contains("GET /projects/kelvaro/data/maps/one.map "));
        QVERIFY(m_form->Frame1->isEnabled() && m_form->Frame2->isEnabled());
        QVERIFY(m_form->ProgressBar1->isHidden());
        QVERIFY(m_prompts->boxes.isEmpty());
    }

    void mirrorServer()
    {
        writeFileAt(m_nginx->root() + "/info.ver", "2.0 a.txt\r\n1.0\r\n");
        writeFileAt(m_nginx->root() + "/a.txt", "from the mirror");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater("unused.example", m_nginx->address()));
        m_form->Option5->click();
        runWith(m_form->Option2);
        QCOMPARE(lines(m_form->statusText()).last(), "Completed");
        QCOMPARE(m_game->read("game/a.txt"), "from the mirror");
    }

    void twelveEntries()
    {
        QByteArray info = "2.0";
        for (int i = 1; i <= 12; ++i) {
            const QString name = QStringLiteral("file%1.dat").arg(i);
            info += ' ' + name.toLatin1();
            offer(name, bytesOf(name));
        }
        offer("info.ver", info + "\r\n1.0\r\n");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(m_nginx->address()));

        runWith(m_form->Option2);

        const QStringList log = lines(m_form->statusText());
        QCOMPARE(log.value(4), "Downloading file 3 of 12");
        QCOMPARE(log.value(13), "Downloading file 12 of 12");
        QCOMPARE(log.last(), "Completed");
        for (int i = 1; i <= 12; ++i) {
            const QString name = QStringLiteral("file%1.dat").arg(i);
            QCOMPARE(m_game->read("game/" + name), bytesOf(name));
        }
        // The newest line is in view.
        QScrollBar* bar = m_form->Text3->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void missingFolderStopsAtItsCopy()
    {
        offer("info.ver", "2.0 a.txt maps\\b.map c.txt\r\n1.0\r\n");
        for (const char* name : { "a.txt", "maps/b.map", "c.txt" })
            offer(name, bytesOf(name));
        m_game->write("game/a.txt", "old a");
        m_game->write("game/c.txt", "old c");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(m_nginx->address()));

        runWith(m_form->Option2);

        QCOMPARE(m_prompts->boxes.size(), 1);
        QCOMPARE(m_prompts->boxes[0].text, "Error 76: Path not found");
        QCOMPARE(m_prompts->boxes[0].icon, BoxIcon::Critical);
        QCOMPARE(m_prompts->ends, QList<int> { 1 });
        QVERIFY(m_form->ended());
        QCOMPARE(m_game->read("game/a.txt"), bytesOf("a.txt"));
        QCOMPARE(m_game->read("game/c.txt"), "old c");
        QVERIFY(!QFileInfo::exists(m_game->game() + "/maps"));
        QCOMPARE(m_game->read("game/update/ver.txt"), verTxt10);
        QCOMPARE(m_game->read("game/update/info.ver"), "2.0 a.txt maps\\b.map c.txt\r\n1.0\r\n");
        QCOMPARE(m_form->Label2->text(), "Version: 1.0");
        const QString staging = QDir(m_game->root()).relativeFilePath(m_form->stagingFolder());
        QVERIFY(!QFile::exists(m_form->stagingFolder() + "/1/a.txt"));
        QCOMPARE(m_game->read(staging + "/2/b.map"), bytesOf("maps/b.map"));
        QCOMPARE(m_game->read(staging + "/3/c.txt"), bytesOf("c.txt"));

        // The next start begins the same update again and finishes it once the folder is there.
        QDir().mkpath(m_game->game() + "/maps");
        m_form.reset();
        m_prompts.reset(new RecordingPrompts);
        QVERIFY(openUpdater(m_nginx->address()));
        runWith(m_form->Option2);
        QCOMPARE(lines(m_form->statusText()).last(), "Completed");
        QCOMPARE(m_game->read("game/maps/b.map"), bytesOf("maps/b.map"));
        QCOMPARE(m_game->read("game/update/ver.txt"), verTxt20);
        QVERIFY(!QFileInfo::exists(m_form->stagingFolder()));
    }

    void informationFileNotFetched_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::newRow("one byte") << QByteArray("2");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("not on the server") << QByteArray();
    }

    void informationFileNotFetched()
    {
        QFETCH(QByteArray, info);
        if (!info.isNull())
            offer("info.ver", info);
        m_game->write("game/update/info.ver", "left from an earlier run");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(m_nginx->address()));
        const auto before = m_game->snapshot();

        runWith(m_form->Option2);

        QCOMPARE(m_form->statusText(), connectDirect + "\r\n" + noInfo);
        QCOMPARE(m_game->snapshot(), before);
        QVERIFY(m_form->Frame1->isEnabled() && m_form->Frame2->isEnabled());
        QVERIFY(m_prompts->boxes.isEmpty());
    }

    void twoRunsInARow()
    {
        offer("info.ver", "2.0 a.txt\r\n1.0\r\n");
        offer("a.txt", "new a");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(m_nginx->address()));

        runWith(m_form->Option2);
        QCOMPARE(m_game->read("game/a.txt"), "new a");
        m_game->write("game/a.txt", "changed by the player");
        runWith(m_form->Option2);

        QCOMPARE(m_game->read("game/a.txt"), "new a");
        QCOMPARE(m_game->read("game/update/ver.txt"), verTxt20);
        QCOMPARE(m_form->statusText(),
            QStringList(
                { connectDirect, infoFound, "Downloading file 1 of 1", "Updating.......", "Completed" })
                .join("\r\n"));
        QTRY_COMPARE(m_nginx->accessLog().count("GET /projects/kelvaro/a.txt "), 2);
    }

    void connectionTypes_data()
    {
        QTest::addColumn<int>("connection");
        // "name": the build's kind of host name; "loopback": 127.0.0.1:port
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("httpProxy"); // "nginx", "dead" or none
        QTest::addColumn<QString>("noProxy");
        QTest::addColumn<QString>("proxyField"); // connection 3: "tinyproxy", "nginx", "dead", "text"
        QTest::addColumn<bool>("completes");

        const auto row = [](const char* name, int connection, const char* server, const char* httpProxy,
                             const char* noProxy, const char* proxyField, bool completes) {
            QTest::newRow(name) << connection << QString(server) << QString(httpProxy) << QString(noProxy)
                                << QString(proxyField) << completes;
        };
        row("system: http_proxy carries a host name", 1, "name", "nginx", "", "", true);
        row("system: no_proxy names the host", 1, "name", "nginx", "updates.kelvaro.example", "", false);
        row("system: proxy down", 1, "name", "dead", "", "", false);
        row("direct: ignores http_proxy", 2, "name", "nginx", "", "", false);
        row("direct: reaches the server past a dead proxy", 2, "loopback", "dead", "", "", true);
        row("proxy: through tinyproxy", 3, "loopback", "", "", "tinyproxy", true);
        row("proxy: a host name through nginx", 3, "name", "dead", "", "nginx", true);
        row("proxy: down", 3, "loopback", "", "", "dead", false);
        row("proxy: port not a number", 3, "loopback", "", "", "text", false);
    }

    void connectionTypes()
    {
        QFETCH(int, connection);
        QFETCH(QString, server);
        QFETCH(QString, httpProxy);
        QFETCH(QString, noProxy);
        QFETCH(QString, proxyField);
        QFETCH(bool, completes);

        offer("info.ver", "2.0 sounds/a.wav\r\n1.0\r\n");
        offer("sounds/a.wav", "new sound");
        QDir().mkpath(m_game->game() + "/sounds");
        QVERIFY(m_nginx->start());
        TinyProxy tinyproxy;
        if (proxyField == "tinyproxy")
            QVERIFY(tinyproxy.start());
        const QString dead = QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort());
        if (httpProxy == "nginx")
            qputenv("http_proxy", "http://" + m_nginx->address().toLatin1());
        else if (httpProxy == "dead")
            qputenv("http_proxy", "http://" + dead.toLatin1());
        if (!noProxy.isEmpty())
            qputenv("no_proxy", noProxy.toLatin1());

        const QString host = server == "name" ? "updates.kelvaro.example" : m_nginx->address();
        QVERIFY(openUpdater(host));
        QRadioButton* options[] = { m_form->Option1, m_form->Option2, m_form->Option3 };
        QString connecting = connection == 1 ? connectDefault : connectDirect;
        if (connection == 3) {
            m_form->Option3->click();
            m_form->Text1->setText("127.0.0.1");
            const QString port = proxyField == "tinyproxy" ? QString::number(tinyproxy.port())
                : proxyField == "nginx"                    ? QString::number(m_nginx->port())
                : proxyField == "dead"                     ? dead.section(':', 1)
                                                           : "proxy";
            m_form->Text2->setText(port);
            connecting = "Connecting to i-net via proxy - 127.0.0.1:" + port;
        }
        runWith(options[connection - 1]);

        const QStringList log = lines(m_form->statusText());
        QCOMPARE(log.first(), connecting);
        const QByteArray infoRequest = server == "name"
            ? "GET http://updates.kelvaro.example/projects/kelvaro/info.ver "
            : "GET /projects/kelvaro/info.ver ";
        if (completes) {
            QCOMPARE(log.last(), "Completed");
            QCOMPARE(m_game->read("game/sounds/a.wav"), "new sound");
            QCOMPARE(m_game->read("game/update/ver.txt"), verTxt20);
            if (proxyField == "tinyproxy") {
                const QByteArray seen
                    = "GET http://" + m_nginx->address().toLatin1() + "/projects/kelvaro/sounds/a.wav";
                QTRY_VERIFY(tinyproxy.log().contains(seen));
            } else {
                QTRY_VERIFY2(m_nginx->accessLog().contains(infoRequest), m_nginx->accessLog().constData());
            }
        } else {
            QCOMPARE(log, QStringList({ connecting, noInfo }));
            QCOMPARE(m_game->read("game/update/ver.txt"), verTxt10);
            QVERIFY(m_nginx->accessLog().isEmpty());
        }
    }

    void eachRunUsesTheConnectionChosenForIt()
    {
        offer("info.ver", "2.0 a.txt\r\n1.0\r\n");
        offer("a.txt", "new a");
        QVERIFY(m_nginx->start());
        TinyProxy tinyproxy;
        QVERIFY(tinyproxy.start());
        const QString dead = QString::number(freeLoopbackPort());
        QVERIFY(openUpdater(m_nginx->address()));
        auto runThroughProxy = [&](const QString& port) {
            m_form->Option3->click();
            m_form->Text1->setText("127.0.0.1");
            m_form->Text2->setText(port);
            m_form->Command1->click();
            return lines(m_form->statusText());
        };

        QCOMPARE(runThroughProxy(QString::number(tinyproxy.port())).last(), "Completed");
        QTRY_VERIFY(tinyproxy.log().contains(
            "GET http://" + m_nginx->address().toLatin1() + "/projects/kelvaro/a.txt"));
        tinyproxy.stop();
        runWith(m_form->Option2);
        QCOMPARE(lines(m_form->statusText()),
            QStringList(
                { connectDirect, infoFound, "Downloading file 1 of 1", "Updating.......", "Completed" }));
        QCOMPARE(runThroughProxy(dead),
            QStringList({ "Connecting to i-net via proxy - 127.0.0.1:" + dead, noInfo }));
        // One request came through tinyproxy, one direct; none for the run through the dead proxy.
        QTRY_COMPARE(m_nginx->accessLog().count("GET /projects/kelvaro/info.ver "), 2);
    }

    void serverFaultsInstallNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("404") << "404"
                             << "Not Found";
        QTest::newRow("500") << "500"
                             << "Internal Server Error";
        QTest::newRow("cut short of its length") << "cut"
                                                 << "";
        QTest::newRow("cut once a part is on disk") << "late cut"
                                                    << "";
        QTest::newRow("stalled") << "stall"
                                 << "nothing received for 1 s";
    }

    void serverFaultsInstallNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const QByteArray info = "2.0 a.txt data\\bad.bin c.txt\r\n1.0\r\n";
        RawHttpServer raw;
        QString host;
        if (fault == "404" || fault == "500") {
            offer("info.ver", info);
            offer("a.txt", "new a");
            offer("c.txt", "new c");
            if (fault == "500")
                offer("data/bad.bin", "never served");
            QVERIFY(m_nginx->start(
                fault == "500" ? "location = /projects/kelvaro/data/bad.bin { return 500; }" : ""));
            host = m_nginx->address();
        } else {
            raw.serve("/projects/kelvaro/info.ver", info);
            raw.serve("/projects/kelvaro/a.txt", "new a");
            raw.serve("/projects/kelvaro/c.txt", "new c");
            raw.route("/projects/kelvaro/data/bad.bin", okHead(1000) + QByteArray(100, 'x'),
                fault == "cut" ? RawHttpServer::After::Close : RawHttpServer::After::Hold);
            host = raw.address();
            if (fault == "stall")
                m_fetcher.reset(new QtFetcher(1000));
        }
        m_game->write("game/a.txt", "old a");
        m_game->write("game/data/bad.bin", "old bad");
        m_game->write("game/c.txt", "old c");
        QVERIFY(openUpdater(host));
        const auto before = m_game->snapshot();
        QTimer cut;
        connect(&cut, &QTimer::timeout, this, [&] {
            if (QFileInfo(m_form->stagingFolder() + "/2/bad.bin").size() == 100)
                raw.releaseRest();
        });
        if (fault == "late cut")
            cut.start(5);

        runWith(m_form->Option2);

        QCOMPARE(m_game->snapshot(), before);
        const QStringList log = lines(m_form->statusText());
        QCOMPARE(log.mid(0, 4),
            QStringList({ connectDirect, infoFound, "Downloading file 1 of 3", "Downloading file 2 of 3" }));
        QCOMPARE(log.size(), 5);
        QVERIFY2(log.last().startsWith("Error. Download of data\\bad.bin failed"), qPrintable(log.last()));
        QVERIFY2(log.last().contains(reason), qPrintable(log.last()));
        QVERIFY(fault == "stall" || !log.last().contains("nothing received"));
        QCOMPARE(m_form->Label2->text(), "Version: 1.0");
        QVERIFY(m_form->Frame1->isEnabled() && m_form->Frame2->isEnabled());
        QVERIFY(m_form->ProgressBar1->isHidden());
        QVERIFY(m_prompts->boxes.isEmpty());
        QVERIFY(!m_form->ended());
        const bool cRequested = host == raw.address() ? raw.requests.contains("/projects/kelvaro/c.txt")
                                                      : m_nginx->accessLog().contains("c.txt");
        QVERIFY(!cRequested);
    }

    void emptyFileSentWholeIsInstalled()
    {
        offer("info.ver", "2.0 settings.cfg\r\n1.0\r\n");
        offer("settings.cfg", "");
        m_game->write("game/settings.cfg", "old settings");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(m_nginx->address()));
        runWith(m_form->Option2);
        QCOMPARE(lines(m_form->statusText()).last(), "Completed");
        QCOMPARE(m_game->read("game/settings.cfg"), QByteArray());
        QCOMPARE(m_game->read("game/update/ver.txt"), verTxt20);
    }

    void hostileEntriesWriteNothingOutside_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("parent folder") << "..\\evil.txt";
        QTest::newRow("parent folder, slashes") << "../evil.txt";
        QTest::newRow("out through a subfolder") << "sounds/../../evil.txt";
        QTest::newRow("out of the updater folder") << "update\\..\\..\\outside\\evil.txt";
        QTest::newRow("folder linked outside") << "away\\evil.txt";
        QTest::newRow("file linked outside") << "points-out.txt";
        QTest::newRow("dangling link") << "dangling.txt";
    }

    void hostileEntriesWriteNothingOutside()
    {
        QFETCH(QString, entry);
        offer("info.ver", "2.0 good.txt " + entry.toLatin1() + "\r\n1.0\r\n");
        offer("good.txt", "good");
        writeFileAt(m_nginx->root() + "/payload.bin", "PAYLOAD");
        // Every other path the server is asked for gets the payload.
        QVERIFY(m_nginx->start("location / { try_files $uri /payload.bin; }"));
        QDir().mkpath(m_game->game() + "/sounds");
        m_game->write("outside/present.txt", "original");
        QVERIFY(QFile::link(m_game->outside(), m_game->game() + "/away"));
        QVERIFY(QFile::link(m_game->outside() + "/present.txt", m_game->game() + "/points-out.txt"));
        QVERIFY(QFile::link(m_game->outside() + "/secret.txt", m_game->game() + "/dangling.txt"));
        QVERIFY(openUpdater(m_nginx->address()));
        auto outsideFiles = [this] {
            auto files = m_game->snapshot();
            files.removeIf([](auto it) { return it.key().startsWith("game/"); });
            return files;
        };
        const auto outsideBefore = outsideFiles();

        runWith(m_form->Option2);

        QCOMPARE(outsideFiles(), outsideBefore);
        const QStringList log = lines(m_form->statusText());
        QCOMPARE(log.last(), "Completed");
        QVERIFY2(log.contains("Skipped " + QString(entry).replace('/', '\\')
                     + ": it would lie outside the game folder."),
            qPrintable(log.join('|')));
        QCOMPARE(m_game->read("game/good.txt"), "good");
        QVERIFY(!m_game->snapshot().values().contains("PAYLOAD"));
        QCOMPARE(m_game->read("game/update/ver.txt"), verTxt20);
    }

    void entriesNamedLikeTheUpdatersFiles()
    {
        const QStringList entries { "docs\\ver.txt", "maps\\info.ver", "a\\same.txt", "b/same.txt",
            "docs\\update", "update\\readme.txt" };
        offer("info.ver", "2.0 " + entries.join(' ').toLatin1() + "\r\n1.0\r\n");
        for (const QString& entry : entries) {
            const QString path = QString(entry).replace('\\', '/');
            offer(path, bytesOf(path));
            QDir().mkpath(m_game->game() + '/' + QFileInfo(path).path());
        }
        m_game->write("game/update/update", "the updater itself");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(m_nginx->address()));

        runWith(m_form->Option2);

        QCOMPARE(lines(m_form->statusText()).last(), "Completed");
        for (const QString& entry : entries) {
            const QString path = QString(entry).replace('\\', '/');
            QCOMPARE(m_game->read("game/" + path), bytesOf(path));
        }
        QCOMPARE(m_game->read("game/update/ver.txt"), verTxt20);
        QCOMPARE(m_game->read("game/update/update"), "the updater itself");
        QCOMPARE(QDir(m_game->app()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({ "readme.txt", "update", "ver.txt" }));
    }

    // The first entry aims at the second one's staged copy: installing it would hand the second entry the
    // first one's bytes.
    void entryAimedAtAStagedCopyIsSkipped()
    {
        offer("info.ver", "2.0 update/.staging/2/b.txt b.txt\r\n1.0\r\n");
        offer("update/.staging/2/b.txt", "not b");
        offer("b.txt", "new b");
        m_game->write("game/b.txt", "old b");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(m_nginx->address()));

        runWith(m_form->Option2);

        QCOMPARE(m_game->read("game/b.txt"), "new b");
        QVERIFY(m_form->statusText().contains(
            "Skipped update\\.staging\\2\\b.txt: it would overwrite a file the updater is installing."));
        QCOMPARE(lines(m_form->statusText()).last(), "Completed");
        QCOMPARE(m_game->read("game/update/ver.txt"), verTxt20);
        QVERIFY(!QFileInfo::exists(m_game->app() + "/.staging"));
    }

    void twentyOneEntriesEndTheProgram()
    {
        QByteArray info = "2.0";
        for (int i = 1; i <= 21; ++i)
            info += " f" + QByteArray::number(i);
        offer("info.ver", info + "\r\n1.0\r\n");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(m_nginx->address()));

        runWith(m_form->Option2);

        QCOMPARE(m_prompts->boxes.size(), 1);
        QCOMPARE(m_prompts->boxes[0].text, "Error 9: Index out of range");
        QCOMPARE(m_prompts->boxes[0].caption, "Ostrevan Update");
        QCOMPARE(m_prompts->ends, QList<int> { 1 });
        QCOMPARE(m_game->read("game/update/info.ver"), info + "\r\n1.0\r\n");
        QCOMPARE(m_game->read("game/update/ver.txt"), verTxt10);
        QTRY_COMPARE(m_nginx->accessLog().count("GET "), 1);
    }

    void entriesThatEndTheProgram_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QString>("aTxt"); // game/a.txt afterwards
        QTest::newRow("an empty entry cannot be staged")
            << QByteArray("2.0 a.txt  c.txt\r\n1.0\r\n") << "old a";
        QTest::newRow("a target that is a folder")
            << QByteArray("2.0 a.txt sounds c.txt\r\n1.0\r\n") << "new a";
    }

    void entriesThatEndTheProgram()
    {
        QFETCH(QByteArray, info);
        QFETCH(QString, aTxt);
        offer("info.ver", info);
        offer("a.txt", "new a");
        offer("sounds", "a file where the game has a folder");
        offer("c.txt", "new c");
        m_game->write("game/a.txt", "old a");
        m_game->write("game/c.txt", "old c");
        m_game->write("game/sounds/keep.wav", "kept");
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(m_nginx->address()));

        runWith(m_form->Option2);

        QCOMPARE(m_prompts->boxes.size(), 1);
        QCOMPARE(m_prompts->boxes[0].text, "Error 75: File access error");
        QCOMPARE(m_prompts->ends, QList<int> { 1 });
        QCOMPARE(m_game->read("game/a.txt"), aTxt.toLatin1());
        QCOMPARE(m_game->read("game/c.txt"), "old c");
        QCOMPARE(m_game->read("game/sounds/keep.wav"), "kept");
        QCOMPARE(m_game->read("game/update/ver.txt"), verTxt10);
        QCOMPARE(m_game->read("game/update/info.ver"), info);
        QCOMPARE(m_form->Label2->text(), "Version: 1.0");
        QVERIFY(!lines(m_form->statusText()).contains("Completed"));
    }

    void progressBarShowsTheCurrentFile()
    {
        RawHttpServer raw;
        raw.serve("/projects/kelvaro/info.ver", "2.0 big.bin\r\n1.0\r\n");
        raw.route("/projects/kelvaro/big.bin", okHead(200 * 1024) + QByteArray(100 * 1024, 'b'),
            RawHttpServer::After::Hold, QByteArray(100 * 1024, 'b'));
        QVERIFY(openUpdater(raw.address()));
        bool seenHalf = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            QProgressBar* bar = m_form->ProgressBar1;
            if (!seenHalf && bar->isVisible() && bar->maximum() == 200 && bar->value() == 100) {
                seenHalf = true;
                raw.releaseRest();
            }
        });
        watch.start(5);
        m_form->show();

        runWith(m_form->Option2);

        QVERIFY(seenHalf);
        QCOMPARE(lines(m_form->statusText()).last(), "Completed");
        QCOMPARE(m_game->read("game/big.bin"), QByteArray(200 * 1024, 'b'));
        QVERIFY(m_form->ProgressBar1->isHidden());
    }

    void choicesAreLockedWhileTheRunFetches()
    {
        RawHttpServer raw;
        const QByteArray info = "2.0 a.txt\r\n1.0\r\n";
        raw.route("/projects/kelvaro/info.ver", okHead(info.size()) + info.left(4),
            RawHttpServer::After::Hold, info.mid(4));
        raw.route("/projects/kelvaro/a.txt", okHead(5) + "ne", RawHttpServer::After::Hold, "w a");
        QVERIFY(openUpdater(raw.address()));
        m_form->show();
        // At each held request: are the frames off and UPDATE! still on?
        QStringList seen;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (raw.requests.size() > seen.size()) {
                seen << QStringLiteral("%1 %2 %3")
                            .arg(m_form->Frame1->isEnabled())
                            .arg(m_form->Frame2->isEnabled())
                            .arg(m_form->Command1->isEnabled());
                raw.releaseRest();
            }
        });
        watch.start(5);

        runWith(m_form->Option2);

        QCOMPARE(
            raw.requests, QList<QByteArray>({ "/projects/kelvaro/info.ver", "/projects/kelvaro/a.txt" }));
        QCOMPARE(seen, QStringList({ "0 0 1", "0 0 1" }));
        QCOMPARE(lines(m_form->statusText()).last(), "Completed");
        QCOMPARE(m_game->read("game/a.txt"), "new a");
        QVERIFY(m_form->Frame1->isEnabled() && m_form->Frame2->isEnabled());
        QVERIFY(m_form->Option1->isEnabled() && m_form->Option4->isEnabled());
    }

private:
    void offer(const QString& path, const QByteArray& bytes)
    {
        writeFileAt(m_nginx->root() + "/projects/kelvaro/" + path, bytes);
    }

    bool openUpdater(const QString& primaryHost, const QString& mirrorHost = "mirror.kelvaro.example")
    {
        m_form.reset(new Form1(m_game->app(), { primaryHost, mirrorHost }, *m_fetcher, *m_prompts));
        return m_form->load();
    }

    void runWith(QRadioButton* connection)
    {
        connection->click();
        m_form->Command1->click();
    }

    std::unique_ptr<GameFolder> m_game;
    std::unique_ptr<NginxServer> m_nginx;
    std::unique_ptr<RecordingPrompts> m_prompts;
    std::unique_ptr<QtFetcher> m_fetcher;
    std::unique_ptr<Form1> m_form;
};

QTEST_MAIN(UpdateRunTest)
#include "tst_updaterun.moc"
