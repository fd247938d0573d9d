#pragma once

#include "core/FileSystem.h"

#include <QListWidget>

// A folder list: the path down to the current folder, one entry per folder from the root, then that
// folder's subfolders, each indented one step further. Each entry shows its name decoded and stands for
// its folder's bytes. Opening an entry (double-click or Enter) asks for that folder; the owner moves the
// list there with setPath.
class FolderList : public QListWidget {
    Q_OBJECT
public:
    explicit FolderList(const FileSystem& fileSystem, QWidget* parent = nullptr);

    // The current folder as bytes: the root with its separator, any other folder without one.
    const QByteArray& path() const { return m_path; }
    // Shows the path down to the folder, emitting changed() when it differs from the one shown; its
    // subfolders follow with setSubfolders once the folder is read.
    void setPath(const QByteArray& path);
    // Shows the subfolders (plain names, any order) below the path.
    void setSubfolders(const QList<QByteArray>& names);
    // The folder an entry stands for; empty for a row outside the list.
    QByteArray folderAt(int row) const;

Q_SIGNALS:
    void changed();
    void openRequested(const QByteArray& folder);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QListWidgetItem* addEntry(const QIcon& icon, const QString& text, const QByteArray& target, int level);

    const FileSystem& m_fileSystem;
    QByteArray m_path;
    int m_level = 0; // the current folder's
    int m_pathEntries = 0; // the entries of the path down to it
};
