/*
 * Builds the main window from fixed twip positions and wires every signal, and the list's keys,
 * through handle. handle drops all work once a fatal error has been reported, and it turns a
 * thrown exception into such an error. load fills the drive list and the folder list with their
 * signals blocked and then reads the file list once. Play, delete and rename act on selectedPath,
 * which is the current folder joined to the chosen name. reportError marks the window ended, shows
 * the text and then asks Dialogs to end the program with code 1.
 */
#include "Form1.h"

#include "FileListModel.h"
#include "FolderList.h"
#include "FolderPath.h"
#include "WrappingCheckBox.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QSignalBlocker>

#include <cerrno>
#include <exception>
#include <new>

namespace {

const QString Title = QStringLiteral("Tympanel");
constexpr QChar Separator = QLatin1Char('/');

// Positions and sizes are given in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    // Integer division truncates: 120 twips give 8 pixels, 765 give 51 and 3255 give 217.
    return { left / 15, top / 15, width / 15, height / 15 };
}

QPushButton* makeButton(const QString& name, const QString& caption, const QRect& geometry, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

// A list box keeps its chosen entry: a click below the entries or a Ctrl-click on the chosen one does not
// take it away.
class FileListView final : public QListView {
public:
    using QListView::QListView;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex& index, const QEvent* event) const override
    {
        // An invalid index (a click below the last entry) or a command holding Deselect (a
        // Ctrl-click on the chosen row) changes nothing. Every other command passes on as the base
        // class gives it.
        const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
        if (!index.isValid() || command.testFlag(QItemSelectionModel::Deselect))
            return QItemSelectionModel::NoUpdate;
        return command;
    }
};

} // namespace

Form1::Form1(Services services, const QString& workingFolder, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_workingFolder(workingFolder)
{
    setWindowTitle(Title);
    setWindowIcon(QIcon(QStringLiteral(":/images/tympanel_icon.png")));
    // 5655 and 5790 twips come to 377 by 386 pixels.
    resize(5655 / 15, 5790 / 15);
    // The layout is measured for a small dialog font.
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);

    m_dir1 = new FolderList(m_services.fileSystem, this);
    m_dir1->setObjectName(QStringLiteral("Dir1"));
    m_dir1->setGeometry(twips(120, 120, 3255, 765));

    m_drive1 = new QComboBox(this);
    m_drive1->setObjectName(QStringLiteral("Drive1"));
    m_drive1->setGeometry(twips(3600, 120, 1935, 315));

    m_files = new FileListModel(this);
    m_list1 = new FileListView(this);
    m_list1->setObjectName(QStringLiteral("List1"));
    m_list1->setGeometry(twips(120, 1080, 3375, 4545));
    m_list1->setModel(m_files);
    m_list1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list1->setUniformItemSizes(true);
    // The filter lets eventFilter see the list's key presses before the list does.
    m_list1->installEventFilter(this);

    auto* btnPlay
        = makeButton(QStringLiteral("btnPlay"), QStringLiteral("&Play"), twips(3720, 1080, 1695, 495), this);
    auto* btnStop
        = makeButton(QStringLiteral("btnStop"), QStringLiteral("&Stop"), twips(3720, 1560, 1695, 495), this);
    auto* btnRename = makeButton(
        QStringLiteral("btnRename"), QStringLiteral("&Rename"), twips(3720, 2040, 1695, 495), this);
    auto* btnDelete = makeButton(
        QStringLiteral("btnDelete"), QStringLiteral("&Delete"), twips(3720, 2760, 1695, 495), this);
    auto* btnRefresh = makeButton(
        QStringLiteral("btnRefresh"), QStringLiteral("R&efresh"), twips(3720, 3240, 1695, 495), this);
    auto* btnExit
        = makeButton(QStringLiteral("btnExit"), QStringLiteral("E&xit"), twips(3720, 3720, 1695, 495), this);

    m_chkDelete = new WrappingCheckBox(QStringLiteral("Delete Sounds in progress"), this);
    m_chkDelete->setObjectName(QStringLiteral("chkDelete"));
    m_chkDelete->setGeometry(twips(3720, 4320, 1455, 375));
    QFont caption = font();
    caption.setPointSizeF(7);
    m_chkDelete->setFont(caption);

    const QList<QWidget*> tabOrder { m_list1, btnDelete, btnPlay, btnStop, btnRefresh, btnExit, m_dir1,
        m_drive1, btnRename, m_chkDelete };
    // Each pair links one widget to the next, so Tab moves from the list to Delete, then to Play,
    // and so on down to the check box.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    m_list1->setFocus();

    // Every connection goes through handle, so no action runs after a fatal error, and an
    // exception becomes an error report instead of leaving the slot.
    connect(m_dir1, &FolderList::changed, this, [this] { handle([this] { folderChanged(); }); });
    connect(m_dir1, &FolderList::openRequested, this,
        [this](const QString& folder) { handle([this, folder] { moveFolderList(folder); }); });
    connect(m_drive1, &QComboBox::currentIndexChanged, this, [this] { handle([this] { driveChanged(); }); });
    connect(m_list1, &QListView::doubleClicked, this, [this] { handle([this] { play(); }); });
    connect(btnPlay, &QPushButton::clicked, this, [this] { handle([this] { play(); }); });
    connect(btnStop, &QPushButton::clicked, this, [this] { handle([this] { stopSound(); }); });
    connect(btnRename, &QPushButton::clicked, this, [this] { handle([this] { renameSelected(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { handle([this] { deleteSelected(); }); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { handle([this] { refreshList(); }); });
    connect(btnExit, &QPushButton::clicked, this,
        [this] { handle([this] { m_services.dialogs.endProgram(0); }); });
}

template <typename Handler> void Form1::handle(Handler&& handler)
{
    if (m_ended)
        return;
    try {
        handler();
    } catch (const std::bad_alloc&) {
        reportError({ ENOMEM, QStringLiteral("Out of memory"), {} });
    } catch (const std::exception& failure) {
        reportError({ EIO, QString::fromLocal8Bit(failure.what()), {} });
    }
}

void Form1::load()
{
    handle([this] {
        {
            // Without the blocker, adding the items would emit currentIndexChanged and run
            // driveChanged before the folder list has its path.
            const QSignalBlocker blockDrives(m_drive1);
            m_drive1->addItems(m_services.fileSystem.drives());
            const QString drive = m_services.fileSystem.driveOf(m_workingFolder);
            // A drive of the working folder that is missing from the listed drives is added, so
            // that the findText on the next line finds it and does not return -1.
            if (m_drive1->findText(drive) < 0)
                m_drive1->addItem(drive);
            m_drive1->setCurrentIndex(m_drive1->findText(drive));
        }
        {
            // The blocker keeps setPath from running folderChanged and so reading the files a
            // second time; refreshList below reads them once.
            const QSignalBlocker blockFolders(m_dir1);
            if (const auto error = m_dir1->setPath(m_workingFolder)) {
                reportError(*error);
                // This returns from the lambda only, which skips refreshList.
                return;
            }
        }
        refreshList();
    });
}

void Form1::refreshList()
{
    // The folder gets its trailing separator here, so "/home/u" becomes "/home/u/" and a name can
    // be appended directly.
    auto folder = currentFolderFrom(m_dir1->path(), Separator);
    if (const auto* error = std::get_if<PlatformError>(&folder)) {
        reportError(*error);
        return;
    }
    m_currentFolder = std::get<QString>(std::move(folder));
    FileSystem::Listing listing = m_services.fileSystem.files(m_currentFolder);
    if (listing.error) {
        reportError(*listing.error);
        return;
    }
    // The shown names change only when the listing succeeded.
    m_files->setNames(std::move(listing.names));
}

void Form1::play()
{
    // The sound service gives 0 on failure. With no entry chosen, only the folder path is passed.
    if (m_services.sound.play(selectedPath()) == 0)
        warn(QStringLiteral("Error opening sound file!"));
}

void Form1::stopSound()
{
    m_services.sound.stop();
}

void Form1::deleteSelected()
{
    // With the box checked, the sound stops before the delete, whichever file is playing.
    if (m_chkDelete->isChecked())
        stopSound();
    // The list is read again only after a successful delete. A failed delete leaves it as it was.
    if (m_services.fileCommands.deleteFile(selectedPath()))
        refreshList();
    else
        warn(QStringLiteral("Error deleting file!"));
}

void Form1::renameSelected()
{
    const QString answer
        = m_services.dialogs.input(QStringLiteral("Enter new file name:"), QStringLiteral("Rename a file"));
    // Cancel and an empty OK both give empty text, and both leave the file untouched.
    if (answer.isEmpty())
        return;
    if (m_chkDelete->isChecked())
        stopSound();
    // The answer is appended to the current folder as typed, so a name that contains separators
    // points into a subfolder.
    if (!m_services.fileCommands.moveFile(selectedPath(), m_currentFolder + answer))
        warn(QStringLiteral("Error renaming file!"));
    // The list is read again even after a failed rename.
    refreshList();
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list1 && event->type() == QEvent::KeyPress) {
        // The shift keys are not looked at, and the key goes on to the list.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Delete:
            handle([this] { deleteSelected(); });
            break;
        case Qt::Key_Space:
            handle([this] { renameSelected(); });
            break;
        case Qt::Key_Escape:
            handle([this] { stopSound(); });
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            handle([this] { play(); });
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int Form1::selectedIndex() const
{
    // The list uses single selection, so the first selected row is the only one. With nothing
    // chosen the result is -1.
    const QModelIndexList rows = m_list1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

QString Form1::selectedPath() const
{
    // For row -1, entry gives an empty name, so the path is the folder alone.
    return m_currentFolder + m_files->entry(selectedIndex());
}

void Form1::warn(const QString& text)
{
    m_services.dialogs.message(text, Title, Dialogs::Icon::Warning);
}

void Form1::reportError(const PlatformError& error)
{
    // The flag is set before the modal box runs its own event loop, so any signal or key that
    // arrives while the box is open is dropped by handle.
    m_ended = true;
    // The text has the form "Error <number>: <kind>", followed by a blank line and the path when
    // there is one.
    QString text = QStringLiteral("Error %1: %2").arg(error.number).arg(error.kind);
    if (!error.path.isEmpty())
        text += QStringLiteral("\n\n") + error.path;
    m_services.dialogs.message(text, Title, Dialogs::Icon::Critical);
    m_services.dialogs.endProgram(1);
}

void Form1::moveFolderList(const QString& folder)
{
    if (const auto error = m_dir1->setPath(folder))
        reportError(*error);
}

void Form1::folderChanged()
{
    // The drive list follows the folder onto another drive without a change of its own.
    const int drive = m_drive1->findText(m_services.fileSystem.driveOf(m_dir1->path()));
    if (drive >= 0) {
        // Blocking the signal keeps driveChanged from moving the folder list to the root of the
        // drive.
        const QSignalBlocker blockDrives(m_drive1);
        m_drive1->setCurrentIndex(drive);
    }
    refreshList();
}

void Form1::driveChanged()
{
    // The combo box's text is used as the folder path for the folder list.
    moveFolderList(m_drive1->currentText());
}
