#pragma once

#include "core/Prompts.h"

class QWidget;

// Real message boxes over the owner window; the end of the program leaves the event loop.
class QtPrompts : public Prompts {
public:
    explicit QtPrompts(QWidget* owner = nullptr)
        : m_owner(owner)
    {
    }

    void setOwner(QWidget* owner) { m_owner = owner; }

    void message(const QString& caption, const QString& text, Icon icon) override;
    void endProgram(int code) override;

private:
    QWidget* m_owner;
};
