#pragma once

#include "core/FileSystem.h"

#include <QSemaphore>

#include <atomic>

// The real file system, whose first listing halts after a number of names until the test opens the gate:
// a folder that is slow to read, at a point the test chooses.
class GatedFileSystem final : public FileSystem {
public:
    GatedFileSystem(const FileSystem& real, qsizetype holdAfter)
        : m_real(real)
        , m_holdAfter(holdAfter)
    {
    }

    std::optional<PlatformError> list(const QByteArray& folder, const Take& take) const override
    {
        ++listings;
        if (m_used.exchange(true))
            return m_real.list(folder, take);
        qsizetype handed = 0;
        return m_real.list(folder, [&](QByteArrayView name, Kind kind) {
            if (!take(name, kind))
                return false;
            if (++handed == m_holdAfter) {
                reached.release();
                gate.acquire();
            }
            return true;
        });
    }
    QList<QByteArray> drives() const override { return m_real.drives(); }
    QByteArray driveOf(const QByteArray& path) const override { return m_real.driveOf(path); }
    QByteArray workingFolder() const override { return m_real.workingFolder(); }
    std::optional<FileStart> readStart(const QByteArray& path, qint64 offset, qsizetype length) const override
    {
        return m_real.readStart(path, offset, length);
    }

    mutable QSemaphore reached; // released when the listing halts
    mutable QSemaphore gate; // released by the test to let it go on
    mutable std::atomic<int> listings = 0;

private:
    const FileSystem& m_real;
    qsizetype m_holdAfter;
    mutable std::atomic<bool> m_used = false;
};
