/*
 * Holds names in blocks of about a megabyte. Each name that is not ASCII has its sort key stored
 * right after it, and each name gets a Row whose head and head2 carry the key's first 12 bytes as
 * big-endian integers, so most comparisons are integer compares. Builder appends names in any
 * order and sorts the rows once. find, placeFor and insert binary-search with a probe row built
 * the same way. Merge splits a k-way merge of sorted lists into parts bounded by rows of the
 * longest list, so the parts can be filled on separate threads before merged() hands over the
 * blocks and rows.
 */
#include "core/SortedNames.h"

#include "core/Names.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <queue>
#include <utility>

namespace {

// add checks the size before it appends, so a block can grow past BlockBytes by at most one entry.
constexpr qsizetype BlockBytes = 1 << 20;

// The room a block has past its size, for the name that fills it: a name of 255 bytes and its key fit.
constexpr qsizetype LongestEntry = 2048;

bool isCapital(char c)
{
    return c >= 'A' && c <= 'Z';
}

unsigned char folded(unsigned char c)
{
    return isCapital(static_cast<char>(c)) ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Two keys' order, either read with its ASCII capitals folded.
int compareKeys(QByteArrayView a, bool foldA, QByteArrayView b, bool foldB)
{
    if (!foldA && !foldB)
        return a.compare(b);
    // Folding is done byte by byte during the comparison, so no folded copy is made. For example,
    // "Ab" against "ab" with both folded compares equal here and then on length, which gives 0.
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        const unsigned char foldedX = foldA ? folded(x) : x;
        const unsigned char foldedY = foldB ? folded(y) : y;
        if (foldedX != foldedY)
            return foldedX < foldedY ? -1 : 1;
    }
    // With an equal common part, the shorter key goes first, which matches the key order set out
    // in Names.h.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

SortedNames::Row SortedNames::rowFor(QByteArrayView name, QByteArray& block, quint16 blockNumber)
{
    Row row;
    // The block's size before the append is where the name starts; a stored key goes right after
    // the name.
    row.offset = static_cast<quint32>(block.size());
    row.block = blockNumber;
    row.nameLength = static_cast<quint16>(name.size());
    block.append(name.data(), name.size());
    QByteArrayView key = name;
    if (!isAscii(name)) {
        appendSortKey(name, block);
        row.key = Row::Key::Stored;
        key = QByteArrayView(
            block.constData() + row.offset + name.size(), block.size() - row.offset - name.size());
    } else {
        // An ASCII name is its own key: FoldedName when it has capitals, which are folded when it
        // is read, and Name when it has none.
        row.key = std::any_of(name.begin(), name.end(), isCapital) ? Row::Key::FoldedName : Row::Key::Name;
    }
    row.keyLength = static_cast<quint16>(key.size());
    // The buffer is zero-filled, so a key shorter than 12 bytes is padded with zeros. Capitals are
    // folded after the copy so that the head matches the folded key. A big-endian load makes
    // integer order equal byte order; for example, key "ab" gives head 0x6162000000000000.
    unsigned char head[HeadLength] = {};
    std::memcpy(head, key.data(), static_cast<size_t>(std::min(key.size(), HeadLength)));
    if (row.key == Row::Key::FoldedName) {
        for (unsigned char& c : head)
            c = folded(c);
    }
    row.head = qFromBigEndian<quint64>(head);
    row.head2 = qFromBigEndian<quint32>(head + 8);
    return row;
}

int SortedNames::compare(const Row& a, QByteArrayView keyA, QByteArrayView nameA, const Row& b,
    QByteArrayView keyB, QByteArrayView nameB)
{
    if (a.head != b.head)
        return a.head < b.head ? -1 : 1;
    if (a.head2 != b.head2)
        return a.head2 < b.head2 ? -1 : 1;
    // Equal heads: past them, the keys' own bytes; within them, the shorter key is the other's start.
    if (a.keyLength > HeadLength && b.keyLength > HeadLength) {
        const int order = compareKeys(keyA.sliced(HeadLength), a.key == Row::Key::FoldedName,
            keyB.sliced(HeadLength), b.key == Row::Key::FoldedName);
        if (order != 0)
            return order;
    } else if (a.keyLength != b.keyLength) {
        return a.keyLength < b.keyLength ? -1 : 1;
    }
    // Equal keys fall back to compareTies, which finally orders by bytes.
    return compareTies(nameA, nameB);
}

QByteArrayView SortedNames::nameOf(const Row& row) const
{
    return { m_blocks.at(row.block).constData() + row.offset, row.nameLength };
}

QByteArrayView SortedNames::keyOf(const Row& row) const
{
    const char* name = m_blocks.at(row.block).constData() + row.offset;
    // For Name and FoldedName, the key is the name's own bytes.
    return { row.key == Row::Key::Stored ? name + row.nameLength : name, row.keyLength };
}

bool SortedNames::before(const Row& a, const Row& b) const
{
    // This checks the 8-byte head alone before building any views, which settles most pairs.
    if (a.head != b.head)
        return a.head < b.head;
    return compare(a, keyOf(a), nameOf(a), b, keyOf(b), nameOf(b)) < 0;
}

bool SortedNames::before(const SortedNames& a, const Row& rowA, const SortedNames& b, const Row& rowB)
{
    if (rowA.head != rowB.head)
        return rowA.head < rowB.head;
    return compare(rowA, a.keyOf(rowA), a.nameOf(rowA), rowB, b.keyOf(rowB), b.nameOf(rowB)) < 0;
}

void SortedNames::Builder::reserve(qsizetype names, qsizetype bytes)
{
    m_rows.reserve(m_rows.size() + names);
    // Room for the keys as well, which most names with capitals need.
    m_block.reserve(std::min(m_block.size() + 2 * bytes, BlockBytes) + LongestEntry);
}

void SortedNames::Builder::add(QByteArrayView name)
{
    // Blocks of a bounded size, so that a growing block is never copied whole.
    if (m_block.size() >= BlockBytes) {
        // The full block is moved out whole and a fresh block is reserved with room for one more
        // entry, so appends do not reallocate until it too passes BlockBytes.
        m_full.push_back(std::exchange(m_block, {}));
        m_block.reserve(BlockBytes + LongestEntry);
    }
    // The block number is the count of full blocks, which is the index the current block takes
    // once sorted() appends it last.
    m_rows.push_back(rowFor(name, m_block, static_cast<quint16>(m_full.size())));
}

SortedNames SortedNames::Builder::sorted() &&
{
    SortedNames names;
    names.m_blocks = std::move(m_full);
    // The current block goes last, matching the number its rows were given.
    names.m_blocks.push_back(std::move(m_block));
    names.m_rows = std::move(m_rows);
    // Only the rows move during sorting; the bytes in the blocks stay in place.
    std::sort(names.m_rows.begin(), names.m_rows.end(),
        [&names](const Row& a, const Row& b) { return names.before(a, b); });
    return names;
}

QByteArray SortedNames::name(qsizetype row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return nameOf(m_rows.at(row)).toByteArray();
}

qsizetype SortedNames::lowerBound(QByteArrayView name) const
{
    // An empty name, or one too long for the quint16 nameLength, can be no listed name.
    if (name.isEmpty() || name.size() > std::numeric_limits<quint16>::max())
        return -1;
    QByteArray probeBlock;
    // The probe lives in a scratch block, so its key view is built straight from probeBlock rather
    // than through keyOf, whose block index would point into m_blocks.
    const Row probe = rowFor(name, probeBlock, 0);
    const QByteArrayView probeKey = probe.key == Row::Key::Stored
        ? QByteArrayView(probeBlock.constData() + probe.nameLength, probe.keyLength)
        : QByteArrayView(probeBlock.constData(), probe.nameLength);
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), probe, [&](const Row& row, const Row&) {
        return compare(row, keyOf(row), nameOf(row), probe, probeKey, name) < 0;
    });
    return at - m_rows.begin();
}

qsizetype SortedNames::find(QByteArrayView name) const
{
    const qsizetype at = lowerBound(name);
    // Equal keys are ordered by bytes last, so a listed name sits exactly at its lower bound.
    return at >= 0 && at < m_rows.size() && nameOf(m_rows.at(at)) == name ? at : -1;
}

qsizetype SortedNames::placeFor(QByteArrayView name) const
{
    const qsizetype at = lowerBound(name);
    return at < 0 || (at < m_rows.size() && nameOf(m_rows.at(at)) == name) ? -1 : at;
}

qsizetype SortedNames::insert(QByteArrayView name)
{
    // This returns the existing row, or -1 for an empty or overlong name, since find gives -1 for
    // those.
    if (const qsizetype row = find(name);
        row >= 0 || name.isEmpty() || name.size() > std::numeric_limits<quint16>::max())
        return row;
    // Into the last block: only that one is copied when it is shared.
    if (m_blocks.isEmpty())
        m_blocks.push_back({});
    const auto blockNumber = static_cast<quint16>(m_blocks.size() - 1);
    // The name is appended to the last block even when that block is already past BlockBytes.
    const Row row = rowFor(name, m_blocks.last(), blockNumber);
    const auto at = std::lower_bound(
        m_rows.begin(), m_rows.end(), row, [this](const Row& a, const Row& b) { return before(a, b); });
    const qsizetype place = at - m_rows.begin();
    m_rows.insert(place, row);
    return place;
}

void SortedNames::removeAt(qsizetype row)
{
    // Only the row is removed; the name's bytes stay in their block.
    if (row >= 0 && row < m_rows.size())
        m_rows.remove(row);
}

SortedNames SortedNames::merged(const SortedNames& a, const SortedNames& b)
{
    // When one list is empty, the other is returned as a copy that shares its storage.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    SortedNames both;
    // b's blocks follow a's, so b's block numbers move up by a's block count; for example, with 3
    // blocks in a, b's block 1 becomes 4.
    both.m_blocks = a.m_blocks + b.m_blocks;
    const auto shift = static_cast<quint16>(a.m_blocks.size());
    QList<Row> shifted = b.m_rows;
    for (Row& row : shifted)
        row.block = static_cast<quint16>(row.block + shift);
    both.m_rows.resize(a.m_rows.size() + shifted.size());
    std::merge(a.m_rows.begin(), a.m_rows.end(), shifted.begin(), shifted.end(), both.m_rows.begin(),
        [&both](const Row& x, const Row& y) { return both.before(x, y); });
    return both;
}

SortedNames::Merge::Merge(QList<SortedNames> lists, int parts)
    : m_lists(std::move(lists))
{
    // Empty lists are dropped, so longest is null only when no list remains.
    m_lists.removeIf([](const SortedNames& list) { return list.isEmpty(); });
    qsizetype total = 0;
    const SortedNames* longest = nullptr;
    for (const SortedNames& list : std::as_const(m_lists)) {
        m_blockShifts.push_back(static_cast<quint16>(m_blocks.size()));
        m_blocks += list.m_blocks;
        total += list.size();
        if (!longest || list.size() > longest->size())
            longest = &list;
    }
    // parts is clamped to between 1 and the longest list's size; with no lists it becomes 1.
    parts = static_cast<int>(
        std::clamp<qsizetype>(parts, 1, std::max<qsizetype>(longest ? longest->size() : 1, 1)));
    m_rows.resize(total);
    // The pointer is taken once here, so that threads filling parts never call data() on the list,
    // which could detach it.
    m_out = m_rows.data();
    // A part ends where the longest list's next part starts, in every list.
    for (int part = 0; part <= parts; ++part) {
        QList<qsizetype> starts;
        for (const SortedNames& list : std::as_const(m_lists)) {
            if (part == 0 || part == parts) {
                starts.push_back(part == 0 ? 0 : list.size());
                continue;
            }
            const Row& bound = longest->m_rows.at(longest->size() * part / parts);
            const auto at = std::lower_bound(list.m_rows.begin(), list.m_rows.end(), bound,
                [&](const Row& row, const Row& b) { return before(list, row, *longest, b); });
            starts.push_back(at - list.m_rows.begin());
        }
        // A part's first merged row is the sum of its starts, because every row before those
        // starts, in any list, comes earlier.
        qsizetype first = 0;
        for (const qsizetype start : std::as_const(starts))
            first += start;
        m_starts.push_back(std::move(starts));
        m_firstRows.push_back(first);
    }
}

bool SortedNames::Merge::fill(int part, const std::atomic<bool>* stop)
{
    Row* out = m_out + m_firstRows.at(part);
    const QList<qsizetype>& from = m_starts.at(part);
    const QList<qsizetype>& to = m_starts.at(part + 1);
    struct Cursor {
        const Row* at;
        const Row* end;
        int list;
    };
    // The lists' next rows, the first in order on top.
    const auto after = [this](const Cursor& a, const Cursor& b) {
        return before(m_lists.at(b.list), *b.at, m_lists.at(a.list), *a.at);
    };
    std::priority_queue<Cursor, std::vector<Cursor>, decltype(after)> next(after);
    for (int list = 0; list < m_lists.size(); ++list) {
        const Row* rows = m_lists.at(list).m_rows.constData();
        if (from.at(list) < to.at(list))
            next.push({ rows + from.at(list), rows + to.at(list), list });
    }
    for (qsizetype done = 0; !next.empty(); ++done) {
        // stop is checked once every 4096 rows taken, which keeps the atomic load out of most
        // steps.
        if (stop && done % 4096 == 0 && stop->load(std::memory_order_relaxed))
            return false;
        Cursor cursor = next.top();
        next.pop();
        const quint16 shift = m_blockShifts.at(cursor.list);
        // The rest of the list at once when it is the last one left.
        const Row* stop = next.empty() ? cursor.end : cursor.at + 1;
        for (; cursor.at != stop; ++cursor.at) {
            *out = *cursor.at;
            // Block numbers are moved into the merged list's numbering.
            out->block = static_cast<quint16>(out->block + shift);
            ++out;
        }
        if (cursor.at != cursor.end)
            next.push(cursor);
    }
    return true;
}

SortedNames SortedNames::Merge::merged() &&
{
    // The rows are moved out below, so the pointer into them is cleared.
    m_out = nullptr;
    SortedNames merged;
    merged.m_blocks = std::move(m_blocks);
    merged.m_rows = std::move(m_rows);
    return merged;
}
