#pragma once

#include <QString>

// Boxes shown to the user and the end of the program, so that whoever runs the window decides how they
// happen.
class Dialogs {
public:
    enum class Icon { Warning, Critical };

    virtual ~Dialogs() = default;

    // A modal box with the text, an OK button and the icon.
    virtual void message(const QString& text, const QString& caption, Icon icon) = 0;
    // A modal box with the prompt, a text field that starts empty, OK and Cancel; gives the typed text,
    // or an empty text on Cancel.
    virtual QString input(const QString& prompt, const QString& title) = 0;
    // Ends the program at once with the exit code.
    virtual void endProgram(int exitCode) = 0;
};
