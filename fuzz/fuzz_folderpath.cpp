// The sound browser's current folder from the folder list's path. The first byte picks the separator
// (bit 0: "\" or "/"). Its values 0xfe and 0xff ask for a path at the 16-bit limit instead, shaped by the
// second byte alone (bits 0-2: the length, 32763 to 32770; bits 3-5: which of the last three characters
// are separators), so that the few of these slow inputs stay few; otherwise the rest is the path.
#include "core/FolderPath.h"

#include <QByteArray>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qsizetype longestFolder = 32767;

// Every run of k separators keeps k - k / 2 of them: each removal drops the second of a pair and the scan
// goes on behind the one that stays. Left out of the coverage, which is the program's.
__attribute__((no_sanitize("coverage"))) QByteArray collapsed(const QByteArray& folder, char separator)
{
    QByteArray out;
    qsizetype run = 0;
    for (qsizetype i = 0; i <= folder.size(); ++i) {
        if (i < folder.size() && folder.at(i) == separator) {
            ++run;
            continue;
        }
        out += QByteArray(run - run / 2, separator);
        run = 0;
        if (i < folder.size())
            out += folder.at(i);
    }
    return out;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char separator = (data[0] & 1) ? '/' : '\\';
    QByteArray path;
    // The part of the path that can hold separators; what lies before it holds none and stays as it is.
    qsizetype tail = 0;
    if ((data[0] & 0xfe) == 0xfe) {
        const uint8_t shape = size > 1 ? data[1] : 0;
        path = QByteArray(longestFolder - 4 + (shape & 7), 'a');
        tail = 3;
        for (int k = 0; k < tail; ++k) {
            if (shape & (8 << k))
                path[path.size() - 1 - k] = separator;
        }
    } else {
        path = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
        tail = path.size();
    }

    const auto folder = currentFolderFrom(path, separator);
    if (path.size() + 1 > longestFolder) {
        const auto* error = std::get_if<PlatformError>(&folder);
        if (!error || error->number != EOVERFLOW || error->kind != QStringLiteral("Overflow"))
            abort();
        return 0;
    }
    const qsizetype head = path.size() - tail;
    const auto* built = std::get_if<QByteArray>(&folder);
    if (!built || *built != path.left(head) + collapsed(path.mid(head) + separator, separator))
        abort();
    return 0;
}
