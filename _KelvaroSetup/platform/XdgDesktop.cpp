#include "platform/XdgDesktop.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Between fork and exec only calls that are safe in a child of a threaded process.
[[noreturn]] void failInChild(int reportFd)
{
    const int error = errno;
    ssize_t written;
    do
        written = ::write(reportFd, &error, sizeof error);
    while (written < 0 && errno == EINTR);
    ::_exit(127);
}

} // namespace

std::optional<QString> XdgDesktop::startDetached(
    const QByteArray& program, const QByteArray& workingDirectory)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return qt_error_string(errno);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return qt_error_string(error);
    }
    char* const argv[] = { const_cast<char*>(program.constData()), nullptr };

    // Two forks: the game is reparented at once and never waits as the launcher's zombie. The
    // report pipe closes on a successful exec, or carries the errno of the step that failed.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const pid_t game = ::fork();
        if (game < 0)
            failInChild(report[1]);
        if (game > 0)
            ::_exit(0);
        ::signal(SIGPIPE, SIG_DFL);
        if (::chdir(workingDirectory.constData()) != 0 || ::dup2(input, STDIN_FILENO) < 0)
            failInChild(report[1]);
        ::execv(argv[0], argv);
        failInChild(report[1]);
    }
    const int forkError = errno;
    ::close(report[1]);
    ::close(input);
    if (child < 0) {
        ::close(report[0]);
        return qt_error_string(forkError);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }

    int error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == ssize_t(sizeof error))
        return qt_error_string(error);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return qt_error_string(ECHILD);
    return std::nullopt;
}

void XdgDesktop::openAddress(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || QDesktopServices::openUrl(url))
        return;
    QProcess::startDetached(u"xdg-open"_s, { url.toString() });
}
