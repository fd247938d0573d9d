/*
 * Reads and writes the lines of a SHA256SUMS list. parse takes the text one LF-ended line at a
 * time and checks, in order, the line's size, the optional leading backslash, the 64 hex digits,
 * the two bytes after them and the path. It stops at the first bad line with an error naming that
 * line's number. Entries keep the file's order, and an index maps each path to its first entry, so
 * sha256 answers with one lookup. text writes the lines back, escaping only the paths that need
 * it, in the form parse reads back to the same entries.
 */
#include "core/Sha256Sums.h"

#include "core/Text.h"

#include <algorithm>

namespace {

constexpr qsizetype hexSize = 64;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The caller passes at least 64 characters. Each pair, high digit first, becomes one byte, so "1a"
// gives 0x1A. One non-hex character makes the whole sum nothing.
std::optional<QByteArray> digestOf(QByteArrayView hex)
{
    QByteArray digest(hexSize / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < digest.size(); ++i) {
        const int high = hexValue(hex[2 * i]);
        const int low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest[i] = static_cast<char>(high << 4 | low);
    }
    return digest;
}

// The path of an escaped line, or why it is not one.
std::optional<QByteArray> unescaped(QByteArrayView path, QString& error)
{
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] != '\\') {
            out += path[i];
            continue;
        }
        // A backslash at the very end has no next byte, so it falls to the error, which then
        // quotes just that one backslash.
        const char next = i + 1 < path.size() ? path[i + 1] : '\0';
        if (next == '\\')
            out += '\\';
        else if (next == 'n')
            out += '\n';
        else if (next == 'r')
            out += '\r';
        else {
            error = QStringLiteral("unknown escape %1 in the path")
                        .arg(quoted(path.sliced(i, std::min<qsizetype>(2, path.size() - i))));
            return std::nullopt;
        }
        // Skips the escape's second byte, so the bytes backslash, backslash, n give one backslash
        // followed by a plain n, not a line feed.
        ++i;
    }
    return out;
}

}

Sha256SumsParse Sha256Sums::parse(QByteArrayView text)
{
    const auto fail = [](qsizetype line, const QString& why) {
        return Sha256SumsParse { std::nullopt, line ? QStringLiteral("line %1: %2").arg(line).arg(why) : why,
            line };
    };
    if (text.size() > sizeLimit)
        return fail(0, QStringLiteral("%1 bytes, more than %2").arg(text.size()).arg(sizeLimit));
    Sha256Sums sums;
    // A final LF empties the text and ends the loop without adding an empty last line. Two LFs in
    // a row give an empty line, which fails. An empty text parses as an empty list.
    for (qsizetype number = 1; !text.isEmpty(); ++number) {
        const qsizetype lf = text.indexOf('\n');
        QByteArrayView line = lf < 0 ? text : text.first(lf);
        text = lf < 0 ? QByteArrayView() : text.sliced(lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > lineLimit)
            return fail(number, QStringLiteral("%1 bytes, more than %2").arg(line.size()).arg(lineLimit));
        if (line.isEmpty())
            return fail(number, QStringLiteral("empty"));
        // The marker comes before the sum, so it is cut off before the digits are read.
        const bool escaped = line.front() == '\\';
        if (escaped)
            line = line.sliced(1);
        const std::optional<QByteArray> digest
            = line.size() >= hexSize ? digestOf(line.first(hexSize)) : std::nullopt;
        if (!digest)
            return fail(number, QStringLiteral("does not start with 64 hex digits"));
        line = line.sliced(hexSize);
        if (line.size() < 2 || line[0] != ' ' || (line[1] != ' ' && line[1] != '*'))
            return fail(number, QStringLiteral("no two blanks or blank and \"*\" after the sum"));
        Entry entry;
        entry.sha256 = *digest;
        entry.binary = line[1] == '*';
        const QByteArrayView written = line.sliced(2);
        if (written.isEmpty())
            return fail(number, QStringLiteral("no path"));
        if (escaped) {
            QString error;
            const std::optional<QByteArray> path = unescaped(written, error);
            if (!path)
                return fail(number, error);
            entry.path = *path;
        } else {
            entry.path = written.toByteArray();
        }
        if (entry.path.contains('\0'))
            return fail(number, QStringLiteral("a zero byte in the path"));
        // A path listed again with the same sum is appended, but the index keeps pointing at its
        // first entry. With a different sum, the whole parse fails.
        const auto listed = sums.m_index.constFind(entry.path);
        if (listed != sums.m_index.cend()) {
            if (sums.m_entries.at(*listed).sha256 != entry.sha256)
                return fail(
                    number, QStringLiteral("%1 listed again with another sum").arg(quoted(entry.path, 60)));
        } else {
            sums.m_index.insert(entry.path, sums.m_entries.size());
        }
        sums.m_entries.append(std::move(entry));
    }
    return { std::move(sums), {}, 0 };
}

std::optional<QByteArray> Sha256Sums::sha256(QByteArrayView path) const
{
    const auto found = m_index.constFind(path.toByteArray());
    if (found == m_index.cend())
        return std::nullopt;
    return m_entries.at(*found).sha256;
}

QByteArray Sha256Sums::text() const
{
    QByteArray out;
    for (const Entry& entry : m_entries) {
        // Only the three bytes the escaped form can express call for escaping. The marker
        // backslash then goes before the hex, where parse looks for it.
        const bool escape
            = entry.path.contains('\\') || entry.path.contains('\n') || entry.path.contains('\r');
        if (escape)
            out += '\\';
        out += entry.sha256.toHex();
        out += entry.binary ? " *" : "  ";
        if (escape) {
            for (const char c : entry.path) {
                if (c == '\\')
                    out += "\\\\";
                else if (c == '\n')
                    out += "\\n";
                else if (c == '\r')
                    out += "\\r";
                else
                    out += c;
            }
        } else {
            out += entry.path;
        }
        out += '\n';
    }
    return out;
}
