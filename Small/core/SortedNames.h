#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// A folder's file names in the lists' order (Names.h), held compactly for folders of millions of files:
// the names and their sort keys, made once per name, in a few large blocks, and one small row per name that
// starts with the key's first bytes, so that most comparisons never leave the rows. Copies share the blocks
// and the rows until one of them changes.
class SortedNames {
    struct Row {
        quint64 head = 0; // the key's first 8 bytes, big-endian, zeros past its end
        quint32 head2 = 0; // its next 4
        quint32 offset = 0; // where the name begins in its block; its key follows it unless keyIsName
        quint16 block = 0;
        quint16 keyLength = 0;
        quint16 nameLength = 0;
        bool keyIsName = true;
    };

public:
    // Collects names in any order, then sorts them once.
    class Builder {
    public:
        void add(QByteArrayView name);
        qsizetype size() const { return m_rows.size(); }
        SortedNames sorted() &&;

    private:
        QList<QByteArray> m_full; // blocks filled
        QByteArray m_block; // the block names go to now
        QList<Row> m_rows;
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

private:
    static constexpr qsizetype HeadLength = 12;

    QByteArrayView nameOf(const Row& row) const;
    QByteArrayView keyOf(const Row& row) const;
    // Whether row a comes before row b.
    bool before(const Row& a, const Row& b) const;
    static Row rowFor(QByteArrayView name, QByteArray& block, quint16 blockNumber);
    static int compare(const Row& a, QByteArrayView keyA, QByteArrayView nameA, const Row& b,
        QByteArrayView keyB, QByteArrayView nameB);

    QList<QByteArray> m_blocks;
    QList<Row> m_rows;
};
