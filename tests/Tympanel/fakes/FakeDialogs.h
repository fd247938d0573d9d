#pragma once

#include "Dialogs.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

// Answers the window's boxes from the test and records them; the end of the program is recorded only.
class FakeDialogs final : public Dialogs {
public:
    struct Message {
        QString text;
        QString caption;
        Icon icon;
    };
    struct Prompt {
        QString prompt;
        QString title;
    };

    void message(const QString& text, const QString& caption, Icon icon) override;
    QString input(const QString& prompt, const QString& title) override;
    void endProgram(int exitCode) override;

    // Called while an input box is open, before it is answered.
    std::function<void()> whileAsking;
    QStringList answers; // given in order; an empty answer once they run out
    QList<Message> messages;
    QList<Prompt> prompts;
    std::optional<int> endedWith;
};
