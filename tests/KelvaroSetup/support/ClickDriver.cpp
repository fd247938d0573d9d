// Loaded into the real, unchanged launcher with LD_PRELOAD: once a window with the button named by
// KELVARO_DRIVE_PRESS is on screen, clicks it with the mouse as a player would. A message box that
// shows, before the click or after it, is answered with OK and its text written to standard error, so
// the test sees why.
// Gives up with exit status 99 after 30 s. Programs that the launcher starts are started without it.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

void drive()
{
    // The game that the launcher starts is no part of the drive: it does not inherit the driver.
    qunsetenv("LD_PRELOAD");
    const QString name = qEnvironmentVariable("KELVARO_DRIVE_PRESS");
    if (name.isEmpty())
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    // The timer goes on after the click, to answer a box that the command opens.
    QObject::connect(timer, &QTimer::timeout, timer, [name, ticks = 0, clicked = false]() mutable {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "click driver: a box says: %s\n", qPrintable(box->text()));
            box->button(QMessageBox::Ok)->click();
            return;
        }
        if (clicked)
            return;
        if (++ticks > 3000) {
            std::fprintf(stderr, "click driver: no window with %s\n", qPrintable(name));
            QCoreApplication::exit(99);
            return;
        }
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            auto* button = window->findChild<QAbstractButton*>(name);
            if (window->isVisible() && button && button->isVisible()) {
                clicked = true;
                // From a timer of its own: Qt does not run this one again while it is inside a box that
                // the click opens.
                QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
                return;
            }
        }
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(drive)
