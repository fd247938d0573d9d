// pref in a game folder on a USB stick: FAT32 and exFAT, mounted from image files through FUSE. FAT keeps
// no permissions, and answers the copying of the old file's with ENOSYS (fusefat) or EPERM (the kernel).
#include "platform/PosixPrefsFile.h"
#include "shared/FuseImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestPrefsFileSystems : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savedTwice_data() { FuseImage::addKindRows(); }

    // The first save makes pref, the second replaces it; each reads back whole, and nothing else is left.
    void savedTwice()
    {
        QFETCH(FuseImage::Kind, kind);
        if (const QString why = FuseImage::unavailable(kind); !why.isEmpty())
            QSKIP(qPrintable(why));
        FuseImage disk;
        if (const QString why = disk.mount(kind); !why.isEmpty())
            QFAIL(qPrintable(why));
        const QString game = disk.mountPoint() + u"/Kelvaro Emberfold"_s;
        QVERIFY(QDir().mkpath(game));
        const QByteArray pref = QFile::encodeName(game + u"/pref"_s);
        const QByteArray first
            = QByteArray("\x01\0\0\0\x01\0\0\0\x24\0\0\0", 12) + "00000000-0000-0000-0000-000000000001";
        const QByteArray second
            = QByteArray("\0\0\0\0\0\0\0\0\x24\0\0\0", 12) + "10000000-0000-0000-0000-000000000002";

        PosixPrefsFile file;
        QVERIFY(file.write(pref, first));
        QCOMPARE(file.read(pref), std::optional<QByteArray>(first));
        QVERIFY(file.write(pref, second));
        QCOMPARE(file.read(pref), std::optional<QByteArray>(second));
        QCOMPARE(QDir(game).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"pref"_s });
    }
};

int main(int argc, char** argv)
{
    if (!mountsOfItsOwn())
        return 1;
    QCoreApplication app(argc, argv);
    TestPrefsFileSystems test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_prefsfilesystems.moc"
