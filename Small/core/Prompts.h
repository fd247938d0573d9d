#pragma once
#include <QString>
// Modal boxes and the end of the program, so that a test can answer a box and see the end.
class Prompts {
public:
    enum class Icon { None, Warning, Critical };
    virtual ~Prompts() = default;
    // A modal box with the text and one OK button; returns when it is closed.
    virtual void message(const QString& caption, const QString& text, Icon icon) = 0;
    // A modal box with the prompt, an empty text field, OK and Cancel; the typed text, or an empty
    // text on Cancel.
    virtual QString input(const QString& caption, const QString& prompt) = 0;
    // Ends the program with `code` once the current handler returns.
    virtual void endProgram(int code) = 0;
};
