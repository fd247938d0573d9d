#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Links, FIFOs and device nodes made inside a test's own folder, and what lstat says of a name.

inline QByteArray bytesOf(const QString& path)
{
    return QFile::encodeName(path);
}

inline bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(bytesOf(target).constData(), bytesOf(link).constData()) == 0;
}

inline bool makeFifo(const QString& path)
{
    return ::mkfifo(bytesOf(path).constData(), 0644) == 0;
}

// A character device with the numbers of the zero device: what a stray write would reach is harmless.
inline bool makeDeviceNode(const QString& path)
{
    return ::mknod(bytesOf(path).constData(), S_IFCHR | 0644, makedev(1, 5)) == 0;
}

struct NodeState {
    mode_t type;
    dev_t device;
    off_t size;

    friend bool operator==(const NodeState&, const NodeState&) = default;
};

inline std::optional<NodeState> nodeState(const QString& path)
{
    struct stat st { };
    if (::lstat(bytesOf(path).constData(), &st) != 0)
        return std::nullopt;
    return NodeState { st.st_mode & S_IFMT, st.st_rdev, st.st_size };
}

inline bool isRegularFile(const QString& path)
{
    const std::optional<NodeState> state = nodeState(path);
    return state && state->type == S_IFREG;
}
