#pragma once

#include "core/PrefsFile.h"

#include <functional>

// `pref` through POSIX calls on the path's bytes: no name is decoded, no link at the path is followed
// when writing, and nothing but a regular file is opened for reading.
class PosixPrefsFile : public PrefsFile {
public:
    // temporaryName: the name of a new temporary file for `path`, asked anew after each name that
    // is already taken.
    explicit PosixPrefsFile(std::function<QByteArray(const QByteArray& path)> temporaryName = randomName);

    std::optional<QByteArray> read(const QByteArray& path) override;
    bool write(const QByteArray& path, const QByteArray& bytes) override;

    // `path` followed by a dot and six random letters or digits.
    static QByteArray randomName(const QByteArray& path);

private:
    std::function<QByteArray(const QByteArray& path)> m_temporaryName;
};
