#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// A file's or a folder's name as the file system gives it: the bytes, which every command uses unchanged,
// and the text the lists show for them.
struct ShownName {
    QByteArray bytes;
    // The text for a name that is not plain ASCII; null for plain ASCII, whose text is its bytes and is
    // made only when it is shown.
    QString decoded;

    QString shown() const { return decoded.isNull() ? QString::fromLatin1(bytes) : decoded; }
};

// The text shown for a name: its UTF-8 decoded, and each run of bytes that are not UTF-8 shown as U+FFFD
// followed by those bytes written as \xNN, so that such a name is never mistaken for a valid one.
QString displayName(const QByteArray& bytes);
// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isUtf8(const QByteArray& bytes);

// The names with their texts, alphabetical regardless of case. Texts equal but for case keep a fixed
// order by their code; names whose texts are equal (only possible when some are not UTF-8) keep a fixed
// order by their bytes, whatever the order they came in.
QList<ShownName> sortedNames(const QList<QByteArray>& names);

// The key that puts names in the lists' order: the shown text folded for case, as bytes whose plain order
// (a key before the longer keys it starts) is the order of the folded text's UTF-16 units. Appends the key
// of a name to `out` and returns true, or returns false when the name is its own key (plain ASCII without
// capitals), appending nothing.
bool appendSortKey(QByteArrayView name, QByteArray& out);
QByteArray sortKey(const QByteArray& name);
// The order of two names of equal keys: by their shown texts' units, then by their bytes.
int compareTies(QByteArrayView a, QByteArrayView b);
