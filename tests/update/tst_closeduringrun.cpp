/*
 * Drives a real Form1, with real prompts, fetch and file system, against a HostileHttpServer whose
 * last file never finishes. The program is then ended mid-download by closing the window or
 * clicking cmdQuit. A 5 ms timer watches the staged file grow and acts only once bytes of it have
 * arrived, so the end always comes while a fetch is still running. Each test checks that the game
 * folder's snapshot matches the one taken before the run and that the staging folder is gone.
 */
#include "core/Paths.h"
#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/CurlFetcher.h"
#include "platform/LinuxFileSystem.h"
#include "support/Form1Controls.h"
#include "support/GameFolder.h"
#include "support/HostileHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// Closing the window while a file downloads ends the program through the real prompts and stops the
// fetches: nothing half-fetched may reach the game folder.
class TestCloseDuringRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closingMidDownloadInstallsNothing()
    {
        GameFolder game;
        game.write(u"game/a.txt"_s, "old a");
        game.write(u"game/big.bin"_s, "old big");
        HostileHttpServer raw;
        // The server answers a.txt whole. big.bin gets a head stating 1000 bytes, only 500 of
        // them, and then a held connection, so the run stalls inside big.bin.
        raw.answer("/projects/kelvaro/info.ver", lengthResponse("2.0 a.txt big.bin\r\n1.0\r\n"));
        raw.answer("/projects/kelvaro/a.txt", lengthResponse("new a"));
        raw.answer("/projects/kelvaro/big.bin",
            responseHead("HTTP/1.1 200 OK", { "Content-Length: 1000" }) + QByteArray(500, 'b'),
            HostileHttpServer::Then::Hold);
        CurlFetcher fetcher(15000);
        LinuxFileSystem files;
        QtPrompts prompts;
        Form1 form(
            game.appPath(), { raw.address(), u"mirror.kelvaro.example"_s }, { fetcher, files, prompts });
        // The prompts are owned by the form that the test then closes.
        prompts.setOwner(&form);
        const Form1Controls ui(form);
        QVERIFY(form.load());
        form.show();
        // The snapshot is taken after load and before the run, so whatever the run stages must
        // leave no trace in the folder.
        const auto before = game.snapshot();

        QTimer closer;
        connect(&closer, &QTimer::timeout, &form, [&] {
            // The close waits until the staged copy holds exactly the 500 bytes the server sent,
            // so it lands mid-download and not before the download starts.
            if (QFileInfo(game.staging() + u"/2/big.bin"_s).size() == 500) {
                closer.stop();
                form.close();
            }
        });
        closer.start(5);
        ui.Option2->click();
        ui.Command1->click();

        QTRY_VERIFY_WITH_TIMEOUT(form.ended(), 20000);
        // A stopped timer proves the close really happened, and that the run did not end some
        // other way.
        QVERIFY(!closer.isActive());
        QCOMPARE(game.snapshot(), before);
        // The whole staging folder must be removed, not just left empty.
        QVERIFY(!QFileInfo::exists(game.staging()));
    }

    void quitOrCloseDuringATrickle_data()
    {
        QTest::addColumn<bool>("quit"); // else the close box
        QTest::newRow("Quit") << true;
        QTest::newRow("close box") << false;
    }

    // A server that sends a byte every 20 ms keeps the fetch alive for as long as its stall time and floor
    // window, a minute here: only the user ends it, within a second, nothing installed and nothing left.
    void quitOrCloseDuringATrickle()
    {
        QFETCH(bool, quit);
        GameFolder game;
        game.write(u"game/a.txt"_s, "old a");
        game.write(u"game/slow.bin"_s, "old slow");
        HostileHttpServer server;
        server.answer("/projects/kelvaro/info.ver", lengthResponse("2.0 a.txt slow.bin\r\n1.0\r\n"));
        server.answer("/projects/kelvaro/a.txt", lengthResponse("new a"));
        // At one byte every 20 ms, 50 bytes/s, the stated 1000000 bytes would take 20000 s, so the
        // download never completes on its own.
        server.answer("/projects/kelvaro/slow.bin",
            { responseHead("HTTP/1.1 200 OK", { "Content-Length: 1000000" }), HostileHttpServer::Then::Drip,
                "s", 20 });
        // 50 bytes/s is under the 1024 bytes/s floor, but the floor's 60 s window and the 60 s
        // stall time both outlast the 20 s wait below. Only the user's action can end the run in
        // time.
        CurlFetcher fetcher(60000, 1024, 60000);
        LinuxFileSystem files;
        QtPrompts prompts;
        Form1 form(
            game.appPath(), { server.address(), u"mirror.kelvaro.example"_s }, { fetcher, files, prompts });
        prompts.setOwner(&form);
        const Form1Controls ui(form);
        QVERIFY(form.load());
        form.show();
        const auto before = game.snapshot();
        const QString staged = game.staging() + u"/2/slow.bin"_s;

        QElapsedTimer sinceUser;
        bool updateClickedAgain = false;
        QTimer user;
        connect(&user, &QTimer::timeout, &form, [&] {
            // At least 5 staged bytes means at least 5 drips have reached disk, so the download is
            // under way.
            if (QFileInfo(staged).size() < 5)
                return;
            if (!updateClickedAgain) {
                // UPDATE! clicked again while the run waits starts nothing.
                QTest::mouseClick(ui.Command1, Qt::LeftButton);
                updateClickedAgain = true;
                return;
            }
            user.stop();
            // The clock starts just before the quit or close, so endedAfter measures from the
            // user's action to the end of the run.
            sinceUser.start();
            if (quit)
                QTest::mouseClick(ui.cmdQuit, Qt::LeftButton);
            else
                form.close();
        });
        user.start(5);
        ui.Option2->click();
        ui.Command1->click();
        QTRY_VERIFY_WITH_TIMEOUT(form.ended(), 20000);
        const qint64 endedAfter = sinceUser.elapsed();

        // A valid clock proves the user's action fired, and that the run did not end before it.
        QVERIFY(sinceUser.isValid());
        QVERIFY2(endedAfter < 1000, QByteArray::number(endedAfter));
        QVERIFY(form.ended());
        QCOMPARE(game.snapshot(), before);
        QVERIFY(!QFileInfo::exists(game.staging()));
        // Exactly these three requests: the second UPDATE! click fetched nothing, and no file was
        // asked for twice.
        QCOMPARE(server.requests(),
            QList<QByteArray>(
                { "/projects/kelvaro/info.ver", "/projects/kelvaro/a.txt", "/projects/kelvaro/slow.bin" }));
        // The connections close after ended() turns true, so this check polls instead of checking
        // once.
        QTRY_COMPARE(server.openConnections(), 0);
    }
};

QTEST_MAIN(TestCloseDuringRun)
#include "tst_closeduringrun.moc"
