#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

// A file of one name in a folder of the fuzz target's own (under TMPDIR, which scripts/fuzz.sh points into
// memory), that each input replaces: for the program's code that reads its input by path.
class ScratchFile {
public:
    explicit ScratchFile(const QString& name)
        : m_dir(QDir::tempPath() + QStringLiteral("/kelvaro-fuzz-XXXXXX"))
        , m_path(m_dir.filePath(name))
    {
        if (!m_dir.isValid()) {
            std::fprintf(stderr, "no folder for the scratch file\n");
            std::abort();
        }
    }

    const QString& path() const { return m_path; }

    void write(const QByteArray& bytes) const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
            || !file.flush()) {
            std::fprintf(stderr, "cannot write the scratch file %s\n", qPrintable(m_path));
            std::abort();
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};
