#pragma once

#include "shared/Xvfb.h"

#include <QString>
#include <QStringList>

// An X server of the test's own, on a display number it picks itself, and xdotool to find and click
// the real programs' windows on it. There is no window manager: a window's origin is its client area's.
class XSession {
public:
    // Why not, when it cannot be started.
    QString start();
    QString display() const { return m_xvfb.display(); }

    // xdotool's output for arguments on this display; empty when it fails or takes too long.
    QString xdotool(const QStringList& arguments) const;
    // The visible window named title (of the process pid, when given); empty when none shows in time.
    QString window(const QString& title, qint64 pid = 0) const;
    // A left click at x, y of the window.
    void click(const QString& window, int x, int y) const;

private:
    Xvfb m_xvfb;
};
