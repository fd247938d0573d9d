// The updater's parse of SHA256SUMS on arbitrary bytes. Checked: a refusal names a line of the input, and
// every line before it parses alone; a list has one entry per line, each found by its path, and nothing
// else is found; the list's own text parses to the same list and is its own text again; a list cut at a
// line end is the same list's first entries.
#include "core/Sha256Sums.h"

#include <QByteArray>
#include <QSet>
#include <cstdint>
#include <cstdlib>

namespace {

// The offset just past the nth LF, or the whole input when it has fewer.
qsizetype afterLines(QByteArrayView text, qsizetype lines)
{
    qsizetype at = 0;
    for (qsizetype i = 0; i < lines && at < text.size(); ++i) {
        const qsizetype lf = text.indexOf('\n', at);
        at = lf < 0 ? text.size() : lf + 1;
    }
    return at;
}

qsizetype lineCount(QByteArrayView text)
{
    return text.count('\n') + (text.isEmpty() || text.endsWith('\n') ? 0 : 1);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const Sha256SumsParse parse = Sha256Sums::parse(text);
    if (parse.ok() == !parse.error.isEmpty())
        abort();
    if (!parse.ok()) {
        if (text.size() <= Sha256Sums::sizeLimit && (parse.line < 1 || parse.line > lineCount(text)))
            abort();
        if (parse.line > 1) {
            const Sha256SumsParse before = Sha256Sums::parse(text.first(afterLines(text, parse.line - 1)));
            if (!before.ok() || before.sums->entries().size() != parse.line - 1)
                abort();
        }
        return 0;
    }

    const Sha256Sums& sums = *parse.sums;
    if (sums.entries().size() != lineCount(text))
        abort();
    QSet<QByteArray> paths;
    for (const Sha256Sums::Entry& entry : sums.entries()) {
        if (entry.path.isEmpty() || entry.path.contains('\0') || entry.sha256.size() != 32)
            abort();
        // A path listed twice has one sum, so the one found is this line's.
        if (sums.sha256(entry.path) != entry.sha256)
            abort();
        paths.insert(entry.path);
    }
    for (const Sha256Sums::Entry& entry : sums.entries()) {
        for (const QByteArray& other : { entry.path + '/', entry.path.chopped(1), entry.path.toUpper() }) {
            if (!paths.contains(other) && sums.sha256(other))
                abort();
        }
    }

    const QByteArray written = sums.text();
    const Sha256SumsParse again = Sha256Sums::parse(written);
    if (!again.ok() || again.sums->entries() != sums.entries() || again.sums->text() != written)
        abort();

    const qsizetype half = sums.entries().size() / 2;
    const Sha256SumsParse cut = Sha256Sums::parse(text.first(afterLines(text, half)));
    if (!cut.ok() || cut.sums->entries() != sums.entries().first(half))
        abort();
    return 0;
}
