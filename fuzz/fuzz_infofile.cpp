// The updater's parse of info.ver's bytes (parseInfoBytes, what parseInfoFile reads) against an arbitrary
// installed version. The input's first line (up to a CR, an LF right behind it skipped, as ver.txt is read)
// is the installed version, the rest the file. A refusal and the read past the end of an empty file are
// outcomes; any other error, and a list that breaks its own rules, is a fault.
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
    const QByteArray file = input.mid(start);
    FetchList list;
    try {
        list = parseInfoBytes(file, installed, newest);
    } catch (const RunError& error) {
        if (error.number() != 62 || !(file.isEmpty() || file == "\xEF\xBB\xBF"))
            abort();
        return 0;
    }
    if (!list.refusal.isEmpty()) {
        // Nothing of a refused file is fetched, and the run learns no version from it.
        if (!list.entries.isEmpty() || newest != before)
            abort();
        return 0;
    }
    if (list.entries.size() > fetchListLimit)
        abort();
    // Each target once; no path is empty or holds a line end.
    QSet<QString> seen;
    for (const QString& entry : std::as_const(list.entries)) {
        if (entry.isEmpty() || entry.contains(QLatin1Char('\n')) || entry.contains(QLatin1Char('\r')))
            abort();
        const QString key = targetKey(entry);
        if (seen.contains(key))
            abort();
        seen.insert(key);
    }
    // A path came from a line above the installed version's, and the first of those set newestVersion.
    if (!list.entries.isEmpty() && newest == installed)
        abort();
    return 0;
}
