#pragma once

#include "Dialogs.h"

// Boxes as Qt's modal dialogs over the active window; the end as the end of the event loop.
class QtDialogs final : public Dialogs {
public:
    void message(const QString& text, const QString& caption, Icon icon) override;
    QString input(const QString& prompt, const QString& title) override;
    void endProgram(int exitCode) override;

    // Whether the end came before the event loop ran, and with which code.
    bool ended() const { return m_ended; }
    int exitCode() const { return m_exitCode; }

private:
    bool m_ended = false;
    int m_exitCode = 0;
};
