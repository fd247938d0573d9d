#include "Form1.h"
#include "QtDialogs.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const auto fileSystem = createFileSystem();
    const auto fileCommands = createFileCommands();
    const auto sound = createSoundService();
    QtDialogs dialogs;
    Form1 window({ *fileSystem, *fileCommands, *sound, dialogs }, QDir::currentPath());
    window.load();
    if (dialogs.ended())
        return dialogs.exitCode();
    window.show();
    return app.exec();
}
