// The updater's rules for patches on arbitrary bytes: the judgement of a patch's head and the lookup of a
// patch in a signed list. Checked: a head taken states a size within the limit, below the patch's own size
// and the free disk, and is taken again with more bytes after it; a head refused for more bytes is taken
// or refused for good once complete; a patch name made for any path and digest is a patch name and is
// found in a list that holds it, and in no list without it.
#include "core/Patches.h"
#include "core/Sha256Sums.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (input.size() < 2)
        return 0;
    const qint64 patchSize = qint64(quint8(input[0])) << 12;
    const qint64 freeBytes = qint64(quint8(input[1])) << 16;
    const QByteArrayView rest = input.sliced(2);

    const Patches::HeadCheck check = Patches::checkHead(rest, patchSize, freeBytes);
    if (check.ok() == !check.refusal.isEmpty() || (check.ok() && check.needMore))
        abort();
    if (check.ok()) {
        const qint64 made = check.head->contentSize;
        if (made < 0 || made > Patches::sizeLimit || made <= patchSize || made > freeBytes
            || !check.head->checksum)
            abort();
        const Patches::HeadCheck longer
            = Patches::checkHead(rest.toByteArray() + "tail", patchSize, freeBytes);
        if (!longer.ok() || longer.head->contentSize != made)
            abort();
    }
    if (check.needMore && rest.size() >= Patches::headSize)
        abort();

    // The rest as a path and a digest: its name, and lists with and without it.
    const qsizetype split = std::min<qsizetype>(rest.size(), 32);
    const QByteArray digest = rest.first(split).toByteArray().leftJustified(32, '\0');
    QByteArray path = rest.sliced(split).toByteArray();
    path.replace('\n', '_').replace('\r', '_').replace('\\', '_').replace('\0', '_');
    if (path.isEmpty())
        return 0;
    const QByteArray name = Patches::nameFor(path, digest);
    if (!Patches::isPatchName(name) && !path.endsWith('/'))
        abort();
    const QByteArray sum = QByteArray(64, 'a');
    const Sha256SumsParse with = Sha256Sums::parse(sum + "  " + name + '\n' + sum + "  " + path + '\n');
    if (with.ok()) {
        if (Patches::listedPatch(*with.sums, path, digest) != QByteArray::fromHex(sum))
            abort();
        if (!path.endsWith('/') && Patches::listedFrom(*with.sums, path) != QList<QByteArray> { digest })
            abort();
    }
    const Sha256SumsParse without = Sha256Sums::parse(sum + "  " + path + '\n');
    if (without.ok()
        && (Patches::listedPatch(*without.sums, path, digest)
            || !Patches::listedFrom(*without.sums, path).isEmpty()))
        abort();
    return 0;
}
