#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtMessageHandler>

// Qt aborts the process when its platform plugin cannot reach a display. While a DisplayCheck lives
// (around the construction of the application object), that abort becomes one line on standard error
// naming the display, or the library its plugin could not load, and exit status 1; the toolkit's
// other messages are held back meanwhile and passed on when the check ends.
class DisplayCheck {
public:
    explicit DisplayCheck(QByteArray programName);
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    // The line for a display that cannot be opened, from DISPLAY and WAYLAND_DISPLAY.
    static QByteArray failureLine(const QByteArray& programName);
    // The line for a platform that gave up after `messages`: the library a display plugin could not
    // load when Qt named one, else the display that cannot be opened.
    static QByteArray failureLine(const QByteArray& programName, const QList<QString>& messages);

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    struct Held {
        QtMsgType type;
        QByteArray category;
        QString message;
    };
    QByteArray m_programName;
    QtMessageHandler m_previous;
    QList<Held> m_held;
};
