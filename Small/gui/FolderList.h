#pragma once

#include "core/FileSystem.h"

#include <QListWidget>
#include <optional>

// A folder list: the path down to the current folder, one entry per folder from the root, then that
// folder's subfolders, each indented one step further. Opening an entry (double-click or Enter) asks for
// that folder; the owner moves the list there with setPath.
class FolderList : public QListWidget {
    Q_OBJECT
public:
    explicit FolderList(const FileSystem& fileSystem, QWidget* parent = nullptr);

    // The current folder: the root with its separator, any other folder without one.
    QString path() const { return m_path; }
    // Shows the folder and its subfolders, emitting changed() when the path differs from the one shown.
    // When the folder cannot be read, nothing changes and the failure is returned.
    std::optional<PlatformError> setPath(const QString& path);
    // The folder an entry stands for; empty for a row outside the list.
    QString folderAt(int row) const;

Q_SIGNALS:
    void changed();
    void openRequested(const QString& folder);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    const FileSystem& m_fileSystem;
    QString m_path;
};
