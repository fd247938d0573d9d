#include "Form1.h"
#include "QtFetcher.h"
#include "UpdateSettings.h"
#include "WidgetPrompts.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtFetcher fetcher;
    WidgetPrompts prompts;
    Form1 form(QCoreApplication::applicationDirPath(),
        { QStringLiteral(UPDATE_PRIMARY_HOST), QStringLiteral(UPDATE_MIRROR_HOST) }, fetcher, prompts);
    if (!form.load())
        return 1;
    form.show();
    return QApplication::exec();
}
