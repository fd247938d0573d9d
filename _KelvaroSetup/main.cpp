#include "core/SinusFlag.h"
#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/VulkanDisplayDevices.h"
#include "platform/XdgDesktop.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    VulkanDisplayDeviceService displayDevices;
    XdgDesktop desktop;
    QtPrompts prompts;
    SinusFlag sinusFlag;
    Form1 form(displayDevices, desktop, prompts, sinusFlag, QCoreApplication::applicationDirPath());
    form.load();
    if (form.ended())
        return prompts.exitCode();
    return app.exec();
}
