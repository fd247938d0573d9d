#pragma once

#include "core/FileSystem.h"

// Folder listings through the C library's directory calls; the drives are the mounted file systems, read
// from the kernel's mount table as bytes.
class LinuxFileSystem final : public FileSystem {
public:
    std::optional<PlatformError> list(const QByteArray& folder, const Take& take) const override;
    QList<QByteArray> drives() const override;
    QByteArray driveOf(const QByteArray& path) const override;
    QByteArray workingFolder() const override;
    std::optional<FileStart> readStart(
        const QByteArray& path, qint64 offset, qsizetype length) const override;
};
