// How long the player waits: from creating the window to seeing it (the display devices through
// Vulkan, the adapter list, the flags, pref), and how long Exit takes to write pref.
#include "core/Prefs.h"
#include "core/SinusFlag.h"
#include "gui/Form1.h"
#include "platform/PosixPrefsFile.h"
#include "platform/VulkanDisplayDevices.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// startDetached answers nullopt and openAddress does nothing, so any desktop call the form makes
// while it is being measured has no effect outside the bench.
class NoDesktop : public Desktop {
public:
    std::optional<QString> startDetached(const QByteArray&, const QByteArray&) override
    {
        return std::nullopt;
    }
    void openAddress(const QString&) override { }
};

// Messages are dropped and endProgram does not end anything, so a prompt can neither block the
// benchmark nor stop it.
class NoPrompts : public Prompts {
public:
    void message(const QString&, const QString&, Icon) override { }
    void endProgram(int) override { }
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
    const QByteArray appFolder = QFile::encodeName(folder.path());
    PosixPrefsFile prefsFile;
    // The prefs file is written once, outside the timed block, so every load finds it and reads
    // the same record.
    QVERIFY(prefsFile.write(prefsPath(appFolder), encodePrefs(PrefsRecord { 1, 1, "key" })));
    VulkanDisplayDeviceService service;
    NoDesktop desktop;
    NoPrompts prompts;
    QBENCHMARK
    {
        SinusFlag sinusFlag;
        Form1 form(service, desktop, prompts, prefsFile, sinusFlag, appFolder);
        form.load();
        QVERIFY(form.isVisible());
    }
}

void BenchLauncher::writePref()
{
    QTemporaryDir folder;
    const QByteArray path = prefsPath(QFile::encodeName(folder.path()));
    // A fixed record is written to the same path on every iteration, so only encoding and writing
    // are timed.
    const PrefsRecord record { 1, 1, "6d657361-3232-2e33-2e36-000000000000" };
    PosixPrefsFile prefsFile;
    QBENCHMARK
    {
        QVERIFY(prefsFile.write(path, encodePrefs(record)));
    }
}

QTEST_MAIN(BenchLauncher)
#include "kelvarosetup_bench.moc"
