#pragma once

#include <QString>

class QWidget;

enum class BoxIcon { None, Warning, Critical };

// Modal boxes and the end of the program, so that a test can answer a box and see the end.
class Prompts {
public:
    virtual ~Prompts() = default;
    // Shows a modal box with an OK button and returns when it is closed.
    virtual void messageBox(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon) = 0;
    // Ends the program once the current handler returns; before the event loop runs, main ends it.
    virtual void endProgram(int exitCode) = 0;
};
