#pragma once

#include <QListView>

// The file list as a classic list box has it: a chosen entry stays chosen (a click below the entries or a
// Ctrl-click on the chosen one does not take it away); an arrow, Home, End, Page Up or Page Down chooses
// the row it lands on, the row the focus stands on when nothing is chosen yet, so the first row and a
// lone row can be chosen from the keyboard; a double-click anywhere in the list, its blank part included,
// is reported.
class FileListView final : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

Q_SIGNALS:
    void doubleClickedAnywhere();

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex& index, const QEvent* event) const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
