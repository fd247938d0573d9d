#include "platform/XdgDesktop.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

std::optional<QString> XdgDesktop::startDetached(const QString& program, const QString& workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached())
        return std::nullopt;
    QString reason = process.errorString();
    // Qt prefixes the reason with the failing call, which tells the player nothing.
    const QString call = QStringLiteral("execv: ");
    if (reason.startsWith(call))
        reason.remove(0, call.size());
    return reason;
}

void XdgDesktop::openAddress(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || QDesktopServices::openUrl(url))
        return;
    QProcess::startDetached(QStringLiteral("xdg-open"), { url.toString() });
}
