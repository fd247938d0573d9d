/*
 * Builds the browser window at fixed twip positions and runs every handler through guarded, so
 * that any failure ends the program with a report and no handler runs after that. Choosing a drive
 * or opening a folder moves the folder list, and its changed() leads to refreshList. refreshList
 * empties List1 and starts a FolderReader read, whose batches arrive in listed. Deletes and
 * renames change the model at once and then read the folder again, and keepingThePlace puts back
 * the chosen row, the focus and the top row by name. Meanwhile the selected file goes to the strip
 * through SoundReader, and a timer follows the playing place.
 */
#include "gui/Form1.h"

#include "core/FileListModel.h"
#include "core/FolderPath.h"
#include "core/FolderReader.h"
#include "core/Names.h"
#include "core/SoundName.h"
#include "gui/CommandButton.h"
#include "gui/FileListView.h"
#include "gui/FolderList.h"
#include "gui/SoundStrip.h"
#include "gui/WrappingCheckBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

namespace {

const QString Title = QStringLiteral("Tympanel");
constexpr char Separator = '/';

// Positions and sizes are given in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    // Integer division truncates, so 120 twips give 8 pixels, 3255 give 217 and 765 give 51; a
    // value below 15 gives 0.
    return { left / 15, top / 15, width / 15, height / 15 };
}

CommandButton* makeButton(const QString& name, const QString& caption, const QRect& geometry, QWidget* parent)
{
    auto* button = new CommandButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

} // namespace

Form1::Form1(Services services, const QByteArray& workingFolder, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_workingFolder(workingFolder)
{
    setWindowTitle(Title);
    setWindowIcon(QIcon(QStringLiteral(":/images/tympanel_icon.png")));
    // This is the same size in twips as placeStrip's PartWidth and PartHeight, 377 by 386 pixels,
    // which placeStrip treats as the part the controls fill.
    resize(5655 / 15, 5790 / 15);
    // The layout is measured for a small dialog font.
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);

    m_folderList = new FolderList(m_services.fileSystem, this);
    m_folderList->setObjectName(QStringLiteral("Dir1"));
    m_folderList->setGeometry(twips(120, 120, 3255, 765));

    m_driveList = new QComboBox(this);
    m_driveList->setObjectName(QStringLiteral("Drive1"));
    m_driveList->setGeometry(twips(3600, 120, 1935, 315));

    m_files = new FileListModel(this);
    m_fileList = new FileListView(this);
    m_fileList->setObjectName(QStringLiteral("List1"));
    m_fileList->setGeometry(twips(120, 1080, 3375, 4545));
    m_fileList->setModel(m_files);
    m_fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileList->setUniformItemSizes(true);
    m_fileList->setDragEnabled(true);
    m_fileList->setDragDropMode(QAbstractItemView::DragOnly);
    m_fileList->setDefaultDropAction(Qt::CopyAction);
    // The filter sees List1's key presses before the list does, for Delete, Space, Escape and
    // Enter; the viewport gets its own filter further down, for tooltips.
    m_fileList->installEventFilter(this);

    m_playButton
        = makeButton(QStringLiteral("btnPlay"), QStringLiteral("&Play"), twips(3720, 1080, 1695, 495), this);
    m_stopButton
        = makeButton(QStringLiteral("btnStop"), QStringLiteral("&Stop"), twips(3720, 1560, 1695, 495), this);
    m_renameButton = makeButton(
        QStringLiteral("btnRename"), QStringLiteral("&Rename"), twips(3720, 2040, 1695, 495), this);
    m_deleteButton = makeButton(
        QStringLiteral("btnDelete"), QStringLiteral("&Delete"), twips(3720, 2760, 1695, 495), this);
    m_refreshButton = makeButton(
        QStringLiteral("btnRefresh"), QStringLiteral("R&efresh"), twips(3720, 3240, 1695, 495), this);
    m_exitButton
        = makeButton(QStringLiteral("btnExit"), QStringLiteral("E&xit"), twips(3720, 3720, 1695, 495), this);

    // When this box is checked, delete and rename stop the playing sound and the strip's read
    // before they touch the file.
    m_stopFirstBox = new WrappingCheckBox(QStringLiteral("Delete Sounds in progress"), this);
    m_stopFirstBox->setObjectName(QStringLiteral("chkDelete"));
    m_stopFirstBox->setGeometry(twips(3720, 4320, 1455, 375));
    QFont caption = font();
    caption.setPointSizeF(7);
    m_stopFirstBox->setFont(caption);

    m_playOnSelectBox = new QCheckBox(QStringLiteral("Play on select"), this);
    m_playOnSelectBox->setObjectName(QStringLiteral("chkPlayOnSelect"));
    m_playOnSelectBox->setGeometry(twips(3720, 4740, 1695, 255));
    m_playOnSelectBox->setFont(caption);

    m_soundsOnlyBox = new QCheckBox(QStringLiteral("Sounds only"), this);
    m_soundsOnlyBox->setObjectName(QStringLiteral("chkSoundsOnly"));
    m_soundsOnlyBox->setGeometry(twips(3720, 5040, 1695, 255));
    m_soundsOnlyBox->setFont(caption);

    m_reader = new FolderReader(m_services.fileSystem, this);
    m_strip = new SoundStrip(this);
    m_strip->setObjectName(QStringLiteral("Sound"));
    m_strip->setFont(caption);
    // The strip is placed now for the starting size, and resizeEvent places it again on each
    // resize.
    placeStrip();
    m_fileList->viewport()->installEventFilter(this);
    m_positionTimer = new QTimer(this);
    m_positionTimer->setInterval(40);
    connect(m_positionTimer, &QTimer::timeout, this, [this] { followPosition(); });
    // The reader's results go straight to the strip, and a failed read leaves only the note in it.
    connect(&m_services.soundReader, &SoundReader::factsRead, m_strip, &SoundStrip::setFacts);
    connect(&m_services.soundReader, &SoundReader::peaksRead, m_strip, &SoundStrip::addPeaks);
    connect(&m_services.soundReader, &SoundReader::failed, m_strip,
        [this] { m_strip->setNote(QStringLiteral("Not a sound that plays")); });

    const QList<QWidget*> tabOrder { m_fileList, m_deleteButton, m_playButton, m_stopButton, m_refreshButton,
        m_exitButton, m_folderList, m_driveList, m_renameButton, m_stopFirstBox, m_playOnSelectBox,
        m_soundsOnlyBox };
    // Each pair links one widget to the next, so Tab moves through them in the listed order,
    // starting from List1, which also takes the focus first.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    m_fileList->setFocus();

    // Each connection goes through guarded, so signals that still arrive after the end do nothing,
    // and an exception that one of them raises ends the program with a report.
    connect(m_folderList, &FolderList::changed, this, [this] { guarded([this] { folderChanged(); }); });
    connect(m_folderList, &FolderList::openRequested, this,
        [this](const QByteArray& folder) { guarded([this, folder] { moveFolderList(folder); }); });
    connect(
        m_driveList, &QComboBox::currentIndexChanged, this, [this] { guarded([this] { driveChanged(); }); });
    connect(m_fileList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { guarded([this] { selectionMoved(); }); });
    connect(m_fileList, &FileListView::doubleClickedAnywhere, this, [this] { guarded([this] { play(); }); });
    connect(m_playButton, &QPushButton::clicked, this, [this] { guarded([this] { play(); }); });
    connect(m_stopButton, &QPushButton::clicked, this, [this] { guarded([this] { stopSound(); }); });
    connect(m_renameButton, &QPushButton::clicked, this, [this] { guarded([this] { renameSelected(); }); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { guarded([this] { deleteSelected(); }); });
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { guarded([this] { refreshList(); }); });
    connect(m_exitButton, &QPushButton::clicked, this, [this] { guarded([this] { endProgram(0); }); });
    // The batch is captured by reference, which holds because guarded runs the handler before this
    // call returns.
    connect(m_reader, &FolderReader::listed, this,
        [this](const FolderReader::Batch& batch) { guarded([this, &batch] { listed(batch); }); });
    // The list follows the box without losing its place.
    connect(m_soundsOnlyBox, &QCheckBox::toggled, this, [this] { guarded([this] { readFolder(); }); });
}

template <typename Handler> void Form1::guarded(Handler&& handler)
{
    // After Exit or an error report, every handler returns here without running.
    if (m_ended)
        return;
    try {
        handler();
    } catch (const PlatformError& error) {
        reportError(error);
    } catch (const std::bad_alloc&) {
        // A failed allocation is reported as ENOMEM and any other standard exception as EIO with
        // its message, both without a path.
        reportError({ ENOMEM, QStringLiteral("Out of memory"), {} });
    } catch (const std::exception& failure) {
        reportError({ EIO, QString::fromLocal8Bit(failure.what()), {} });
    }
}

void Form1::load()
{
    guarded([this] {
        {
            // With both blockers set, the drive list's and the folder list's own signals reach
            // neither driveChanged nor folderChanged, so refreshList runs only once, at the end.
            const QSignalBlocker blockDrives(m_driveList);
            for (const QByteArray& drive : m_services.fileSystem.drives())
                m_driveList->addItem(displayName(drive), drive);
            // The working folder's drive is added when drives() did not list it, so findData below
            // finds a row for it.
            const QByteArray drive = m_services.fileSystem.driveOf(m_workingFolder);
            if (m_driveList->findData(drive) < 0)
                m_driveList->addItem(displayName(drive), drive);
            m_driveList->setCurrentIndex(m_driveList->findData(drive));
        }
        {
            const QSignalBlocker blockFolders(m_folderList);
            m_folderList->setPath(m_workingFolder);
        }
        refreshList();
    });
}

void Form1::refreshList()
{
    // currentFolderFrom gives the folder list's path with exactly one trailing separator, or an
    // error that ends the program.
    auto folder = currentFolderFrom(m_folderList->path(), Separator);
    if (const auto* error = std::get_if<PlatformError>(&folder)) {
        reportError(*error);
        return;
    }
    m_currentFolder = std::get<QByteArray>(std::move(folder));
    // The list starts over empty and fills as the folder is read.
    m_files->setNames(m_currentFolder, SortedNames());
    // This read is partly, so each batch shows as it fills the empty list; its number is kept to
    // tell its batches apart from those of later reads.
    m_fillingRead = readFolder(true);
}

quint64 Form1::readFolder(bool partly)
{
    // With Sounds only checked, every name goes to isSoundFile together with its folder; otherwise
    // the filter stays empty.
    FolderReader::Filter filter;
    if (m_soundsOnlyBox->isChecked())
        filter = [&fileSystem = m_services.fileSystem](const QByteArray& folder, QByteArrayView name) {
            return isSoundFile(fileSystem, folder, name);
        };
    return m_reader->read(m_currentFolder, std::move(filter), partly);
}

void Form1::listed(const FolderReader::Batch& batch)
{
    // A complete batch counts as shown for reading(), even when it carries an error.
    if (batch.complete)
        m_shownRead = batch.read;
    if (batch.error) {
        reportError(*batch.error);
        return;
    }
    // The folder list gets the subfolders only from a complete batch, never from a part.
    if (batch.complete)
        m_folderList->setSubfolders(batch.subfolders);
    // A read that follows a delete or a rename shows only its whole list, never a part.
    if (batch.complete || batch.read == m_fillingRead)
        keepingThePlace([&] { m_files->setNames(batch.folder, batch.files); });
    // After the new names, the selection may stand for another file or for none. showSelectedSound
    // does nothing when the path stays the same.
    showSelectedSound();
    // listShown follows only a complete batch, so a listener sees the whole list.
    if (batch.complete)
        Q_EMIT listShown();
}

template <typename Change> void Form1::keepingThePlace(Change&& change)
{
    // The chosen entry, the focus row and the first row in view, by name, so that a newer list of the
    // same folder shows them where they are now.
    const QByteArray chosen = m_files->entry(selectedIndex());
    const QByteArray focus = m_files->entry(m_fileList->currentIndex().row());
    // A list nobody has moved or chosen in yet stays at its start, as it fills.
    const int topRow = m_fileList->indexAt(QPoint(0, 0)).row();
    // Example: in an untouched list, the top row is 0 and nothing is chosen or focused. top then
    // stays empty, nothing is scrolled, and the view stays at row 0 whatever name that row holds
    // after the change.
    const QByteArray top
        = topRow > 0 || !chosen.isEmpty() || !focus.isEmpty() ? m_files->entry(topRow) : QByteArray();
    // m_placing stays true through the change and the restore, so selectionMoved neither plays nor
    // prepares; the rollback resets it even when change throws.
    const QScopedValueRollback placing(m_placing, true);
    change();
    QItemSelectionModel* selection = m_fileList->selectionModel();
    // The focus is moved with NoUpdate, which leaves the selection alone; the chosen row is then
    // selected on its own.
    if (const int row = m_files->rowOf(focus); row >= 0)
        selection->setCurrentIndex(m_files->index(row), QItemSelectionModel::NoUpdate);
    if (const int row = m_files->rowOf(chosen); row >= 0)
        selection->select(m_files->index(row), QItemSelectionModel::ClearAndSelect);
    // A name that left the list gives -1, and that part of the place is not put back.
    if (const int row = m_files->rowOf(top); row >= 0)
        m_fileList->scrollTo(m_files->index(row), QAbstractItemView::PositionAtTop);
}

void Form1::choose(int row)
{
    // Example: after the only row is deleted, std::min(row, rowCount - 1) gives -1, and nothing is
    // chosen; the same holds when nothing was selected.
    if (row < 0 || row >= m_files->rowCount())
        return;
    const QModelIndex index = m_files->index(row);
    // Setting m_placing keeps this choice from counting as the user's, so Play on select does not
    // start a sound.
    const QScopedValueRollback placing(m_placing, true);
    m_fileList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_fileList->scrollTo(index);
}

void Form1::play()
{
    // A failed play shows a warning and leaves m_playingPath and the timer as they were.
    const QByteArray path = selectedPath();
    if (const PlayResult played = m_services.sound.play(path); !played) {
        warn(QStringLiteral("Error opening sound file!"), played.failure);
        return;
    }
    // m_playingPath lets followPosition draw the place only while the strip shows the file that
    // plays.
    m_playingPath = path;
    m_positionTimer->start();
    // This shows the place at once, without waiting 40 ms for the timer's first tick.
    followPosition();
}

void Form1::stopSound()
{
    m_services.sound.stop();
    // The strip's read of the file stops too, so no further facts or peaks arrive for it.
    m_services.soundReader.cancel();
    // followPosition stops the timer once the service reports a negative position.
    followPosition();
}

void Form1::deleteSelected()
{
    if (m_stopFirstBox->isChecked())
        stopSound();
    // The row is taken before the delete, because the model update and the next choice both use
    // it.
    const int row = selectedIndex();
    const CommandResult deleted = m_services.fileCommands.deleteFile(selectedPath());
    if (!deleted) {
        warn(QStringLiteral("Error deleting file!"), failureReason(deleted.error));
        return;
    }
    // Shown at once, the next row chosen; the folder is read again behind it.
    m_files->removeEntry(row);
    // Example: deleting row 4 of 5 leaves 4 rows, so row min(4, 3) = 3, the new last row, is
    // chosen.
    choose(std::min(row, m_files->rowCount() - 1));
    // This read is not partly: the list keeps the removal, and only a whole newer list replaces
    // it.
    readFolder();
}

void Form1::renameSelected()
{
    const QString answer
        = m_services.prompts.input(QStringLiteral("Rename a file"), QStringLiteral("Enter new file name:"));
    // An empty answer, which is also what a cancelled dialog gives, leaves the file and the list
    // as they were.
    if (answer.isEmpty())
        return;
    if (m_stopFirstBox->isChecked())
        stopSound();
    const int row = selectedIndex();
    // The answer as typed, in UTF-8, after the folder's own bytes.
    const QByteArray newName = answer.toUtf8();
    // The new name goes after the current folder, so a name with a separator moves the file below
    // that folder.
    const CommandResult moved = m_services.fileCommands.moveFile(selectedPath(), m_currentFolder + newName);
    if (moved) {
        // Shown at once with the renamed file chosen, when it stays a listed file of this folder.
        m_files->removeEntry(row);
        // The renamed file is put back only as a plain name without a leading dot and, under
        // Sounds only, only as a sound name. Otherwise the next row is chosen, as after a delete.
        const bool listed = !newName.contains(Separator) && !newName.startsWith('.')
            && (!m_soundsOnlyBox->isChecked() || isSoundName(newName));
        choose(listed ? m_files->insertEntry(newName) : std::min(row, m_files->rowCount() - 1));
    } else {
        warn(QStringLiteral("Error renaming file!"), failureReason(moved.error));
    }
    // The folder is read again after a failure as well, so the list follows whatever the move
    // left.
    readFolder();
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // Where the strip has no room for the facts, the selected row tells them.
    if (watched == m_fileList->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int row = m_fileList->indexAt(help->pos()).row();
        if (row >= 0 && row == selectedIndex() && !m_strip->showsFacts() && !m_strip->factsLine().isEmpty())
            QToolTip::showText(help->globalPos(), m_strip->factsLine(), m_fileList->viewport());
        else
            QToolTip::hideText();
        // The tooltip event is taken here in every case, so the view shows no tooltip of its own.
        return true;
    }
    if (watched == m_fileList && event->type() == QEvent::KeyPress) {
        // The shift keys are not looked at, and the key goes on to the list.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Delete:
            guarded([this] { deleteSelected(); });
            break;
        case Qt::Key_Space:
            guarded([this] { renameSelected(); });
            break;
        case Qt::Key_Escape:
            guarded([this] { stopSound(); });
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            guarded([this] { play(); });
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int Form1::selectedIndex() const
{
    // In single selection mode there is at most one selected row; with none, the result is -1.
    const QModelIndexList rows = m_fileList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QByteArray Form1::selectedPath() const
{
    return m_currentFolder + m_files->entry(selectedIndex());
}

void Form1::warn(const QString& text, const QString& reason)
{
    // The fixed text stays the box's first line.
    m_services.prompts.message(
        Title, reason.isEmpty() ? text : text + QLatin1Char('\n') + reason, Prompts::Icon::Warning);
}

void Form1::reportError(const PlatformError& error)
{
    // Nothing runs while the report is open, nor after it.
    m_ended = true;
    // Example: number 2 with kind "No such file" and a path reads "Error 2: No such file", then a
    // blank line, then the path.
    QString text = QStringLiteral("Error %1: %2").arg(error.number).arg(error.kind);
    if (!error.path.isEmpty())
        text += QStringLiteral("\n\n") + error.path;
    m_services.prompts.message(Title, text, Prompts::Icon::Critical);
    endProgram(1);
}

void Form1::endProgram(int code)
{
    // m_ended is set before the prompts end the program, so handlers that arrive during or after
    // that return at once.
    m_ended = true;
    m_services.prompts.endProgram(code);
}

void Form1::moveFolderList(const QByteArray& folder)
{
    // setPath emits changed() only when the path differs, and that signal leads through
    // folderChanged to a fresh listing.
    m_folderList->setPath(folder);
}

void Form1::folderChanged()
{
    // The drive list follows the folder onto another drive without a change of its own.
    const int drive = m_driveList->findData(m_services.fileSystem.driveOf(m_folderList->path()));
    // A drive that is not in the box leaves the box as it was.
    if (drive >= 0) {
        const QSignalBlocker blockDrives(m_driveList);
        m_driveList->setCurrentIndex(drive);
    }
    refreshList();
}

void Form1::driveChanged()
{
    // Each item's data holds the drive as bytes, as added in load.
    moveFolderList(m_driveList->currentData().toByteArray());
}

void Form1::selectionMoved()
{
    // The list putting its place back after a new read or a delete is no choice of the user's: the strip
    // follows it, but nothing plays.
    const bool selected = !m_placing && selectedIndex() >= 0;
    // Without Play on select, a choice made by the user only calls prepare on the sound service.
    if (selected && m_playOnSelectBox->isChecked())
        play();
    else if (selected)
        m_services.sound.prepare();
    showSelectedSound();
}

void Form1::showSelectedSound()
{
    const QByteArray path = selectedIndex() >= 0 ? selectedPath() : QByteArray();
    // Re-selecting the same file, for example after the list puts its place back, keeps the
    // strip's facts and peaks instead of reading them again. An empty path always clears the
    // strip.
    if (path == m_stripPath && !path.isEmpty())
        return;
    m_stripPath = path;
    // clear also drops the place line, so a file that plays shows its place again only through
    // followPosition.
    m_strip->clear();
    if (path.isEmpty())
        m_services.soundReader.cancel();
    else
        m_services.soundReader.read(path);
    // This decides at once whether the new file is the one that plays.
    followPosition();
}

void Form1::followPosition()
{
    // On each tick, a non-empty lateFailure from the service is shown with the same text as a
    // failed play.
    if (const QString failure = m_services.sound.lateFailure(); !failure.isEmpty())
        warn(QStringLiteral("Error opening sound file!"), failure);
    const double position = m_services.sound.position();
    // A negative position means that no sound plays, so the timer stops and no file counts as
    // playing.
    if (position < 0) {
        m_positionTimer->stop();
        m_playingPath.clear();
    }
    // -1 hides the line, for example when the selection has moved off the file that plays.
    m_strip->setPosition(position >= 0 && m_playingPath == m_stripPath ? position : -1);
}

void Form1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The base handler runs first, and then the strip takes its place for the new size.
    placeStrip();
}

void Form1::placeStrip()
{
    // The window's size as it opens; List1 ends 11 pixels above its bottom, the right-hand column's free
    // space below "Sounds only".
    constexpr int PartWidth = 5655 / 15;
    constexpr int PartHeight = 5790 / 15;
    const int line = m_strip->fontMetrics().height();
    // Example: with a 13-pixel line, a window at least 386 + 38 = 424 pixels high puts the strip
    // below the form, inset 8 pixels on each side. Failing that, 120 pixels of extra width put it
    // to the right, 303 high from y 72. Otherwise it takes the slot under Sounds only, 248, 356,
    // 113 by 19 pixels.
    if (height() - PartHeight >= 2 * line + 12)
        m_strip->setGeometry(8, PartHeight - 6, width() - 16, height() - PartHeight - 2);
    else if (width() - PartWidth >= 120)
        m_strip->setGeometry(PartWidth, 72, width() - PartWidth - 8, 303);
    else
        m_strip->setGeometry(twips(3720, 5340, 1695, 285));
}
