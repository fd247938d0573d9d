#include "core/FileListModel.h"

#include "core/FileUri.h"

#include <QMimeData>

namespace {

const QString UriListType = QStringLiteral("text/uri-list");

} // namespace

void FileListModel::setNames(const QByteArray& folder, const QList<QByteArray>& names)
{
    QList<ShownName> sorted = sortedNames(names);
    beginResetModel();
    m_folder = folder;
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

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractListModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

QStringList FileListModel::mimeTypes() const
{
    return { UriListType };
}

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QByteArray> paths;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.row() < m_names.size())
            paths.push_back(m_folder + m_names.at(index.row()).bytes);
    }
    if (paths.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(UriListType, uriList(paths));
    return data;
}
