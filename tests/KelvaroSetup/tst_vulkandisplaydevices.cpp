/*
 * Tests the Vulkan-backed device list through VulkanDisplayDeviceService. The service opens a
 * session, and the session hands out an enumeration that reports a count and answers 1-based
 * identifier and description lookups, each an optional that is empty on failure. listAll reads
 * every index into two parallel lists. The tests need a loader with the llvmpipe CPU driver. They
 * check the key format, the order across two listings, rejected indices, a missing loader, no
 * drivers, and formatDeviceUuid's output.
 */
#include "platform/VulkanDisplayDevices.h"

#include <QRegularExpression>
#include <QTest>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Index i of keys and of descriptions belongs to the same device.
struct Listed {
    QByteArrayList keys;
    QStringList descriptions;
};

// Returns empty lists when there is no enumeration or when count() fails, since the count falls
// back to 0.
Listed listAll(DisplayDeviceSession& session)
{
    Listed listed;
    const std::unique_ptr<DisplayDeviceEnumeration> devices = session.enumeration();
    if (!devices)
        return listed;
    const int count = devices->count().value_or(0);
    for (int i = 1; i <= count; ++i) {
        // "(failed)" stands in for a failed lookup, so the lists stay aligned and the bad key
        // fails the UUID check.
        listed.keys.append(devices->identifier(i).value_or("(failed)"));
        listed.descriptions.append(devices->description(i).value_or(u"(failed)"_s));
    }
    return listed;
}

} // namespace

class TestVulkanDisplayDevices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsTheCpuDevice();
    void sameOrderEachTime();
    void indexOutOfRange();
    void noLoader();
    void noDriver();
    void uuidText_data();
    void uuidText();
};

void TestVulkanDisplayDevices::listsTheCpuDevice()
{
    VulkanDisplayDeviceService service;
    const std::unique_ptr<DisplayDeviceSession> session = service.open();
    QVERIFY(session);
    const Listed listed = listAll(*session);
    QVERIFY(!listed.keys.isEmpty());
    // Lowercase hex in 8-4-4-4-12 groups.
    const QRegularExpression uuid(u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s);
    for (const QByteArray& key : listed.keys)
        QVERIFY2(uuid.match(QString::fromLatin1(key)).hasMatch(), key.constData());
    bool cpuDevice = false;
    for (const QString& description : listed.descriptions)
        cpuDevice = cpuDevice || description.startsWith(u"llvmpipe"_s);
    // The failure message lists every description that was found.
    QVERIFY2(cpuDevice, qPrintable(listed.descriptions.join(u", "_s)));
}

void TestVulkanDisplayDevices::sameOrderEachTime()
{
    VulkanDisplayDeviceService service;
    const std::unique_ptr<DisplayDeviceSession> session = service.open();
    QVERIFY(session);
    const Listed first = listAll(*session);
    // A second enumeration of the same session must repeat the first exactly.
    const Listed second = listAll(*session);
    QCOMPARE(second.keys, first.keys);
    QCOMPARE(second.descriptions, first.descriptions);
}

void TestVulkanDisplayDevices::indexOutOfRange()
{
    VulkanDisplayDeviceService service;
    const std::unique_ptr<DisplayDeviceSession> session = service.open();
    QVERIFY(session);
    const std::unique_ptr<DisplayDeviceEnumeration> devices = session->enumeration();
    QVERIFY(devices);
    const int count = devices->count().value_or(0);
    // Valid indices are 1 to count. -1, 0 and count+1 lie outside that range, or are -1, 0 and 1
    // when the count fails.
    for (int index : { -1, 0, count + 1 }) {
        QVERIFY2(!devices->identifier(index), qPrintable(QString::number(index)));
        QVERIFY2(!devices->description(index), qPrintable(QString::number(index)));
    }
}

void TestVulkanDisplayDevices::noLoader()
{
    // Naming a loader library that does not exist must make open() fail.
    VulkanDisplayDeviceService service(u"libkelvaro-no-such-loader.so.1"_s);
    QVERIFY(!service.open());
}

void TestVulkanDisplayDevices::noDriver()
{
    const QByteArray saved = qgetenv("VK_ICD_FILENAMES");
    const bool wasSet = qEnvironmentVariableIsSet("VK_ICD_FILENAMES");
    // The Vulkan loader reads its driver manifests from VK_ICD_FILENAMES, and a path that does not
    // exist gives it none.
    qputenv("VK_ICD_FILENAMES", "/nonexistent");
    VulkanDisplayDeviceService service;
    const bool opened = service.open() != nullptr;
    // The old value is put back before QVERIFY, which returns early on failure and would otherwise
    // skip this.
    if (wasSet)
        qputenv("VK_ICD_FILENAMES", saved);
    else
        qunsetenv("VK_ICD_FILENAMES");
    QVERIFY(!opened);
}

void TestVulkanDisplayDevices::uuidText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    // 16 bytes become lowercase hex in their given order, split 8-4-4-4-12.
    QTest::newRow("zeros") << QByteArray(16, 0) << QByteArray("00000000-0000-0000-0000-000000000000");
    QTest::newRow("byte order kept, lowercase") << QByteArray::fromHex("000102030405060708090a0b0c0d0eff")
                                                << QByteArray("00010203-0405-0607-0809-0a0b0c0d0eff");
    QTest::newRow("text padded with zeros") << QByteArray("mesa22.3.6").leftJustified(16, '\0')
                                            << QByteArray("6d657361-3232-2e33-2e36-000000000000");
}

void TestVulkanDisplayDevices::uuidText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    unsigned char uuid[16];
    // Each row's data is exactly 16 bytes long, so the copy never reads past it.
    std::memcpy(uuid, bytes.constData(), 16);
    QCOMPARE(formatDeviceUuid(uuid), text);
}

// A GUI-less main, as nothing here draws.
QTEST_GUILESS_MAIN(TestVulkanDisplayDevices)
#include "tst_vulkandisplaydevices.moc"
