#include "gui/FolderList.h"

#include "core/FileListModel.h"

#include <QDir>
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

std::optional<PlatformError> FolderList::setPath(const QString& path)
{
    const QString folder
        = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path));
    FileSystem::Listing listing = m_fileSystem.subfolders(folder);
    if (listing.error)
        return listing.error;
    sortNamesIgnoringCase(listing.names);

    clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto add = [this](const QIcon& icon, const QString& text, const QString& target, int level) {
        auto* item = new QListWidgetItem(icon, text, this);
        item->setData(FolderRole, target);
        item->setData(LevelRole, level);
        return item;
    };

    QString reached = QStringLiteral("/");
    QListWidgetItem* current = add(openIcon, reached, reached, 0);
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        reached = i == 0 ? reached + parts[i] : reached + QLatin1Char('/') + parts[i];
        current = add(openIcon, parts[i], reached, i + 1);
    }
    const QString prefix = reached.endsWith(QLatin1Char('/')) ? reached : reached + QLatin1Char('/');
    for (const QString& name : listing.names)
        add(closedIcon, name, prefix + name, static_cast<int>(parts.size()) + 1);

    setCurrentItem(current);
    scrollToItem(current, QAbstractItemView::PositionAtTop);

    const bool differs = folder != m_path;
    m_path = folder;
    if (differs)
        Q_EMIT changed();
    return std::nullopt;
}

QString FolderList::folderAt(int row) const
{
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(FolderRole).toString() : QString();
}

void FolderList::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        Q_EMIT openRequested(folderAt(currentRow()));
        return;
    }
    QListWidget::keyPressEvent(event);
}
