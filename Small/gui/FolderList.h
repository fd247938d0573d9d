#pragma once

#include "core/FileSystem.h"

#include <QListWidget>
#include <optional>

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
    // Shows the folder and its subfolders, emitting changed() when the path differs from the one shown.
    // When the folder cannot be read, nothing changes and the failure is returned.
    std::optional<PlatformError> setPath(const QByteArray& path);
    // The folder an entry stands for; empty for a row outside the list.
    QByteArray folderAt(int row) const;

Q_SIGNALS:
    void changed();
    void openRequested(const QByteArray& folder);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    const FileSystem& m_fileSystem;
    QByteArray m_path;
};
