#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/LinuxFileCommands.h"
#include "platform/LinuxFileSystem.h"
#include "platform/SdlSoundService.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const LinuxFileSystem fileSystem;
    LinuxFileCommands fileCommands;
    SdlSoundService sound;
    QtPrompts prompts;
    Form1 window({ fileSystem, fileCommands, sound, prompts }, QDir::currentPath());
    window.load();
    if (window.ended())
        return prompts.exitCode();
    window.show();
    return app.exec();
}
