/*
 * Tests the Vulkan-backed device list. A VulkanDisplayDeviceService opens a session, and the
 * session gives an enumeration that answers a count plus 1-based identifier and description
 * lookups, each an optional that is empty on failure. listAll copies every device into parallel
 * lists. The tests need a Vulkan loader with a CPU driver whose description starts with llvmpipe.
 * They also check a stable order, rejected indices, a missing loader library, a driver path that
 * points nowhere, and the UUID text form.
 */
#include "VulkanDisplayDevices.h"

#include <QRegularExpression>
#include <QTest>

#include <cstring>

namespace {

// keys[i] and descriptions[i] always describe the same device.
struct Listed {
    QByteArrayList keys;
    QStringList descriptions;
};

// A missing enumeration or a failed count yields empty lists, through value_or(0).
Listed listAll(DisplayDeviceSession& session)
{
    Listed listed;
    const std::unique_ptr<DisplayDeviceEnumeration> devices = session.enumeration();
    if (!devices)
        return listed;
    const int count = devices->count().value_or(0);
    for (int i = 1; i <= count; ++i) {
        // The placeholder keeps both lists aligned and fails the UUID pattern in
        // listsTheCpuDevice.
        listed.keys.append(devices->identifier(i).value_or("(failed)"));
        listed.descriptions.append(devices->description(i).value_or(QStringLiteral("(failed)")));
    }
    return listed;
}

} // namespace

class TestVulkanDevices : public QObject {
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

void TestVulkanDevices::listsTheCpuDevice()
{
    VulkanDisplayDeviceService service;
    const std::unique_ptr<DisplayDeviceSession> session = service.open();
    QVERIFY(session);
    const Listed listed = listAll(*session);
    QVERIFY(!listed.keys.isEmpty());
    // The key must be lowercase hex in 8-4-4-4-12 groups.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    for (const QByteArray& key : listed.keys)
        QVERIFY2(uuid.match(QString::fromLatin1(key)).hasMatch(), key.constData());
    bool cpuDevice = false;
    for (const QString& description : listed.descriptions)
        cpuDevice = cpuDevice || description.startsWith(QLatin1String("llvmpipe"));
    // On failure the message lists every description found.
    QVERIFY2(cpuDevice, qPrintable(listed.descriptions.join(QStringLiteral(", "))));
}

void TestVulkanDevices::sameOrderEachTime()
{
    VulkanDisplayDeviceService service;
    const std::unique_ptr<DisplayDeviceSession> session = service.open();
    QVERIFY(session);
    const Listed first = listAll(*session);
    // Two enumerations from one session must give the same devices in the same order.
    const Listed second = listAll(*session);
    QCOMPARE(second.keys, first.keys);
    QCOMPARE(second.descriptions, first.descriptions);
}

void TestVulkanDevices::indexOutOfRange()
{
    VulkanDisplayDeviceService service;
    const std::unique_ptr<DisplayDeviceSession> session = service.open();
    QVERIFY(session);
    const std::unique_ptr<DisplayDeviceEnumeration> devices = session->enumeration();
    QVERIFY(devices);
    const int count = devices->count().value_or(0);
    // Indices run from 1 to count, so -1, 0 and count+1 must all give nothing. If the count fails
    // these are -1, 0 and 1.
    for (int index : { -1, 0, count + 1 }) {
        QVERIFY2(!devices->identifier(index), qPrintable(QString::number(index)));
        QVERIFY2(!devices->description(index), qPrintable(QString::number(index)));
    }
}

void TestVulkanDevices::noLoader()
{
    // A loader library that cannot be found makes open() return null.
    VulkanDisplayDeviceService service(QStringLiteral("libkelvaro-no-such-loader.so.1"));
    QVERIFY(!service.open());
}

void TestVulkanDevices::noDriver()
{
    const QByteArray saved = qgetenv("VK_ICD_FILENAMES");
    const bool wasSet = qEnvironmentVariableIsSet("VK_ICD_FILENAMES");
    // VK_ICD_FILENAMES tells the Vulkan loader which driver manifests to use, so a path that does
    // not exist leaves no driver.
    qputenv("VK_ICD_FILENAMES", "/nonexistent");
    VulkanDisplayDeviceService service;
    const bool opened = service.open() != nullptr;
    // The variable is restored before QVERIFY, because a failed check returns at once and would
    // leave it changed.
    if (wasSet)
        qputenv("VK_ICD_FILENAMES", saved);
    else
        qunsetenv("VK_ICD_FILENAMES");
    QVERIFY(!opened);
}

void TestVulkanDevices::uuidText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    // Bytes are printed in order as lowercase hex, with dashes after bytes 4, 6, 8 and 10.
    QTest::newRow("zeros") << QByteArray(16, 0) << QByteArray("00000000-0000-0000-0000-000000000000");
    QTest::newRow("byte order kept, lowercase") << QByteArray::fromHex("000102030405060708090a0b0c0d0eff")
                                                << QByteArray("00010203-0405-0607-0809-0a0b0c0d0eff");
    QTest::newRow("text padded with zeros") << QByteArray("mesa22.3.6").leftJustified(16, '\0')
                                            << QByteArray("6d657361-3232-2e33-2e36-000000000000");
}

void TestVulkanDevices::uuidText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    unsigned char uuid[16];
    // Every row holds exactly 16 bytes: 32 hex digits, or 10 characters padded with NULs to 16.
    std::memcpy(uuid, bytes.constData(), 16);
    QCOMPARE(formatDeviceUuid(uuid), text);
}

// Runs with a QCoreApplication, as these tests need no widgets.
QTEST_GUILESS_MAIN(TestVulkanDevices)
#include "tst_vulkandevices.moc"
