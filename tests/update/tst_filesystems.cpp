// The game folder on a USB stick: FAT32 and exFAT, mounted from image files through FUSE. FAT keeps no
// permissions and answers the copying of an installed file's with ENOSYS (fusefat) or EPERM (the kernel).
#include "core/Install.h"
#include "core/RunError.h"
#include "fakes/FakePrompts.h"
#include "gui/Form1.h"
#include "platform/CurlFetcher.h"
#include "platform/LinuxFileSystem.h"
#include "shared/FuseImage.h"
#include "support/ByteFiles.h"
#include "support/Form1Controls.h"
#include "support/GameFolder.h"
#include "support/TestServers.h"
#include "support/TmpfsMount.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The real file system, but the copy of permissions onto a path that ends in suffix fails with error:
// nothing here makes chmod fail with EACCES or EIO while the rename beside it works.
class PermissionsFail : public LinuxFileSystem {
public:
    SystemError setPermissions(const QByteArray& path, unsigned permissions) override
    {
        if (!suffix.isEmpty() && path.endsWith(suffix))
            return error;
        return LinuxFileSystem::setPermissions(path, permissions);
    }

    QByteArray suffix;
    SystemError error;
};

}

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
            Form1 form(game.appPath(), { nginx.address(), u"mirror.kelvaro.example"_s },
                { fetcher, files, prompts });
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

    // The installed file's permissions copied onto its new bytes fail with an error other than "not
    // supported" or "not permitted": the install fails, naming the file and the reason, and the installed
    // file keeps its bytes and permissions. A read-only staging folder gives a real EROFS; with the staged
    // copy on another file system than the target, its bytes could still be copied over.
    void failedPermissionCopyFailsTheInstall_data()
    {
        QTest::addColumn<QString>("staging"); // "read-only tmpfs", "tmpfs" or "game folder"
        QTest::addColumn<QByteArray>("failing"); // the end of the path whose copy the seam fails; empty: none
        QTest::addColumn<int>("error"); // of the seam's failure
        QTest::addColumn<QString>("reason"); // in the install's error
        QTest::newRow("EROFS on the staged copy")
            << u"read-only tmpfs"_s << QByteArray() << 0 << u"Read-only file system"_s;
        QTest::newRow("EACCES on the staged copy")
            << u"game folder"_s << QByteArray("/update/.staging/kelvaro")
            << int(SystemError::Kind::PermissionDenied) << u"Permission denied"_s;
        QTest::newRow("EIO on the copy beside the target, staged elsewhere")
            << u"tmpfs"_s << QByteArray(".kelvaro.update-tmp") << int(SystemError::Kind::Other)
            << u"Input/output error"_s;
    }

    void failedPermissionCopyFailsTheInstall()
    {
        QFETCH(QString, staging);
        QFETCH(QByteArray, failing);
        QFETCH(int, error);
        QFETCH(QString, reason);
        GameFolder game;
        const QString folder = game.app() + u"/.staging"_s;
        QVERIFY(QDir().mkpath(folder));
        TmpfsMount tmpfs;
        if (staging != u"game folder"_s) {
            if (const QString why = tmpfs.mount(folder, u"1m"_s); !why.isEmpty())
                QSKIP(qPrintable(why));
        }
        game.write(u"game/update/.staging/kelvaro"_s, "new program");
        game.write(u"game/kelvaro"_s, "old program");
        const QString target = game.game() + u"/kelvaro"_s;
        const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(target, executable));
        if (staging == u"read-only tmpfs"_s)
            QCOMPARE(QProcess::execute(u"mount"_s, { u"-o"_s, u"remount,ro"_s, folder }), 0);
        PermissionsFail files;
        files.suffix = failing;
        files.error = { SystemError::Kind(error), reason };

        try {
            ::installFile(QFile::encodeName(folder + u"/kelvaro"_s), QFile::encodeName(target), files);
            QFAIL("the install went ahead");
        } catch (const RunError& e) {
            QVERIFY2(e.detail().contains(u"kelvaro ("_s + reason + u')'), qPrintable(e.detail()));
        }
        QCOMPARE(game.read(u"game/kelvaro"_s), QByteArray("old program"));
        QCOMPARE(QFileInfo(target).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            executable);
        QCOMPARE(QDir(game.game()).entryList(QDir::Files | QDir::Hidden), QStringList { u"kelvaro"_s });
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
