// The game folder on a USB stick: FAT32 and exFAT, mounted from image files through FUSE. FAT keeps no
// permissions and answers the copying of an installed file's with ENOSYS (fusefat) or EPERM (the kernel).
#include "fakes/FakePrompts.h"
#include "gui/Form1.h"
#include "platform/CurlFetcher.h"
#include "platform/LinuxFileSystem.h"
#include "shared/FuseImage.h"
#include "support/Form1Controls.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

class TestFileSystems : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name : { "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY" })
            qunsetenv(name);
    }

    void twoUpdatesReplaceTheSameFile_data() { FuseImage::addKindRows(); }

    // Two runs of the updater, one after the other, each replacing the same installed file: both
    // complete with the new bytes, and the updater's folder holds only ver.txt afterwards.
    void twoUpdatesReplaceTheSameFile()
    {
        QFETCH(FuseImage::Kind, kind);
        if (const QString why = FuseImage::unavailable(kind); !why.isEmpty())
            QSKIP(qPrintable(why));
        FuseImage disk;
        if (const QString why = disk.mount(kind); !why.isEmpty())
            QFAIL(qPrintable(why));
        // The updater makes its folder the current one: back out before the unmount.
        const auto back = qScopeGuard([here = QDir::currentPath()] { QDir::setCurrent(here); });
        GameFolder game("Please do not remove this line......\r\n1.0\r\n", disk.mountPoint());
        game.write(u"game/data/forest.map"_s, "installed with the game");
        NginxServer nginx;
        QVERIFY(nginx.start());

        const QList<std::pair<QByteArray, QByteArray>> releases {
            { "2.0", QByteArray(70000, '2') },
            { "3.0", QByteArray(50000, '3') },
        };
        QByteArray older = "1.0\r\n";
        for (const auto& [version, map] : releases) {
            older.prepend(version + " data\\forest.map\r\n");
            writeFileAt(nginx.root() + u"/projects/kelvaro/info.ver"_s, older);
            writeFileAt(nginx.root() + u"/projects/kelvaro/data/forest.map"_s, map);
            LinuxFileSystem files;
            CurlFetcher fetcher(15000);
            FakePrompts prompts;
            Form1 form(
                game.appPath(), { nginx.address(), u"mirror.kelvaro.example"_s }, { fetcher, files, prompts });
            Form1Controls ui(form);
            QVERIFY(form.load());
            ui.Option2->click();
            QVERIFY(clickAndWaitForRun(form, ui.Command1));
            QVERIFY2(prompts.boxes.isEmpty(), qPrintable(prompts.boxes.value(0).text));
            QCOMPARE(form.statusText().split(u"\r\n"_s).last(), u"Completed"_s);
            QCOMPARE(game.read(u"game/data/forest.map"_s), map);
            QCOMPARE(game.read(u"game/update/ver.txt"_s),
                "Please do not remove this line......\r\n" + version + "\r\n");
            QCOMPARE(QDir(game.app()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList { u"ver.txt"_s });
        }
    }
};

int main(int argc, char** argv)
{
    if (!mountsOfItsOwn())
        return 1;
    QApplication app(argc, argv);
    TestFileSystems test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filesystems.moc"
