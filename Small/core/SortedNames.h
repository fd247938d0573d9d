#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <atomic>

// A folder's file names in the lists' order (Names.h), held compactly for folders of millions of files:
// the names, and the sort keys of those that are not plain ASCII, made once per name, in a few large
// blocks, and one small row per name that starts with the key's first bytes, so that most comparisons never
// leave the rows. Copies share the blocks and the rows until one of them changes.
class SortedNames {
    struct Row {
        // Left unset, so that a list of a million rows is made without writing it twice: rowFor() sets all.
        Row() { }
        quint64 head; // the key's first 8 bytes, big-endian, zeros past its end
        quint32 head2; // its next 4
        quint32 offset; // where the name begins in its block; a stored key follows it
        quint16 block;
        quint16 keyLength;
        quint16 nameLength;
        // Plain ASCII is its own key, read with its capitals folded; only other names store one.
        enum class Key : quint8 { Name, FoldedName, Stored } key;
    };

public:
    // Collects names in any order, then sorts them once.
    class Builder {
    public:
        // Room for this many names of this many bytes in all, so that nothing is copied as they come.
        void reserve(qsizetype names, qsizetype bytes);
        void add(QByteArrayView name);
        qsizetype size() const { return m_rows.size(); }
        SortedNames sorted() &&;

    private:
        QList<QByteArray> m_full; // blocks filled
        QByteArray m_block; // the block names go to now
        QList<Row> m_rows;
        Row* m_out = nullptr; // the rows' data, taken once so that parts can be filled at once
    };

    qsizetype size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    // The name at a row, as bytes; empty outside the list.
    QByteArray name(qsizetype row) const;
    // The row of the name; -1 when it is not listed.
    qsizetype find(QByteArrayView name) const;
    // The row the name would take; -1 when it is listed already or can be no file's name.
    qsizetype placeFor(QByteArrayView name) const;
    // Adds the name in its place and returns its row; a name already listed is not added again.
    qsizetype insert(QByteArrayView name);
    void removeAt(qsizetype row);

    // Both lists' names in one list, in order.
    static SortedNames merged(const SortedNames& a, const SortedNames& b);

    // Any number of lists' names in one list, in order, made in parts that can be made at once on
    // threads of their own: each part holds the names between two of the longest list's, from every list.
    class Merge {
    public:
        Merge(QList<SortedNames> lists, int parts);
        int parts() const { return static_cast<int>(m_starts.size()) - 1; }
        // Fills one part of the list; parts apart may be filled at once. Gives up, returning false, once
        // `stop` is set.
        bool fill(int part, const std::atomic<bool>* stop = nullptr);
        // Once every part is filled.
        SortedNames merged() &&;

    private:
        QList<SortedNames> m_lists;
        QList<quint16> m_blockShifts; // each list's first block in the merged list
        QList<QList<qsizetype>> m_starts; // for each part and its end, where it starts in each list
        QList<qsizetype> m_firstRows; // for each part, its first row in the merged list
        QList<QByteArray> m_blocks; // the merged list's
        QList<Row> m_rows;
        Row* m_out = nullptr; // the rows' data, taken once so that parts can be filled at once
    };

private:
    static constexpr qsizetype HeadLength = 12;

    // The row the name would take, listed or not; -1 when it can be no file's name.
    qsizetype lowerBound(QByteArrayView name) const;
    QByteArrayView nameOf(const Row& row) const;
    QByteArrayView keyOf(const Row& row) const;
    // Whether row a comes before row b.
    bool before(const Row& a, const Row& b) const;
    static Row rowFor(QByteArrayView name, QByteArray& block, quint16 blockNumber);
    static int compare(const Row& a, QByteArrayView keyA, QByteArrayView nameA, const Row& b,
        QByteArrayView keyB, QByteArrayView nameB);
    // Whether a row of list a comes before a row of list b.
    static bool before(const SortedNames& a, const Row& rowA, const SortedNames& b, const Row& rowB);

    QList<QByteArray> m_blocks;
    QList<Row> m_rows;
};
