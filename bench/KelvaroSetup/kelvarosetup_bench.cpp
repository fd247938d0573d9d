// How long the player waits: from creating the window to seeing it (the display devices through
// Vulkan, the adapter list, the flags, pref), and how long Exit takes to write pref.
#include "Form1.h"
#include "Prefs.h"
#include "VulkanDisplayDevices.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

class NoDesktop : public Desktop {
public:
    std::optional<QString> startDetached(const QString&, const QString&) override { return std::nullopt; }
    void openAddress(const QString&) override { }
};

class NoPrompts : public Prompts {
public:
    void showMessage(QMessageBox::Icon, const QString&, const QString&) override { }
    void endProgram() override { }
};

} // namespace

class BenchLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openDisplayDevices();
    void startUpToShown();
    void writePref();
};

void BenchLauncher::openDisplayDevices()
{
    VulkanDisplayDeviceService service;
    QBENCHMARK
    {
        const std::unique_ptr<DisplayDeviceSession> session = service.open();
        QVERIFY(session);
        QVERIFY(session->enumeration());
    }
}

void BenchLauncher::startUpToShown()
{
    QTemporaryDir folder;
    QVERIFY(writePrefsFile(prefsPath(folder.path()), PrefsRecord { 1, 1, "key" }));
    VulkanDisplayDeviceService service;
    NoDesktop desktop;
    NoPrompts prompts;
    QBENCHMARK
    {
        Form1 form(service, desktop, prompts, folder.path());
        form.startUp();
        QVERIFY(form.isVisible());
    }
}

void BenchLauncher::writePref()
{
    QTemporaryDir folder;
    const QString path = prefsPath(folder.path());
    const PrefsRecord record { 1, 1, "6d657361-3232-2e33-2e36-000000000000" };
    QBENCHMARK
    {
        QVERIFY(writePrefsFile(path, record));
    }
}

QTEST_MAIN(BenchLauncher)
#include "kelvarosetup_bench.moc"
