// Runs the updater's window off screen against a given server and clicks UPDATE! once, for timing a
// whole update run. Usage: update_bench_driver APP_FOLDER PRIMARY_HOST [PUBLIC_KEY]; with the base64 line
// of a minisign key, the run installs only what that key signed.
#include "gui/Form1.h"
#include "platform/CurlFetcher.h"
#include "platform/LinuxFileSystem.h"
#include "platform/SodiumCrypto.h"
#include "platform/ZstdPatchApplier.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>

namespace {

class PrintingPrompts : public Prompts {
public:
    void message(const QString& caption, const QString& text, Icon) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    }
    void endProgram(int exitCode) override { code = exitCode; }
    int code = 0;
};

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s APP_FOLDER PRIMARY_HOST [PUBLIC_KEY]\n", argv[0]);
        return 2;
    }
    CurlFetcher fetcher;
    LinuxFileSystem files;
    PrintingPrompts prompts;
    const SodiumCrypto crypto;
    ZstdPatchApplier patches;
    Form1 form(QByteArray(argv[1]), { QString::fromLocal8Bit(argv[2]), QStringLiteral("unused") },
        { fetcher, files, prompts, signingFor(&crypto, argc == 4 ? QByteArray(argv[3]) : QByteArray()),
            &patches });
    if (!form.load())
        return 1;
    form.show();
    form.findChild<QRadioButton*>(QStringLiteral("Option2"))->click();
    QObject::connect(&form, &Form1::runFinished, &form, [&] {
        std::printf(
            "%s\n", qPrintable(form.statusText().replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));
        QCoreApplication::exit(prompts.code);
    });
    QTimer::singleShot(0, &form, [&] { form.findChild<QPushButton*>(QStringLiteral("Command1"))->click(); });
    return QApplication::exec();
}
