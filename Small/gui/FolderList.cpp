#include "gui/FolderList.h"

#include "core/FolderPath.h"
#include "core/Names.h"

#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace {

constexpr int FolderRole = Qt::UserRole;
constexpr int LevelRole = Qt::UserRole + 1;
constexpr int IndentStep = 9;

class IndentingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(option.rect.left() + index.data(LevelRole).toInt() * IndentStep);
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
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

std::optional<PlatformError> FolderList::setPath(const QByteArray& path)
{
    const QByteArray folder = cleanFolderPath(path, m_fileSystem.workingFolder());
    const FileSystem::Listing listing = m_fileSystem.subfolders(folder);
    if (listing.error)
        return listing.error;

    clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto add = [this](const QIcon& icon, const QString& text, const QByteArray& target, int level) {
        auto* item = new QListWidgetItem(icon, text, this);
        item->setData(FolderRole, target);
        item->setData(LevelRole, level);
        return item;
    };

    QByteArray reached("/");
    QListWidgetItem* current = add(openIcon, QStringLiteral("/"), reached, 0);
    const QList<QByteArray> parts = folder.split('/');
    int level = 0;
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            continue;
        reached = level == 0 ? reached + part : reached + '/' + part;
        current = add(openIcon, displayName(part), reached, ++level);
    }
    const QByteArray prefix = reached.endsWith('/') ? reached : reached + '/';
    for (const ShownName& name : sortedNames(listing.names))
        add(closedIcon, name.shown(), prefix + name.bytes, level + 1);

    setCurrentItem(current);
    scrollToItem(current, QAbstractItemView::PositionAtTop);

    const bool differs = folder != m_path;
    m_path = folder;
    if (differs)
        Q_EMIT changed();
    return std::nullopt;
}

QByteArray FolderList::folderAt(int row) const
{
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(FolderRole).toByteArray() : QByteArray();
}

void FolderList::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        Q_EMIT openRequested(folderAt(currentRow()));
        return;
    }
    QListWidget::keyPressEvent(event);
}
