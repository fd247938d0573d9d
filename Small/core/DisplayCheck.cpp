/*
 * Decides from the platform list and the two display variables whether any named platform can show
 * the window, and gives a one-line reason when none can.
 */
#include "core/DisplayCheck.h"

#include <QList>

QString missingDisplay(
    const QByteArray& qpaPlatform, const QByteArray& x11Display, const QByteArray& waylandDisplay)
{
    const bool x11 = !x11Display.isEmpty();
    const bool wayland = !waylandDisplay.isEmpty();
    QList<QByteArray> platforms;
    for (const QByteArray& entry : qpaPlatform.split(';')) {
        // A platform may carry options after a colon ("offscreen:fontengine=freetype").
        const qsizetype colon = entry.indexOf(':');
        const QByteArray name = (colon < 0 ? entry : entry.left(colon)).trimmed();
        if (!name.isEmpty())
            platforms.push_back(name);
    }
    // An empty list means Qt's default platform, which is accepted when either variable is set.
    if (platforms.isEmpty() && (x11 || wayland))
        return {};
    for (const QByteArray& name : platforms) {
        // "xcb" needs DISPLAY, any name starting with "wayland" needs WAYLAND_DISPLAY, and any
        // other name needs nothing. For example, "xcb;offscreen" without DISPLAY is still accepted
        // through offscreen.
        if (name == "xcb" ? x11 : name.startsWith("wayland") ? wayland : true)
            return {};
    }
    return QStringLiteral("Tympanel: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not "
                          "set; QT_QPA_PLATFORM=offscreen needs none)");
}
