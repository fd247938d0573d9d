#pragma once

#include "core/SortedNames.h"

#include <QAbstractListModel>

// The entries of the file list: the names of one folder's files, kept in alphabetical order regardless of
// case, each shown as its decoded text. The whole list is replaced at each read of the folder; a single
// name is taken out or put in its place when a delete or a rename has shown its outcome.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The role that gives an entry's name as the file system's bytes.
    static constexpr int NameRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;

    // Replaces every entry with the names of the folder's files (the folder ending in its separator).
    void setNames(const QByteArray& folder, const SortedNames& names);
    void setNames(const QByteArray& folder, const QList<QByteArray>& names);
    // Takes one entry out.
    void removeEntry(int row);
    // Puts the name in its place and returns its row.
    int insertEntry(const QByteArray& name);

    // The name of the entry at a row; empty for -1 or any row outside the list.
    QByteArray entry(int row) const;
    // The row of the entry with the name; -1 when there is none.
    int rowOf(const QByteArray& name) const;
    const QByteArray& folder() const { return m_folder; }

    // Without the base's checks through the other virtual calls: the view asks for an index per row at
    // each layout, a million times in a big folder.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A row dragged out hands its file on as a file address.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    QByteArray m_folder;
    SortedNames m_names;
};
