#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The entries of the file list, kept in alphabetical order regardless of case. The whole list is
// replaced at each refresh, sorted in one pass.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces every entry with the given names, in sorted order.
    void setNames(QStringList names);

    // The entry at a row; empty for -1 or any row outside the list.
    QString entry(int row) const;
    const QStringList& names() const { return m_names; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QStringList m_names;
};

// Sorts names alphabetically regardless of case; names equal but for case keep a fixed order.
void sortNamesIgnoringCase(QStringList& names);
