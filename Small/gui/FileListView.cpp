#include "gui/FileListView.h"

#include <QKeyEvent>

namespace {

bool movesTheFocus(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

QItemSelectionModel::SelectionFlags FileListView::selectionCommand(
    const QModelIndex& index, const QEvent* event) const
{
    const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
    if (!index.isValid() || command.testFlag(QItemSelectionModel::Deselect))
        return QItemSelectionModel::NoUpdate;
    return command;
}

QModelIndex FileListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // One column: the side arrows move along it as the others do.
    if (action == MoveLeft)
        action = MoveUp;
    else if (action == MoveRight)
        action = MoveDown;
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    // No focus row yet: End goes to the last row, every other key to the first.
    if (rows > 0 && !currentIndex().isValid())
        return model()->index(action == MoveEnd ? rows - 1 : 0, modelColumn(), rootIndex());
    return QListView::moveCursor(action, modifiers);
}

void FileListView::keyPressEvent(QKeyEvent* event)
{
    const bool moving = movesTheFocus(event->key());
    const bool chosen = selectionModel() && selectionModel()->hasSelection();
    const QModelIndex focus = currentIndex();
    if (moving && !chosen && focus.isValid()) {
        // Nothing chosen yet: Home and End go to their ends, the other keys choose the row the focus
        // stands on.
        QModelIndex target = focus;
        if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End)
            target = moveCursor(event->key() == Qt::Key_Home ? MoveHome : MoveEnd, event->modifiers());
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        scrollTo(target);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
    // A key that leaves the focus where it was (Up on the first row) still chooses that row.
    const QModelIndex landed = currentIndex();
    if (moving && landed.isValid() && !selectionModel()->isSelected(landed))
        selectionModel()->select(landed, QItemSelectionModel::ClearAndSelect);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    Q_EMIT doubleClickedAnywhere();
}
