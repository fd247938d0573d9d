#include "core/FolderReader.h"
#include "fakes/GatedFileSystem.h"
#include "platform/LinuxFileSystem.h"
#include "support/Files.h"

#include <QTemporaryDir>
#include <QtTest>

// The reader on real folders, one of them held halfway through its listing.
class TestFolderReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A read whose first batch is already on its way when a newer read starts is never reported: the
    // newer read's batches alone arrive.
    void aStaleReadNeverOverwritesANewerOne()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray big = QFile::encodeName(dir.path()) + "/big/";
        const QByteArray small = QFile::encodeName(dir.path()) + "/small/";
        QVERIFY(files::makeFolder(big) && files::makeFolder(small));
        constexpr int FirstBatch = 8192; // the names the reader sends first
        for (int i = 0; i < FirstBatch + 100; ++i)
            QVERIFY(files::write(big + QByteArray::number(i) + ".wav", {}));
        QVERIFY(files::write(small + "a.wav", {}) && files::write(small + "b.wav", {}));

        const LinuxFileSystem real;
        const GatedFileSystem gated(real, FirstBatch + 1);
        FolderReader reader(gated);
        QList<std::pair<quint64, qsizetype>> reported;
        bool complete = false;
        connect(&reader, &FolderReader::listed, this, [&](const FolderReader::Batch& batch) {
            reported.push_back({ batch.read, batch.files.size() });
            complete = complete || batch.complete;
        });
        const quint64 stale = reader.read(big);
        // Its first batch is sent before the listing halts.
        QVERIFY(gated.reached.tryAcquire(1, 20000));
        const quint64 newer = reader.read(small);
        QVERIFY(newer != stale);
        gated.gate.release();
        QTRY_VERIFY(complete);
        QCOMPARE(reported, (QList<std::pair<quint64, qsizetype>> { { newer, 2 } }));
        QCOMPARE(gated.listings.load(), 2);
    }
};

QTEST_GUILESS_MAIN(TestFolderReader)
#include "tst_folderreader.moc"
