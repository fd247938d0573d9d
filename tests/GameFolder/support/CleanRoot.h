#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

// A player's Linux machine without Qt, SDL or any other library of the build: a Debian release's minimal
// root (debootstrap's minbase, from the mirror that apt here uses) and the libraries that every desktop
// provides. Made once and kept in a cache folder of the build; a later run uses it as it is. One test at a
// time uses a cache: the others wait.
class CleanRoot {
public:
    // suite: "bookworm" (Debian 12) or "trixie" (Debian 13).
    CleanRoot(QString cache, QString suite);
    ~CleanRoot();

    // Makes the root unless the cache holds one made from the same mirror and packages. Why not, with
    // the end of the tools' log, when it fails.
    QString prepare();

    QString path() const { return m_cache + QStringLiteral("/root"); }

    QString suite() const { return m_suite; }

    // The packages installed on top of minbase: the desktop's libraries (OpenGL, EGL and GLX with
    // Mesa's drivers, Vulkan's loader and drivers, X11 and xcb, Wayland, fontconfig and FreeType,
    // ALSA, PulseAudio and D-Bus clients) and ca-certificates, under the suite's names. Trixie's leaves
    // out libxss1, which GTK and Qt desktops do without.
    static QStringList desktopPackages(const QString& suite);
    // The Debian mirror that apt here takes bookworm from; empty when none is configured.
    static QString aptMirror();

private:
    QString m_cache;
    QString m_suite;
    std::unique_ptr<QLockFile> m_lock;
};

// Mounts made by the test, undone in reverse order when this ends or undo() is called. The test process
// runs in a mount namespace of its own (see main()), so even a test that is killed leaves none behind.
class Mounts {
public:
    Mounts() = default;
    Mounts(const Mounts&) = delete;
    Mounts& operator=(const Mounts&) = delete;
    ~Mounts() { undo(); }

    // Why not, when it fails.
    QString proc(const QString& target);
    QString bind(const QString& source, const QString& target);
    void undo();

private:
    QStringList m_targets;
};

// Starts `program` (a path inside the root) with `arguments` under chroot into `root`, in the root's
// folder `folder`, with exactly `environment`. The process is killed if the test ends before it.
std::unique_ptr<QProcess> startInRoot(const QString& root, const QString& folder, const QString& program,
    const QStringList& arguments, const QProcessEnvironment& environment);

// Gives the process `seconds` to end by itself, then terminates it; its exit code, or -1 when it did
// not end normally.
int endProcess(QProcess& process, int milliseconds);
