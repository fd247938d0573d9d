/*
 * Checks enumerateAdapters against FakeDisplayDevices, one data row at a time. Each row sets the
 * fake's devices and the two counts its enumeration reports, then compares the resulting
 * adapterCount, the keys and descriptions of the table, and the combo items. The rows pin down
 * these rules: the first count sizes the table, the second count limits which entries get filled,
 * and a failed string empties only its own slot. noEnumeration covers a session that offers no
 * enumeration at all.
 */
#include "core/AdapterList.h"
#include "fakes/FakeDisplayDevices.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Counts = QList<std::optional<int>>;
// Registered so that QFETCH can carry the list of optional counts as one column.
Q_DECLARE_METATYPE(Counts)

class TestAdapterList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enumerate_data();
    void enumerate();
    void noEnumeration();
};

void TestAdapterList::enumerate_data()
{
    QTest::addColumn<QList<FakeDevice>>("devices");
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<int>("adapterCount");
    QTest::addColumn<QStringList>("descriptions"); // of the table, in order
    QTest::addColumn<QByteArrayList>("keys");
    QTest::addColumn<QStringList>("items");

    const QList<FakeDevice> three { device("key-a", "Radeon A"), device("key-b", "GeForce B"),
        device("key-c", "llvmpipe C") };
    // With no counts given, the fake reports devices.size() for both requests, so all three
    // devices are listed in their order.
    QTest::newRow("three devices in order")
        << three << Counts {} << 3 << QStringList { u"Radeon A"_s, u"GeForce B"_s, u"llvmpipe C"_s }
        << QByteArrayList { "key-a", "key-b", "key-c" }
        << QStringList { u"Radeon A"_s, u"GeForce B"_s, u"llvmpipe C"_s };
    QTest::newRow("one device") << QList<FakeDevice> { device("k", "Only") } << Counts {} << 1
                                << QStringList { u"Only"_s } << QByteArrayList { "k" }
                                << QStringList { u"Only"_s };
    QTest::newRow("no device") << QList<FakeDevice> {} << Counts {} << 0 << QStringList {}
                               << QByteArrayList {} << QStringList {};
    // A negative count is reported as it stands in adapterCount, yet it gives an empty table and
    // no items.
    QTest::newRow("negative count") << three << Counts { -2, -2 } << -2 << QStringList {} << QByteArrayList {}
                                    << QStringList {};
    // If the first count fails, the result is 0 and nothing else, even though the 3 after it would
    // have succeeded.
    QTest::newRow("first count fails")
        << three << Counts { std::nullopt, 3 } << 0 << QStringList {} << QByteArrayList {} << QStringList {};
    // First count 3 and second count failing: the table keeps three slots, every slot stays empty,
    // and no item is listed.
    QTest::newRow("second count fails")
        << three << Counts { 3, std::nullopt } << 3 << QStringList { u""_s, u""_s, u""_s }
        << QByteArrayList { "", "", "" } << QStringList {};
    // First count 2 and second count 3: adapterCount and the table follow the first count, so the
    // third device is never read.
    QTest::newRow("second count larger: no item without an entry")
        << three << Counts { 2, 3 } << 2 << QStringList { u"Radeon A"_s, u"GeForce B"_s }
        << QByteArrayList { "key-a", "key-b" } << QStringList { u"Radeon A"_s, u"GeForce B"_s };
    // First count 3 and second count 2: the table has three slots, only the first two are filled,
    // and the items stop at two.
    QTest::newRow("second count smaller: last entry stays empty")
        << three << Counts { 3, 2 } << 3 << QStringList { u"Radeon A"_s, u"GeForce B"_s, u""_s }
        << QByteArrayList { "key-a", "key-b", "" } << QStringList { u"Radeon A"_s, u"GeForce B"_s };
    // Equal descriptions are both kept; nothing is merged by text.
    QTest::newRow("duplicate descriptions kept")
        << QList<FakeDevice> { device("one", "Same GPU"), device("two", "Same GPU") } << Counts {} << 2
        << QStringList { u"Same GPU"_s, u"Same GPU"_s } << QByteArrayList { "one", "two" }
        << QStringList { u"Same GPU"_s, u"Same GPU"_s };
    QTest::newRow("descriptions not trimmed")
        << QList<FakeDevice> { device("k1", "  Padded GPU \t"), device("k2", " ") } << Counts {} << 2
        << QStringList { u"  Padded GPU \t"_s, u" "_s } << QByteArrayList { "k1", "k2" }
        << QStringList { u"  Padded GPU \t"_s, u" "_s };
    // FakeDevice {} fails both strings, yet the devices after it are still read. Items keep the
    // empty descriptions of entries that lie within the second count.
    QTest::newRow("strings that fail leave only themselves empty")
        << QList<FakeDevice> { device("k1", "First"), FakeDevice { std::nullopt, u"No key"_s },
               FakeDevice { QByteArray("k3"), std::nullopt }, FakeDevice {}, device("k5", "Last") }
        << Counts {} << 5 << QStringList { u"First"_s, u"No key"_s, u""_s, u""_s, u"Last"_s }
        << QByteArrayList { "k1", "", "k3", "", "k5" }
        << QStringList { u"First"_s, u"No key"_s, u""_s, u""_s, u"Last"_s };
}

void TestAdapterList::enumerate()
{
    QFETCH(QList<FakeDevice>, devices);
    QFETCH(Counts, counts);
    QFETCH(int, adapterCount);
    QFETCH(QStringList, descriptions);
    QFETCH(QByteArrayList, keys);
    QFETCH(QStringList, items);

    FakeDisplayDevices service;
    service.devices = devices;
    service.counts = counts;
    // opens is true by default, so open() returns a session here and dereferencing it is sound.
    const std::unique_ptr<DisplayDeviceSession> session = service.open();
    const AdapterList list = enumerateAdapters(*session);

    QCOMPARE(list.adapterCount, adapterCount);
    QStringList tableDescriptions;
    QByteArrayList tableKeys;
    for (const AdapterEntry& entry : list.adapterTable) {
        tableDescriptions.append(entry.description);
        tableKeys.append(entry.deviceKey);
    }
    QCOMPARE(tableDescriptions, descriptions);
    QCOMPARE(tableKeys, keys);
    QCOMPARE(list.items, items);
    // Each item equals the description of the table entry at the same index, so the items form a
    // prefix of the table.
    for (qsizetype k = 0; k < list.items.size(); ++k)
        QCOMPARE(list.items[k], list.adapterTable[k].description);
}

void TestAdapterList::noEnumeration()
{
    FakeDisplayDevices service;
    service.devices = { device("k", "GPU") };
    // With enumerates false, the session returns a null enumeration, and the list must come out
    // empty with a count of 0.
    service.enumerates = false;
    const std::unique_ptr<DisplayDeviceSession> session = service.open();
    const AdapterList list = enumerateAdapters(*session);
    QCOMPARE(list.adapterCount, 0);
    QVERIFY(list.adapterTable.isEmpty());
    QVERIFY(list.items.isEmpty());
}

QTEST_GUILESS_MAIN(TestAdapterList)
#include "tst_adapterlist.moc"
