// The updater's parse of info.ver's bytes (parseInfoBytes, what parseInfoFile reads) against an arbitrary
// installed version. The input's first line (up to a CR, an LF right behind it skipped, as ver.txt is read)
// is the installed version, the rest the file. The numbered errors of a parse (overflow, index out of range,
// read past the end) are outcomes; anything else, and a list that breaks its own rules, is a fault.
#include "core/RunError.h"
#include "core/VersionFiles.h"

#include <QSet>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype end = input.indexOf('\r');
    if (end < 0)
        end = input.size();
    const QString installed = QString::fromLatin1(input.left(end));
    qsizetype start = end + 1;
    if (start < input.size() && input.at(start) == '\n')
        ++start;

    const QString before = QStringLiteral("before");
    QString newest = before;
    FetchList list;
    try {
        list = parseInfoBytes(input.mid(start), installed, newest);
    } catch (const RunError& error) {
        if (error.number() != 6 && error.number() != 9 && error.number() != 62)
            abort();
        return 0;
    }
    const int count = list.fetchCount.value();
    if (count < 0 || count > 20 || !list.entries[0].isEmpty())
        abort();
    QSet<QString> seen;
    for (int i = 1; i <= count; ++i) {
        if (seen.contains(list.entries[i]))
            abort();
        seen.insert(list.entries[i]);
    }
    // A path came from a line above the installed version's, and the first of those set newestVersion.
    if (count > 0 && newest == installed)
        abort();
    return 0;
}
