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
class CommandButton;
class FileListView;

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

    Form1(Services services, const QByteArray& workingFolder, QWidget* parent = nullptr);

    // Runs once before the window is first shown: the lists show the working folder and its files.
    void load();
    // Whether the program has been told to end (Exit or the error report); no handler runs after it.
    bool ended() const { return m_ended; }

    void refreshList();
    void play();
    void stopSound();
    void deleteSelected();
    void renameSelected();

    // The folder whose files List1 shows, as bytes, ending in exactly one separator.
    const QByteArray& currentFolder() const { return m_currentFolder; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int selectedIndex() const;
    // The selected file in the current folder; the folder itself when nothing is selected.
    QByteArray selectedPath() const;
    // A box with the warning icon: the text, and the system's reason on the line below when there is one.
    void warn(const QString& text, const QString& reason = {});
    void reportError(const PlatformError& error);
    void endProgram(int code);
    void moveFolderList(const QByteArray& folder);
    void folderChanged();
    void driveChanged();
    void selectionMoved();
    // Runs a handler unless the program has ended; any failure it raises ends the program with the error
    // report.
    template <typename Handler> void guarded(Handler&& handler);

    Services m_services;
    QByteArray m_workingFolder;
    QByteArray m_currentFolder;
    bool m_ended = false;

    FolderList* m_folderList;
    QComboBox* m_driveList;
    FileListView* m_fileList;
    FileListModel* m_files;
    CommandButton* m_playButton;
    CommandButton* m_stopButton;
    CommandButton* m_renameButton;
    CommandButton* m_deleteButton;
    CommandButton* m_refreshButton;
    CommandButton* m_exitButton;
    QCheckBox* m_stopFirstBox;
    QCheckBox* m_playOnSelectBox;
};
