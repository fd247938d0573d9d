#pragma once

#include "core/FileSystem.h"

// Folder listings through the C library's directory calls; the drives are the mounted file systems.
class LinuxFileSystem final : public FileSystem {
public:
    Listing files(const QString& folder) const override;
    Listing subfolders(const QString& folder) const override;
    QStringList drives() const override;
    QString driveOf(const QString& path) const override;
};
