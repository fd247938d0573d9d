#include "core/Prefs.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

namespace {

void appendInt(QByteArray& bytes, std::int32_t value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

std::int32_t intAt(const QByteArray& bytes, qsizetype offset)
{
    if (bytes.size() < offset + 4)
        return 0;
    return qFromLittleEndian<std::int32_t>(bytes.constData() + offset);
}

} // namespace

QByteArray encodePrefs(const PrefsRecord& record)
{
    QByteArray bytes;
    bytes.reserve(12 + record.deviceKey.size());
    appendInt(bytes, record.language);
    appendInt(bytes, record.vsync);
    appendInt(bytes, std::int32_t(record.deviceKey.size()));
    bytes.append(record.deviceKey);
    return bytes;
}

PrefsRecord decodePrefs(const QByteArray& bytes)
{
    PrefsRecord record;
    record.language = intAt(bytes, 0);
    record.vsync = intAt(bytes, 4);
    const std::int32_t length = intAt(bytes, 8);
    if (length > 0 && bytes.size() - 12 >= length)
        record.deviceKey = bytes.mid(12, length);
    return record;
}

QString prefsPath(const QString& appFolder)
{
    return appFolder + QStringLiteral("/pref");
}

bool writePrefsFile(const QString& path, const PrefsRecord& record)
{
    // A pref the player made read-only stays as it is: renaming over it would replace it all the same.
    const QFileInfo old(path);
    if (old.exists() && !(old.permissions() & QFileDevice::WriteOwner))
        return false;
    QSaveFile file(path);
    // Unbuffered, so that a short write (a full disk) is seen here: QSaveFile would commit a buffered
    // write that failed half way.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray bytes = encodePrefs(record);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

std::optional<QByteArray> readPrefsFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The launcher writes 12 + 36 bytes; a larger file is read only as far as a record can reach.
    QByteArray bytes = file.read(12 + 4096);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}
