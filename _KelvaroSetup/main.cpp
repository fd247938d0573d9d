#include "Form1.h"
#include "QtPrompts.h"
#include "UnixDesktop.h"
#include "VulkanDisplayDevices.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    VulkanDisplayDeviceService displayDevices;
    UnixDesktop desktop;
    QtPrompts prompts;
    Form1 form(displayDevices, desktop, prompts, QCoreApplication::applicationDirPath());
    form.startUp();
    if (prompts.hasEnded())
        return 0;
    return app.exec();
}
