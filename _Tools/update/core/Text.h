#pragma once

#include <QByteArrayView>
#include <QString>

// Reading numbers and showing bytes that came from outside: from a server, a file of the updater's.

// A decimal number of 1 to 18 digits, so that it fits in 64 bits; -1 for anything else.
qint64 decimalNumber(QByteArrayView text);

// At most limit bytes of hostile text for a log line, quoted, each byte outside printable ASCII (and the
// quote and backslash) as \xNN, "..." after it when there was more.
QString quoted(QByteArrayView bytes, qsizetype limit = 40);
