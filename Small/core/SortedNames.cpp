#include "core/SortedNames.h"

#include "core/Names.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr qsizetype BlockBytes = 1 << 20;

quint64 bigEndian(QByteArrayView bytes, qsizetype from, qsizetype count)
{
    quint64 value = 0;
    for (qsizetype i = from; i < from + count; ++i)
        value = (value << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
    return value;
}

} // namespace

SortedNames::Row SortedNames::rowFor(QByteArrayView name, QByteArray& block, quint16 blockNumber)
{
    Row row;
    row.offset = static_cast<quint32>(block.size());
    row.block = blockNumber;
    row.nameLength = static_cast<quint16>(name.size());
    block.append(name.data(), name.size());
    row.keyIsName = !appendSortKey(name, block);
    const QByteArrayView key = row.keyIsName ? QByteArrayView(block.constData() + row.offset, name.size())
                                             : QByteArrayView(block.constData() + row.offset + name.size(),
                                                 block.size() - row.offset - name.size());
    row.keyLength = static_cast<quint16>(key.size());
    row.head = bigEndian(key, 0, 8);
    row.head2 = static_cast<quint32>(bigEndian(key, 8, 4));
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
        const int order = keyA.sliced(HeadLength).compare(keyB.sliced(HeadLength));
        if (order != 0)
            return order;
    } else if (a.keyLength != b.keyLength) {
        return a.keyLength < b.keyLength ? -1 : 1;
    }
    return compareTies(nameA, nameB);
}

QByteArrayView SortedNames::nameOf(const Row& row) const
{
    return { m_blocks.at(row.block).constData() + row.offset, row.nameLength };
}

QByteArrayView SortedNames::keyOf(const Row& row) const
{
    const char* name = m_blocks.at(row.block).constData() + row.offset;
    return { row.keyIsName ? name : name + row.nameLength, row.keyLength };
}

bool SortedNames::before(const Row& a, const Row& b) const
{
    if (a.head != b.head)
        return a.head < b.head;
    return compare(a, keyOf(a), nameOf(a), b, keyOf(b), nameOf(b)) < 0;
}

void SortedNames::Builder::add(QByteArrayView name)
{
    // Blocks of a bounded size, so that a growing block is never copied whole.
    if (m_block.size() >= BlockBytes)
        m_full.push_back(std::exchange(m_block, {}));
    m_rows.push_back(rowFor(name, m_block, static_cast<quint16>(m_full.size())));
}

SortedNames SortedNames::Builder::sorted() &&
{
    SortedNames names;
    names.m_blocks = std::move(m_full);
    names.m_blocks.push_back(std::move(m_block));
    names.m_rows = std::move(m_rows);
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

qsizetype SortedNames::find(QByteArrayView name) const
{
    if (name.isEmpty() || name.size() > std::numeric_limits<quint16>::max())
        return -1;
    QByteArray probeBlock;
    const Row probe = rowFor(name, probeBlock, 0);
    const QByteArrayView probeKey = probe.keyIsName
        ? QByteArrayView(probeBlock.constData(), probe.nameLength)
        : QByteArrayView(probeBlock.constData() + probe.nameLength, probe.keyLength);
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), probe, [&](const Row& row, const Row&) {
        return compare(row, keyOf(row), nameOf(row), probe, probeKey, name) < 0;
    });
    if (at == m_rows.end() || nameOf(*at) != name)
        return -1;
    return at - m_rows.begin();
}

qsizetype SortedNames::placeFor(QByteArrayView name) const
{
    if (find(name) >= 0 || name.isEmpty() || name.size() > std::numeric_limits<quint16>::max())
        return -1;
    QByteArray probeBlock;
    const Row probe = rowFor(name, probeBlock, 0);
    const QByteArrayView probeKey = probe.keyIsName
        ? QByteArrayView(probeBlock.constData(), probe.nameLength)
        : QByteArrayView(probeBlock.constData() + probe.nameLength, probe.keyLength);
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), probe, [&](const Row& row, const Row&) {
        return compare(row, keyOf(row), nameOf(row), probe, probeKey, name) < 0;
    });
    return at - m_rows.begin();
}

qsizetype SortedNames::insert(QByteArrayView name)
{
    if (const qsizetype row = find(name);
        row >= 0 || name.isEmpty() || name.size() > std::numeric_limits<quint16>::max())
        return row;
    // Into the last block: only that one is copied when it is shared.
    if (m_blocks.isEmpty())
        m_blocks.push_back({});
    const auto blockNumber = static_cast<quint16>(m_blocks.size() - 1);
    const Row row = rowFor(name, m_blocks.last(), blockNumber);
    const auto at = std::lower_bound(
        m_rows.begin(), m_rows.end(), row, [this](const Row& a, const Row& b) { return before(a, b); });
    const qsizetype place = at - m_rows.begin();
    m_rows.insert(place, row);
    return place;
}

void SortedNames::removeAt(qsizetype row)
{
    if (row >= 0 && row < m_rows.size())
        m_rows.remove(row);
}

SortedNames SortedNames::merged(const SortedNames& a, const SortedNames& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    SortedNames both;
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
