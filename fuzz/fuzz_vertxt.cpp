// The updater's reading of ver.txt's bytes (readVerTxtBytes, what readVerTxt reads) on arbitrary input,
// checked against the rule: the second line, up to its CR (an LF alone is text), is the installed version;
// a file without a second line is a read past the end.
#include "core/RunError.h"
#include "core/VersionFiles.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

std::optional<QString> secondLine(const QByteArray& bytes)
{
    qsizetype start = bytes.indexOf('\r');
    if (start < 0)
        return std::nullopt;
    ++start;
    if (start < bytes.size() && bytes.at(start) == '\n')
        ++start;
    if (start >= bytes.size())
        return std::nullopt;
    qsizetype end = bytes.indexOf('\r', start);
    if (end < 0)
        end = bytes.size();
    return QString::fromLatin1(bytes.mid(start, end - start));
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> expected = secondLine(bytes);
    try {
        if (readVerTxtBytes(bytes) != expected)
            abort();
    } catch (const RunError& error) {
        if (error.number() != 62 || expected)
            abort();
    }
    return 0;
}
