#pragma once

#include <QString>

// A tmpfs of its own size mounted on a folder while this lives, for a disk that fills up. Needs root.
class TmpfsMount {
public:
    TmpfsMount() = default;
    ~TmpfsMount() { unmount(); }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Mounts a tmpfs of size ("1m", "64k") on the existing folder; why not when it fails.
    QString mount(const QString& folder, const QString& size);
    void unmount();
    // Bytes the file system has left.
    qint64 bytesFree() const;

private:
    QString m_folder;
};
