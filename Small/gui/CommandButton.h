#pragma once

#include <QPushButton>

// A command button that Enter clicks when it has the focus, as Space does.
class CommandButton final : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
