/*
 * Builds the application inside a DisplayCheck, hands the platform services to Form1 and runs the
 * event loop, unless load already ended the program.
 */
#include "core/SinusFlag.h"
#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/DisplayCheck.h"
#include "platform/LinuxProgramFolder.h"
#include "platform/PosixPrefsFile.h"
#include "platform/VulkanDisplayDevices.h"
#include "platform/XdgDesktop.h"

#include <QApplication>

#include <optional>

int main(int argc, char** argv)
{
    // optional lets the application be constructed inside the check's scope yet outlive it.
    std::optional<QApplication> app;
    {
        const DisplayCheck displayCheck("KelvaroSetup");
        app.emplace(argc, argv);
    }
    VulkanDisplayDeviceService displayDevices;
    XdgDesktop desktop;
    QtPrompts prompts;
    PosixPrefsFile prefsFile;
    SinusFlag sinusFlag;
    Form1 form(displayDevices, desktop, prompts, prefsFile, sinusFlag, programFolder());
    form.load();
    // An end during load comes before exec, where exit does nothing, so the recorded code is
    // returned instead.
    if (form.ended())
        return prompts.exitCode();
    return app->exec();
}
