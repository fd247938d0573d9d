// Rename on a USB stick: FAT32 and exFAT, mounted from image files through FUSE. fusefat refuses a rename
// that must not replace (EINVAL) and hard links (EPERM), so the file is copied; from another file system
// it is copied too. FAT keeps no permissions for the copy to take over.
#include "platform/LinuxFileCommands.h"
#include "shared/FuseImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestRenameFileSystems : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void renames_data() { FuseImage::addKindRows(); }

    // In the stick's folder, onto it from this machine's disk, into a subfolder; never over a file.
    void renames()
    {
        QFETCH(FuseImage::Kind, kind);
        if (const QString why = FuseImage::unavailable(kind); !why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        FuseImage disk;
        if (const QString why = disk.mount(kind, folder.path()); !why.isEmpty())
            QFAIL(qPrintable(why));
        const QString stick = disk.mountPoint();
        QVERIFY(QDir().mkpath(stick + u"/Sub"_s));
        const QByteArray sound(300000, 's');
        QVERIFY(writeFile(stick + u"/a.wav"_s, sound));
        QVERIFY(writeFile(folder.path() + u"/home.wav"_s, "from home"));
        QVERIFY(writeFile(stick + u"/taken.wav"_s, "taken"));
        LinuxFileCommands commands;

        QVERIFY(commands.moveFile(
            QFile::encodeName(stick + u"/a.wav"_s), QFile::encodeName(stick + u"/b.wav"_s)));
        QVERIFY(commands.moveFile(
            QFile::encodeName(stick + u"/b.wav"_s), QFile::encodeName(stick + u"/Sub/c.wav"_s)));
        QVERIFY(commands.moveFile(
            QFile::encodeName(folder.path() + u"/home.wav"_s), QFile::encodeName(stick + u"/home.wav"_s)));
        QVERIFY(!commands.moveFile(
            QFile::encodeName(stick + u"/home.wav"_s), QFile::encodeName(stick + u"/taken.wav"_s)));

        QCOMPARE(contentOf(stick + u"/Sub/c.wav"_s), sound);
        QCOMPARE(contentOf(stick + u"/home.wav"_s), QByteArray("from home"));
        QCOMPARE(contentOf(stick + u"/taken.wav"_s), QByteArray("taken"));
        QCOMPARE(QDir(stick).entryList(QDir::Files), QStringList({ u"home.wav"_s, u"taken.wav"_s }));
        QCOMPARE(QDir(stick + u"/Sub"_s).entryList(QDir::Files), QStringList { u"c.wav"_s });
        QVERIFY(!QFile::exists(folder.path() + u"/home.wav"_s));
    }
};

int main(int argc, char** argv)
{
    if (!mountsOfItsOwn())
        return 1;
    QCoreApplication app(argc, argv);
    TestRenameFileSystems test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_renamefilesystems.moc"
