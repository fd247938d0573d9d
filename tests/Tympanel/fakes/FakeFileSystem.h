#pragma once

#include "core/FileSystem.h"

#include <algorithm>

// The real file system with further drives: folders that the test offers as drives of their own, since a
// test cannot always mount a file system.
class FakeFileSystem final : public FileSystem {
public:
    FakeFileSystem(const FileSystem& real, QList<QByteArray> extraDrives)
        : m_real(real)
        , m_extra(std::move(extraDrives))
    {
    }

    std::optional<PlatformError> list(const QByteArray& folder, const Take& take) const override
    {
        return m_real.list(folder, take);
    }
    QByteArray workingFolder() const override { return m_real.workingFolder(); }
    std::optional<FileStart> readStart(const QByteArray& path, qint64 offset, qsizetype length) const override
    {
        return m_real.readStart(path, offset, length);
    }

    QList<QByteArray> drives() const override
    {
        QList<QByteArray> all = m_real.drives() + m_extra;
        std::sort(all.begin(), all.end());
        return all;
    }

    QByteArray driveOf(const QByteArray& path) const override
    {
        QByteArray best;
        for (const QByteArray& drive : m_extra) {
            if ((path == drive || path.startsWith(drive + '/')) && drive.size() > best.size())
                best = drive;
        }
        return best.isEmpty() ? m_real.driveOf(path) : best;
    }

private:
    const FileSystem& m_real;
    QList<QByteArray> m_extra;
};
