#include "platform/XdgDesktop.h"

#include "core/GameCommand.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Starts command[0] with the rest as its arguments and the launcher's environment.
std::optional<QString> startProcess(const QByteArrayList& command, const QByteArray& workingDirectory)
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
    // Built before the fork: the child must not allocate.
    std::vector<char*> argv;
    for (const QByteArray& argument : command)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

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
        ::execv(argv[0], argv.data());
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

// The first bytes of a regular file; nothing for anything else or a file that cannot be read, which
// then goes to exec as it is and fails there with the system's reason.
QByteArray headOf(const QByteArray& path, qsizetype size)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray head(size, Qt::Uninitialized);
    struct stat info;
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do
            got = ::read(fd, head.data(), size_t(size));
        while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    return got > 0 ? head.left(got) : QByteArray();
}

bool isProgramFile(const QByteArray& path)
{
    struct stat info;
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode)
        && ::access(path.constData(), X_OK) == 0;
}

std::optional<QByteArray> variable(const char* name)
{
    const char* value = ::getenv(name);
    return value ? std::optional<QByteArray>(QByteArray(value)) : std::nullopt;
}

QByteArray currentFolder()
{
    for (size_t size = 256; size <= 1 << 20; size *= 4) {
        QByteArray buffer(qsizetype(size), Qt::Uninitialized);
        if (::getcwd(buffer.data(), size))
            return QByteArray(buffer.constData());
        if (errno != ERANGE)
            return {};
    }
    return {};
}

} // namespace

std::optional<QString> XdgDesktop::startDetached(
    const QByteArray& program, const QByteArray& workingDirectory)
{
    const WineSettings settings { variable("WINE"), variable("PATH"), currentFolder() };
    const std::optional<QByteArrayList> command
        = gameCommand(program, headOf(program, 2), settings, isProgramFile);
    if (!command)
        return noWineReason(settings);
    const std::optional<QString> reason = startProcess(*command, workingDirectory);
    if (reason && command->size() > 1)
        return wineStartReason(command->first(), *reason);
    return reason;
}

void XdgDesktop::openAddress(const QString& address)
{
    const QUrl url(address);
    if (!url.isValid() || QDesktopServices::openUrl(url))
        return;
    QProcess::startDetached(u"xdg-open"_s, { url.toString() });
}
