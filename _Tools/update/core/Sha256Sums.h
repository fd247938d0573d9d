#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

struct Sha256SumsParse;

// The list of a SHA256SUMS file as GNU sha256sum writes it: per line 64 hex digits, two blanks (or a
// blank and the binary marker "*") and the path; a line that starts with "\" has its path's "\", LF and
// CR written as "\\", "\n" and "\r". Lines end with LF (CR LF taken too). Paths are bytes, compared as
// they are.
class Sha256Sums {
public:
    static constexpr qsizetype sizeLimit = 4 << 20;
    // A path of the longest a system takes, each byte escaped, and the sum before it.
    static constexpr qsizetype lineLimit = 16 << 10;

    struct Entry {
        QByteArray path;
        QByteArray sha256; // 32 raw bytes
        bool binary = false; // listed with "*"

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static Sha256SumsParse parse(QByteArrayView text);

    // The lines, in the file's order; a line listed again with the same sum is kept again.
    const QList<Entry>& entries() const { return m_entries; }
    // The 32-byte SHA-256 listed for path, or nothing when path is not listed.
    std::optional<QByteArray> sha256(QByteArrayView path) const;
    // The file as sha256sum writes it.
    QByteArray text() const;

private:
    QList<Entry> m_entries;
    QHash<QByteArray, qsizetype> m_index; // path to its first entry
};

struct Sha256SumsParse {
    std::optional<Sha256Sums> sums;
    QString error; // when there is no list: "line 3: ...", for the log
    qsizetype line = 0; // the line the error names; 0 when it is the file's size

    bool ok() const { return sums.has_value(); }
};
