#pragma once

#include <QByteArray>
#include <QString>

// Why the window cannot be shown, in one line, or an empty text when it can. The platforms named in
// `qpaPlatform` (QT_QPA_PLATFORM, a ";"-separated list; empty for the default) each need their display
// server's variable (xcb DISPLAY, wayland WAYLAND_DISPLAY) or nothing (offscreen, minimal and the rest);
// the window can be shown when one of them has what it needs.
QString missingDisplay(
    const QByteArray& qpaPlatform, const QByteArray& x11Display, const QByteArray& waylandDisplay);
