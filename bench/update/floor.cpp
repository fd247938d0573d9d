// The least any window of this stack takes: one label shown off screen, with libcurl loaded and set up as
// the updater sets it up, and nothing fetched. Its peak memory is the floor under the updater's.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <curl/curl.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return 1;
    int code = 0;
    {
        QApplication app(argc, argv);
        QLabel label(QStringLiteral("Kelvaro Emberfold"));
        label.show();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        code = QApplication::exec();
    }
    curl_global_cleanup();
    return code;
}
