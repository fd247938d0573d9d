#include "core/Paths.h"
#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/LinuxFileSystem.h"
#include "platform/QtFetcher.h"
#include "support/Form1Controls.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// Closing the window while a file downloads ends the program through the real prompts, which ends the
// fetch's wait: nothing half-fetched may reach the game folder.
class TestCloseDuringRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closingMidDownloadInstallsNothing()
    {
        GameFolder game;
        game.write(u"game/a.txt"_s, "old a");
        game.write(u"game/big.bin"_s, "old big");
        RawHttpServer raw;
        raw.serve("/projects/kelvaro/info.ver", "2.0 a.txt big.bin\r\n1.0\r\n");
        raw.serve("/projects/kelvaro/a.txt", "new a");
        raw.route(
            "/projects/kelvaro/big.bin", okHead(1000) + QByteArray(500, 'b'), RawHttpServer::After::Hold);
        QtFetcher fetcher(15000);
        LinuxFileSystem files;
        QtPrompts prompts;
        Form1 form(game.app(), { raw.address(), u"mirror.kelvaro.example"_s }, fetcher, files, prompts);
        prompts.setOwner(&form);
        const Form1Controls ui(form);
        QVERIFY(form.load());
        form.show();
        const auto before = game.snapshot();

        QTimer closer;
        connect(&closer, &QTimer::timeout, &form, [&] {
            if (QFileInfo(AppFolder(game.app()).staging() + u"/2/big.bin"_s).size() == 500) {
                closer.stop();
                form.close();
            }
        });
        closer.start(5);
        ui.Option2->click();
        ui.Command1->click();

        QVERIFY(form.ended());
        QVERIFY(!closer.isActive());
        QCOMPARE(game.snapshot(), before);
        QVERIFY(!QFileInfo::exists(AppFolder(game.app()).staging()));
    }
};

QTEST_MAIN(TestCloseDuringRun)
#include "tst_closeduringrun.moc"
