/*
 * Reads, writes and lists files by their raw path bytes through std::filesystem, so names that are
 * not UTF-8 survive. A QString writer and a SHA-256 helper sit beside these. Write failures stop
 * the test with qFatal, while readBytesAt gives a marker and byteEntries an empty list.
 */
#include "support/ByteFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <fstream>

void writeFileAt(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A folder that mkpath could not make shows up here as a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void writeBytesAt(const QByteArray& path, const QByteArray& bytes)
{
    namespace fs = std::filesystem;
    const fs::path file(path.toStdString());
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    out.close();
    // Checked only after the write, so one qFatal covers the folder, open, write and close. The
    // path is printed in hex because it may not be text.
    if (error || !out)
        qFatal("cannot write %s", path.toHex().constData());
}

QByteArray readBytesAt(const QByteArray& path)
{
    std::ifstream in(std::filesystem::path(path.toStdString()), std::ios::binary);
    if (!in)
        return QByteArray("<missing>");
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(all);
}

QMap<QByteArray, QByteArray> byteSnapshot(const QByteArray& folder)
{
    namespace fs = std::filesystem;
    QMap<QByteArray, QByteArray> files;
    const fs::path top(folder.toStdString());
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
        // is_regular_file follows links, so the is_symlink check keeps links to files out of the
        // snapshot.
        if (!entry.is_regular_file() || entry.is_symlink())
            continue;
        files.insert(QByteArray::fromStdString(entry.path().lexically_relative(top).native()),
            readBytesAt(QByteArray::fromStdString(entry.path().native())));
    }
    return files;
}

QList<QByteArray> byteEntries(const QByteArray& folder)
{
    QList<QByteArray> names;
    std::error_code error;
    // Given an error_code, a missing folder yields an empty list rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString(), error))
        names << QByteArray::fromStdString(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

void removeByteTree(const QByteArray& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder.toStdString()), ignored);
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}
