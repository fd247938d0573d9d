/*
 * Keeps one folder's file names as a flat list model, sorted regardless of case before they
 * replace the old list. setNames sorts first and then swaps the names in between a model reset,
 * and clear empties the list the same way. entry, rowCount and data read rows with bounds checks,
 * so a row outside the list gives an empty value.
 */
#include "FileListModel.h"

#include <algorithm>
#include <numeric>
#include <vector>

void sortNamesIgnoringCase(QStringList& names)
{
    // Folding each name once keeps the sort of a large folder fast.
    std::vector<QString> keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys.push_back(name.toCaseFolded());
    std::vector<qsizetype> order(names.size());
    std::iota(order.begin(), order.end(), qsizetype { 0 });
    // Names that fold to the same key, such as "a.wav" and "A.wav", are ordered by a
    // case-sensitive compare of the originals, so the order is the same on every run even though
    // std::sort is not stable.
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (const int c = QString::compare(keys[a], keys[b], Qt::CaseSensitive))
            return c < 0;
        return QString::compare(names[a], names[b], Qt::CaseSensitive) < 0;
    });
    QStringList sorted;
    sorted.reserve(names.size());
    // Moving out of names leaves empty strings behind, which is harmless because names is replaced
    // as a whole on the next line.
    for (qsizetype i : order)
        sorted.push_back(std::move(names[i]));
    names = std::move(sorted);
}

void FileListModel::setNames(QStringList names)
{
    // Sorting happens before beginResetModel, so an attached view never sees the names unsorted.
    sortNamesIgnoringCase(names);
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

void FileListModel::clear()
{
    beginResetModel();
    m_names.clear();
    endResetModel();
}

QString FileListModel::entry(int row) const
{
    // The -1 that stands for "no selection" lands here and gives an empty name.
    if (row < 0 || row >= m_names.size())
        return {};
    return m_names.at(row);
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_names.size())
        return {};
    return m_names.at(index.row());
}
