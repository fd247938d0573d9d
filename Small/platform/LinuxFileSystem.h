#pragma once

#include "core/FileSystem.h"

// Folder listings through the C library's directory calls; the drives are the mounted file systems, read
// from the kernel's mount table as bytes.
class LinuxFileSystem final : public FileSystem {
public:
    Listing files(const QByteArray& folder) const override;
    Listing subfolders(const QByteArray& folder) const override;
    QList<QByteArray> drives() const override;
    QByteArray driveOf(const QByteArray& path) const override;
    QByteArray workingFolder() const override;
};
