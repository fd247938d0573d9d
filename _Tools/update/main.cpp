#include "UpdateSettings.h"
#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/CurlFetcher.h"
#include "platform/DisplayCheck.h"
#include "platform/LinuxAppFolder.h"
#include "platform/LinuxFileSystem.h"

#include <QApplication>
#include <cstdio>
#include <new>
#include <optional>

int main(int argc, char** argv)
{
    try {
        std::optional<QApplication> app;
        {
            const DisplayCheck displayCheck("update");
            app.emplace(argc, argv);
        }
        CurlFetcher fetcher;
        LinuxFileSystem files;
        QtPrompts prompts;
        Form1 form(executableFolder().value_or(QByteArray()),
            { QStringLiteral(UPDATE_PRIMARY_HOST), QStringLiteral(UPDATE_MIRROR_HOST),
                QStringLiteral(UPDATE_SCHEME) },
            fetcher, files, prompts);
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
