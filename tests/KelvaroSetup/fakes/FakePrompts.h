#pragma once

#include "LauncherPlatform.h"

#include <QList>

#include <functional>

// Answers every box at once and records it; the end of the program is only counted.
class FakePrompts : public Prompts {
public:
    struct Message {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };

    QList<Message> messages;
    int ends = 0;
    // Runs while a box is "on screen", to look at the state the player sees it in.
    std::function<void()> whileShown;

    void showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text) override
    {
        messages.append({ icon, caption, text });
        if (whileShown)
            whileShown();
    }
    void endProgram() override { ++ends; }
};
