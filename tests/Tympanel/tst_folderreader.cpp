#include "core/FolderReader.h"
#include "core/Names.h"
#include "fakes/GatedFileSystem.h"
#include "platform/LinuxFileSystem.h"
#include "support/Files.h"

#include <QTemporaryDir>
#include <QtTest>

// The reader on real folders, one of them held halfway through its listing.
class TestFolderReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A folder of many parts, read as the window reads it (its parts shown on the way) and as it reads
    // after a delete (the whole list only), each with and without a filter: the last batch is the whole
    // folder in order, each one before it a sorted part of it, and nothing comes after it.
    void aBigFolderComesWholeAndInOrder_data()
    {
        QTest::addColumn<bool>("partly");
        QTest::addColumn<bool>("filtered");
        QTest::newRow("in parts") << true << false;
        QTest::newRow("in parts, filtered") << true << true;
        QTest::newRow("whole") << false << false;
        QTest::newRow("whole, filtered") << false << true;
    }

    void aBigFolderComesWholeAndInOrder()
    {
        QFETCH(bool, partly);
        QFETCH(bool, filtered);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = QFile::encodeName(dir.path()) + "/big/";
        QVERIFY(files::makeFolder(folder) && files::makeFolder(folder + "Sub")
            && files::makeFolder(folder + "sub2"));
        QList<QByteArray> all;
        for (int i = 0; i < 40000; ++i) {
            QByteArray name = QByteArray::number((i * 7919) % 40000).rightJustified(6, '0');
            name.prepend(i % 4 == 0 ? "Ambience_forest_"
                    : i % 4 == 1    ? "ambience_forest_"
                    : i % 4 == 2    ? "\xc3\x89"
                                      "cho_"
                                    : "\xfe_");
            name += i % 3 ? ".wav" : ".txt";
            all << name;
            QVERIFY(files::write(folder + name, {}));
        }
        QList<QByteArray> wanted;
        for (const QByteArray& name : std::as_const(all)) {
            if (!filtered || name.endsWith(".wav"))
                wanted << name;
        }
        QList<QByteArray> sorted;
        for (const ShownName& name : sortedNames(wanted))
            sorted << name.bytes;

        const LinuxFileSystem real;
        FolderReader reader(real);
        QList<FolderReader::Batch> batches;
        connect(&reader, &FolderReader::listed, this,
            [&](const FolderReader::Batch& batch) { batches.push_back(batch); });
        FolderReader::Filter filter;
        if (filtered)
            filter = [](const QByteArray&, QByteArrayView name) { return name.endsWith(".wav"); };
        reader.read(folder, filter, partly);
        QTRY_VERIFY_WITH_TIMEOUT(!batches.isEmpty() && batches.last().complete, 60000);
        // Anything sent late would have been delivered by now.
        QCoreApplication::processEvents();
        QCOMPARE(std::count_if(batches.begin(), batches.end(), [](const auto& b) { return b.complete; }), 1);
        QVERIFY(batches.last().complete);
        if (!partly)
            QCOMPARE(batches.size(), 1);
        for (const FolderReader::Batch& batch : std::as_const(batches)) {
            QList<QByteArray> names;
            for (qsizetype row = 0; row < batch.files.size(); ++row)
                names << batch.files.name(row);
            if (batch.complete) {
                QCOMPARE(names, sorted);
                QCOMPARE(batch.subfolders.size(), 2);
                QVERIFY(!batch.error);
                continue;
            }
            QList<QByteArray> inOrder;
            for (const ShownName& name : sortedNames(names))
                inOrder << name.bytes;
            QCOMPARE(names, inOrder);
            QVERIFY(std::all_of(
                names.begin(), names.end(), [&](const QByteArray& name) { return wanted.contains(name); }));
        }
    }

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
