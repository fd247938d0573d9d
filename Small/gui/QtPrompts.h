#pragma once

#include "core/Prompts.h"

class QWidget;

// Boxes as Qt's modal dialogs over the owner (the active window when there is none); the end as the end of
// the event loop.
class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(QWidget* owner = nullptr)
        : m_owner(owner)
    {
    }

    void message(const QString& caption, const QString& text, Icon icon) override;
    QString input(const QString& caption, const QString& prompt) override;
    void endProgram(int code) override;

    // Whether the end came before the event loop ran, and with which code.
    bool ended() const { return m_ended; }
    int exitCode() const { return m_exitCode; }

private:
    QWidget* parent() const;

    QWidget* m_owner;
    bool m_ended = false;
    int m_exitCode = 0;
};
