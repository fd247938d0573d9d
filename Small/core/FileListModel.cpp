#include "core/FileListModel.h"

void FileListModel::setNames(const QList<QByteArray>& names)
{
    QList<ShownName> sorted = sortedNames(names);
    beginResetModel();
    m_names = std::move(sorted);
    endResetModel();
}

QByteArray FileListModel::entry(int row) const
{
    if (row < 0 || row >= m_names.size())
        return {};
    return m_names.at(row).bytes;
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_names.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_names.at(index.row()).shown();
    if (role == NameRole)
        return m_names.at(index.row()).bytes;
    return {};
}
