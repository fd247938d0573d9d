/*
 * Parses the tab-separated log that NginxServer writes with accessLogFormat into AccessRecords,
 * undoing nginx's hex escapes in the quoted fields. It also offers queries over the records: the
 * records for a target, the count of distinct connections, and the bytes sent. A malformed line or
 * number ends the test through qFatal.
 */
#include "support/AccessLog.h"

#include <QSet>

// Nine fields, in the order parseAccessLog reads them. The request line, Range and If-Range are
// quoted, since the request line holds spaces.
const QByteArray accessLogFormat
    = "$connection\\t$connection_requests\\t$scheme\\t\"$request\"\\t$status\\t"
      "$body_bytes_sent\\t\"$http_range\"\\t\"$http_if_range\"\\t$server_protocol";

namespace {

// nginx writes a missing value as "-" and escapes '"', '\' and bytes outside printable ASCII as \xHH.
QByteArray field(const QByteArray& raw, bool quoted)
{
    QByteArray text = raw;
    if (quoted) {
        if (text.size() < 2 || !text.startsWith('"') || !text.endsWith('"'))
            qFatal("access log: unquoted field %s", raw.constData());
        text = text.mid(1, text.size() - 2);
    }
    // A header whose value really was a lone '-' also reads as empty.
    if (text == "-")
        return {};
    QByteArray plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool ok = false;
        // A backslash is an escape only when x and two hex digits follow it. For example, \x22
        // becomes '"', and i moves past all four bytes; anything else is kept byte for byte.
        if (text.at(i) == '\\' && i + 3 < text.size() && text.at(i + 1) == 'x') {
            const int byte = text.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                plain.append(char(byte));
                i += 3;
                continue;
            }
        }
        plain.append(text.at(i));
    }
    return plain;
}

qint64 number(const QByteArray& raw)
{
    bool ok = false;
    const qint64 value = raw.toLongLong(&ok);
    if (!ok)
        qFatal("access log: %s is no number", raw.constData());
    return value;
}

}

QList<AccessRecord> parseAccessLog(const QByteArray& log)
{
    QList<AccessRecord> records;
    // The log's final newline leaves an empty last piece, which is skipped.
    for (const QByteArray& line : log.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 9)
            qFatal("access log: not in accessLogFormat: %s", line.constData());
        AccessRecord record;
        record.connection = number(fields.at(0));
        record.connectionRequests = number(fields.at(1));
        record.scheme = fields.at(2);
        record.request = field(fields.at(3), true);
        record.status = int(number(fields.at(4)));
        record.bodyBytesSent = number(fields.at(5));
        record.range = field(fields.at(6), true);
        record.ifRange = field(fields.at(7), true);
        record.protocol = fields.at(8);
        records.append(record);
    }
    return records;
}

// Matches the request line's second word exactly, so a query string makes a different target.
QList<AccessRecord> requestsFor(const QList<AccessRecord>& records, const QByteArray& target)
{
    QList<AccessRecord> found;
    for (const AccessRecord& record : records)
        if (record.target() == target)
            found.append(record);
    return found;
}

int connectionCount(const QList<AccessRecord>& records)
{
    QSet<qint64> connections;
    for (const AccessRecord& record : records)
        connections.insert(record.connection);
    return int(connections.size());
}

qint64 bodyBytesSent(const QList<AccessRecord>& records)
{
    qint64 sum = 0;
    for (const AccessRecord& record : records)
        sum += record.bodyBytesSent;
    return sum;
}
