#include "UpdateSettings.h"
#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/DisplayCheck.h"
#include "platform/LinuxFileSystem.h"
#include "platform/QtFetcher.h"

#include <QApplication>
#include <cstdio>
#include <new>

int main(int argc, char** argv)
{
    try {
        if (const QString problem = missingDisplay(); !problem.isEmpty()) {
            std::fprintf(stderr, "update: %s\n", qPrintable(problem));
            return 1;
        }
        QApplication app(argc, argv);
        QtFetcher fetcher;
        LinuxFileSystem files;
        QtPrompts prompts;
        Form1 form(QCoreApplication::applicationDirPath(),
            { QStringLiteral(UPDATE_PRIMARY_HOST), QStringLiteral(UPDATE_MIRROR_HOST) }, fetcher, files,
            prompts);
        prompts.setOwner(&form);
        if (!form.load())
            return 1;
        form.show();
        return QApplication::exec();
    } catch (const std::bad_alloc&) {
        std::fputs("update: out of memory\n", stderr);
        return 1;
    }
}
