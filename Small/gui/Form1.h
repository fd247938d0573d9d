#pragma once

#include "core/FileCommands.h"
#include "core/FileSystem.h"
#include "core/FolderReader.h"
#include "core/PlatformError.h"
#include "core/Prompts.h"
#include "core/SoundReader.h"
#include "core/SoundService.h"

#include <QWidget>

class FileListModel;
class FolderList;
class QCheckBox;
class QComboBox;
class CommandButton;
class FileListView;
class QTimer;
class SoundStrip;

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
        SoundReader& soundReader;
    };

    Form1(Services services, const QByteArray& workingFolder, QWidget* parent = nullptr);

    // Runs once before the window is first shown: the lists show the working folder, and its files as
    // they are read.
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
    // Whether a read of the folder is still to show its whole list.
    bool reading() const { return m_shownRead != m_reader->latest(); }

Q_SIGNALS:
    // The whole list of the latest read is shown.
    void listShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int selectedIndex() const;
    // The selected file in the current folder; the folder itself when nothing is selected.
    QByteArray selectedPath() const;
    // A box with the warning icon: the text, and the system's reason on the line below when there is one.
    void warn(const QString& text, const QString& reason = {});
    void reportError(const PlatformError& error);
    void endProgram(int code);
    void moveFolderList(const QByteArray& folder);
    // Reads the current folder again behind the list, which keeps its place and takes the whole list only
    // (or, `partly`, each batch, to fill an empty list); returns the read's number.
    quint64 readFolder(bool partly = false);
    void listed(const FolderReader::Batch& batch);
    // Makes a change of the list's entries that keeps the chosen entry, the focus and the first row in view
    // where they are listed after it.
    template <typename Change> void keepingThePlace(Change&& change);
    // Chooses the row and shows it; nothing for a row outside the list.
    void choose(int row);
    void folderChanged();
    void driveChanged();
    void selectionMoved();
    // The strip shows the selected sound, read anew; nothing when no row is selected.
    void showSelectedSound();
    void placeStrip();
    void followPosition();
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
    QCheckBox* m_soundsOnlyBox;
    FolderReader* m_reader;
    quint64 m_fillingRead = 0; // the read that fills the list since it was last emptied
    quint64 m_shownRead = 0; // the last read whose whole list is shown
    bool m_placing = false; // the list is putting its place back, not the user choosing
    SoundStrip* m_strip;
    QTimer* m_positionTimer; // runs while a sound plays
    QByteArray m_stripPath; // the file the strip shows
    QByteArray m_playingPath; // the file last played
};
