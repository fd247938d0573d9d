/*
 * Reads untrusted decimal text as a number and turns untrusted bytes into a short, escaped, quoted
 * string for log lines.
 */
#include "core/Text.h"

#include <algorithm>

qint64 decimalNumber(QByteArrayView text)
{
    // Eighteen nines is below 2^63, so the running value * 10 + digit below can never overflow.
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

QString quoted(QByteArrayView bytes, qsizetype limit)
{
    QString text = QStringLiteral("\"");
    // The std::min keeps first() in range when the text is shorter than limit.
    for (const char c : bytes.first(std::min(bytes.size(), limit))) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\')
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    text += QLatin1Char('"');
    // Text exactly limit bytes long gets no "..." mark.
    if (bytes.size() > limit)
        text += QStringLiteral("...");
    return text;
}
