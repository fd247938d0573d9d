/*
 * Finds, before any toolkit starts, why no display can be opened, as a message, or an empty string
 * when one looks usable. Offscreen and minimal platforms need none, and an existing Wayland socket
 * is enough; otherwise DISPLAY must be set and, when local, its X server must accept a connection.
 */
#include "platform/DisplayCheck.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A local X server listens on an abstract socket, or on a socket file, named by its display number.
bool localXServerAnswers(const QByteArray& number)
{
    const QByteArray path = "/tmp/.X11-unix/X" + number;
    // The abstract name is tried first, then the file; either one connecting counts as an answer.
    for (const bool abstract : { true, false }) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // For the abstract form, sun_path begins with the zero byte the zeroed struct left, and
        // the name follows it.
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
        // The length counts only the name bytes used, since an abstract name has no terminator.
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()));
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        ::close(fd);
        if (connected)
            return true;
    }
    return false;
}

}

QString missingDisplay()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal")))
        return {};
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        const QString socket = QFileInfo(wayland).isAbsolute()
            ? wayland
            : qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + wayland;
        if (QFileInfo::exists(socket))
            return {};
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        return wayland.isEmpty() ? QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set")
                                 : QStringLiteral("cannot open Wayland display %1").arg(wayland);
    }
    // Only a local display can be looked at without the toolkit; a remote one is left to it.
    static const QRegularExpression local(QStringLiteral("^(unix)?:(\\d+)(\\.\\d+)?$"));
    // For DISPLAY ":0.1" the second group is "0", so X0 is tried; "host:0" does not match and is
    // passed on.
    const QRegularExpressionMatch match = local.match(display);
    if (match.hasMatch() && !localXServerAnswers(match.captured(2).toLatin1()))
        return QStringLiteral("cannot open display %1").arg(display);
    return {};
}
