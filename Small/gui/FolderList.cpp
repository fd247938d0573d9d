/*
 * Lists the current folder's path, one entry per level from the root, indented by depth, followed
 * by its subfolders one level deeper. Each entry stores its folder's bytes and depth in item data
 * roles. setPath rebuilds the whole list and records where the path entries end; setSubfolders
 * replaces only the entries after that point, so it depends on a prior setPath. A double-click or
 * Enter emits openRequested with the entry's folder.
 */
#include "gui/FolderList.h"

#include "core/FolderPath.h"
#include "core/Names.h"

#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace {

constexpr int FolderRole = Qt::UserRole;
constexpr int LevelRole = Qt::UserRole + 1;
// Pixels of indent per level; level 3 is indented 27 px.
constexpr int IndentStep = 9;

class IndentingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented(option);
        // Shifts only the painted rectangle, so the base delegate draws the icon and text
        // indented.
        indented.rect.setLeft(option.rect.left() + index.data(LevelRole).toInt() * IndentStep);
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Widens the hint by the same indent so an indented name keeps its full width.
        return { size.width() + index.data(LevelRole).toInt() * IndentStep, size.height() };
    }
};

} // namespace

FolderList::FolderList(const FileSystem& fileSystem, QWidget* parent)
    : QListWidget(parent)
    , m_fileSystem(fileSystem)
{
    setItemDelegate(new IndentingDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setIconSize({ 14, 14 });
    connect(this, &QListWidget::itemDoubleClicked, this,
        [this](QListWidgetItem* item) { Q_EMIT openRequested(folderAt(row(item))); });
}

void FolderList::setPath(const QByteArray& path)
{
    const QByteArray folder = cleanFolderPath(path, m_fileSystem.workingFolder());
    clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    QByteArray reached("/");
    QListWidgetItem* current = addEntry(openIcon, QStringLiteral("/"), reached, 0);
    // Empty parts from a leading or doubled slash are skipped below.
    const QList<QByteArray> parts = folder.split('/');
    m_level = 0;
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            continue;
        // Builds each level's full path: for "/home/a" the entries hold "/", "/home" and
        // "/home/a". The first part is appended without a slash because reached is already "/".
        reached = m_level == 0 ? reached + part : reached + '/' + part;
        current = addEntry(openIcon, displayName(part), reached, ++m_level);
    }
    // The root plus one entry per path part; setSubfolders keeps these and replaces the rest.
    m_pathEntries = count();
    setCurrentItem(current);
    scrollToItem(current, QAbstractItemView::PositionAtTop);

    // The list is rebuilt either way, but changed is emitted only for a different folder.
    const bool differs = folder != m_path;
    m_path = folder;
    if (differs)
        Q_EMIT changed();
}

void FolderList::setSubfolders(const QList<QByteArray>& names)
{
    while (count() > m_pathEntries)
        delete takeItem(count() - 1);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // At the root the path already ends in "/", which avoids "//name".
    const QByteArray prefix = m_path.endsWith('/') ? m_path : m_path + '/';
    for (const ShownName& name : sortedNames(names))
        addEntry(closedIcon, name.shown(), prefix + name.bytes, m_level + 1);
}

QListWidgetItem* FolderList::addEntry(
    const QIcon& icon, const QString& text, const QByteArray& target, int level)
{
    auto* item = new QListWidgetItem(icon, text, this);
    item->setData(FolderRole, target);
    item->setData(LevelRole, level);
    return item;
}

QByteArray FolderList::folderAt(int row) const
{
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(FolderRole).toByteArray() : QByteArray();
}

void FolderList::keyPressEvent(QKeyEvent* event)
{
    // Without a current item, Enter falls through to the base handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        Q_EMIT openRequested(folderAt(currentRow()));
        return;
    }
    QListWidget::keyPressEvent(event);
}
