#pragma once

#include "core/Prompts.h"

#include <QList>

#include <functional>

// Answers every box at once and records it; the end of the program is only counted.
class FakePrompts : public Prompts {
public:
    struct Message {
        QString caption;
        QString text;
        Icon icon;
    };

    QList<Message> messages;
    int ends = 0;
    QList<int> endCodes;
    // Runs while a box is "on screen", to look at the state the player sees it in.
    std::function<void()> whileShown;

    void message(const QString& caption, const QString& text, Icon icon) override
    {
        messages.append({ caption, text, icon });
        if (whileShown)
            whileShown();
    }
    void endProgram(int code) override
    {
        ++ends;
        endCodes.append(code);
    }
};
