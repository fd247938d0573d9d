#include "Form1.h"
#include "QtFetcher.h"
#include "TestSupport.h"
#include "WidgetPrompts.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

// Closing the window while a file downloads ends the program through the real prompts, which ends the
// fetch's wait: nothing half-fetched may reach the game folder.
class CloseDuringRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closingMidDownloadInstallsNothing()
    {
        GameFolder game;
        game.write("game/a.txt", "old a");
        game.write("game/big.bin", "old big");
        RawHttpServer raw;
        raw.serve("/projects/kelvaro/info.ver", "2.0 a.txt big.bin\r\n1.0\r\n");
        raw.serve("/projects/kelvaro/a.txt", "new a");
        raw.route(
            "/projects/kelvaro/big.bin", okHead(1000) + QByteArray(500, 'b'), RawHttpServer::After::Hold);
        QtFetcher fetcher(15000);
        WidgetPrompts prompts;
        Form1 form(game.app(), { raw.address(), "mirror.kelvaro.example" }, fetcher, prompts);
        QVERIFY(form.load());
        form.show();
        const auto before = game.snapshot();

        QTimer closer;
        connect(&closer, &QTimer::timeout, &form, [&] {
            if (QFileInfo(form.stagingFolder() + "/2/big.bin").size() == 500) {
                closer.stop();
                form.close();
            }
        });
        closer.start(5);
        form.Option2->click();
        form.Command1->click();

        QVERIFY(form.ended());
        QVERIFY(!closer.isActive());
        QCOMPARE(game.snapshot(), before);
        QVERIFY(!QFileInfo::exists(form.stagingFolder()));
    }
};

QTEST_MAIN(CloseDuringRunTest)
#include "tst_closeduringrun.moc"
