#pragma once

#include "LauncherPlatform.h"

// Real message boxes; the end of the program leaves the event loop, or keeps it from starting.
class QtPrompts : public Prompts {
public:
    void showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text) override;
    void endProgram() override;

    bool hasEnded() const { return m_ended; }

private:
    bool m_ended = false;
};
