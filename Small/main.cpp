#include "core/DisplayCheck.h"
#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/LinuxFileCommands.h"
#include "platform/LinuxFileSystem.h"
#include "platform/SdlSoundService.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Without a display the toolkit would abort; say what is missing instead.
    const QString missing
        = missingDisplay(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", missing.toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    const LinuxFileSystem fileSystem;
    LinuxFileCommands fileCommands;
    SdlSoundService sound;
    QtPrompts prompts;
    Form1 window({ fileSystem, fileCommands, sound, prompts }, fileSystem.workingFolder());
    window.load();
    if (window.ended())
        return prompts.exitCode();
    window.show();
    return app.exec();
}
