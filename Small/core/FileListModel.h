#pragma once

#include "core/Names.h"

#include <QAbstractListModel>

// The entries of the file list: each file's name as bytes and the text shown for it, kept in alphabetical
// order regardless of case. The whole list is replaced at each refresh, sorted in one pass.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The role that gives an entry's name as the file system's bytes.
    static constexpr int NameRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;

    // Replaces every entry with the given names of the folder's files (the folder ending in its
    // separator), in sorted order.
    void setNames(const QByteArray& folder, const QList<QByteArray>& names);

    // The name of the entry at a row; empty for -1 or any row outside the list.
    QByteArray entry(int row) const;
    const QList<ShownName>& names() const { return m_names; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A row dragged out hands its file on as a file address.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    QByteArray m_folder;
    QList<ShownName> m_names;
};
