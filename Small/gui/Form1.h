#pragma once

#include "core/FileCommands.h"
#include "core/FileSystem.h"
#include "core/PlatformError.h"
#include "core/Prompts.h"
#include "core/SoundService.h"

#include <QWidget>

class FileListModel;
class FolderList;
class QCheckBox;
class QComboBox;
class QListView;
class QPushButton;

// The sound browser's window: a drive list and a folder list choose the folder, List1 shows its files,
// and the buttons and List1's keys play, stop, rename and delete the selected one.
class Form1 : public QWidget {
    Q_OBJECT
public:
    struct Services {
        const FileSystem& fileSystem;
        FileCommands& fileCommands;
        SoundService& sound;
        Prompts& prompts;
    };

    Form1(Services services, const QString& workingFolder, QWidget* parent = nullptr);

    // Runs once before the window is first shown: the lists show the working folder and its files.
    void load();
    // Whether the program has been told to end (Exit or the error report); no handler runs after it.
    bool ended() const { return m_ended; }

    void refreshList();
    void play();
    void stopSound();
    void deleteSelected();
    void renameSelected();

    // The folder whose files List1 shows, ending in exactly one separator.
    const QString& currentFolder() const { return m_currentFolder; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int selectedIndex() const;
    // The selected file in the current folder; the folder itself when nothing is selected.
    QString selectedPath() const;
    void warn(const QString& text);
    void reportError(const PlatformError& error);
    void endProgram(int code);
    void moveFolderList(const QString& folder);
    void folderChanged();
    void driveChanged();
    // Runs a handler unless the program has ended; any failure it raises ends the program with the error
    // report.
    template <typename Handler> void guarded(Handler&& handler);

    Services m_services;
    QString m_workingFolder;
    QString m_currentFolder;
    bool m_ended = false;

    FolderList* m_folderList;
    QComboBox* m_driveList;
    QListView* m_fileList;
    FileListModel* m_files;
    QPushButton* m_playButton;
    QPushButton* m_stopButton;
    QPushButton* m_renameButton;
    QPushButton* m_deleteButton;
    QPushButton* m_refreshButton;
    QPushButton* m_exitButton;
    QCheckBox* m_stopFirstBox;
};
