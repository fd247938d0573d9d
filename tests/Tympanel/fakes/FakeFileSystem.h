#pragma once

#include "core/FileSystem.h"

// The real file system with further drives: folders that the test offers as drives of their own, since a
// test cannot mount a file system.
class FakeFileSystem final : public FileSystem {
public:
    FakeFileSystem(const FileSystem& real, QStringList extraDrives)
        : m_real(real)
        , m_extra(std::move(extraDrives))
    {
    }

    Listing files(const QString& folder) const override { return m_real.files(folder); }
    Listing subfolders(const QString& folder) const override { return m_real.subfolders(folder); }

    QStringList drives() const override
    {
        QStringList all = m_real.drives() + m_extra;
        all.sort();
        return all;
    }

    QString driveOf(const QString& path) const override
    {
        QString best;
        for (const QString& drive : m_extra) {
            if ((path == drive || path.startsWith(drive + u'/')) && drive.size() > best.size())
                best = drive;
        }
        return best.isEmpty() ? m_real.driveOf(path) : best;
    }

private:
    const FileSystem& m_real;
    QStringList m_extra;
};
