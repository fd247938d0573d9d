#pragma once

#include "core/Prompts.h"

#include <QList>
#include <QString>

// Records each box and each end of the program; every box is closed at once.
class FakePrompts : public Prompts {
public:
    struct Box {
        QString caption;
        QString text;
        Icon icon;
    };

    void message(const QString& caption, const QString& text, Icon icon) override
    {
        boxes.append({ caption, text, icon });
    }
    void endProgram(int code) override { ends.append(code); }

    QList<Box> boxes;
    QList<int> ends;
};
