/*
 * Model of one folder's files over SortedNames, with the folder path kept so that a dragged row
 * can be turned into a file address. setNames replaces everything inside a model reset.
 * removeEntry and insertEntry change a single row with the matching row signals, so views keep
 * their state. data gives the decoded text for display and the raw bytes under NameRole. mimeData
 * joins the folder and each name into a text/uri-list.
 */
#include "core/FileListModel.h"

#include "core/FileUri.h"
#include "core/Names.h"

#include <QMimeData>

namespace {

const QString UriListType = QStringLiteral("text/uri-list");

} // namespace

void FileListModel::setNames(const QByteArray& folder, const SortedNames& names)
{
    beginResetModel();
    m_folder = folder;
    // The sorted names are copied as they are; nothing here sorts them again.
    m_names = names;
    endResetModel();
}

void FileListModel::setNames(const QByteArray& folder, const QList<QByteArray>& names)
{
    SortedNames::Builder building;
    for (const QByteArray& name : names)
        building.add(name);
    // The builder collects the names in any order and sorts them once in sorted().
    setNames(folder, std::move(building).sorted());
}

void FileListModel::removeEntry(int row)
{
    // A row outside the list is ignored, so a stale row number removes nothing.
    if (row < 0 || row >= m_names.size())
        return;
    beginRemoveRows({}, row, row);
    m_names.removeAt(row);
    endRemoveRows();
}

int FileListModel::insertEntry(const QByteArray& name)
{
    // A name that is already listed is not added twice; the row it already has is returned.
    if (const int row = rowOf(name); row >= 0)
        return row;
    // In place: a copy of a million rows costs more than the whole change.
    const auto row = static_cast<int>(m_names.placeFor(name));
    // A negative place from placeFor is returned unchanged, and the model is not touched.
    if (row < 0)
        return row;
    // The begin and end calls around the insert let the view shift the rows below the new one
    // instead of resetting the whole list.
    beginInsertRows({}, row, row);
    m_names.insert(name);
    endInsertRows();
    return row;
}

QByteArray FileListModel::entry(int row) const
{
    return m_names.name(row);
}

int FileListModel::rowOf(const QByteArray& name) const
{
    return static_cast<int>(m_names.find(name));
}

QModelIndex FileListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || row >= m_names.size() || column != 0 || parent.isValid())
        return {};
    return createIndex(row, column);
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    // An index from a view that is out of date and points past the end gives no data.
    if (!index.isValid() || index.row() >= m_names.size())
        return {};
    if (role == Qt::DisplayRole)
        return displayName(m_names.name(index.row()));
    if (role == NameRole)
        return m_names.name(index.row());
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // Only real rows can be dragged; an invalid index keeps the base class's flags.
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
            paths.push_back(m_folder + m_names.name(index.row()));
    }
    // When no index names a row there is nothing to hand on, so the result is null and not an
    // empty payload.
    if (paths.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(UriListType, uriList(paths));
    return data;
}
