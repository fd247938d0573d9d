#pragma once

#include "core/Prompts.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

// Answers the window's boxes from the test and records them; the end of the program is recorded only.
class FakePrompts final : public Prompts {
public:
    struct Message {
        QString caption;
        QString text;
        Icon icon;
    };
    struct Question {
        QString caption;
        QString prompt;
    };

    void message(const QString& caption, const QString& text, Icon icon) override
    {
        messages.push_back({ caption, text, icon });
    }

    QString input(const QString& caption, const QString& prompt) override
    {
        questions.push_back({ caption, prompt });
        if (whileAsking)
            whileAsking();
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }

    void endProgram(int code) override { endedWith = code; }

    // Called while an input box is open, before it is answered.
    std::function<void()> whileAsking;
    QStringList answers; // given in order; an empty answer once they run out
    QList<Message> messages;
    QList<Question> questions;
    std::optional<int> endedWith;
};
