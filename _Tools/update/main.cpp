#include "UpdateSettings.h"
#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/LinuxFileSync.h"
#include "platform/QtFetcher.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtFetcher fetcher;
    LinuxFileSync fileSync;
    QtPrompts prompts;
    Form1 form(QCoreApplication::applicationDirPath(),
        { QStringLiteral(UPDATE_PRIMARY_HOST), QStringLiteral(UPDATE_MIRROR_HOST) }, fetcher, fileSync,
        prompts);
    prompts.setOwner(&form);
    if (!form.load())
        return 1;
    form.show();
    return QApplication::exec();
}
