/*
 * Tunes the allocator first, then creates the application while a display check is active, so a
 * failed display connection ends with one plain line. Next it builds the platform services and
 * hands them to the main window with the working folder. If loading already ended the window, it
 * exits with the prompts' exit code.
 */
#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/DisplayCheck.h"
#include "platform/GlibcMemory.h"
#include "platform/LinuxFileCommands.h"
#include "platform/LinuxFileSystem.h"
#include "platform/SdlSoundService.h"
#include "platform/SndfileSoundReader.h"

#include <QApplication>

#include <optional>

int main(int argc, char** argv)
{
    setUpMemory();
    // Held in an optional so that it is built inside the check's scope but outlives it.
    std::optional<QApplication> app;
    {
        const DisplayCheck displayCheck("Tympanel");
        app.emplace(argc, argv);
    }
    const LinuxFileSystem fileSystem;
    LinuxFileCommands fileCommands;
    SdlSoundService sound;
    QtPrompts prompts;
    SndfileSoundReader soundReader;
    Form1 window({ fileSystem, fileCommands, sound, prompts, soundReader }, fileSystem.workingFolder());
    window.load();
    if (window.ended())
        return prompts.exitCode();
    window.show();
    return app->exec();
}
