#pragma once

#include <QMessageBox>
#include <QString>

#include <optional>

// Starting programs and opening addresses with the desktop's handlers.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Starts `program` with no arguments in `workingDirectory` and does not wait for it. Returns the
    // system's reason when it cannot be started.
    virtual std::optional<QString> startDetached(const QString& program, const QString& workingDirectory) = 0;

    // Opens a web address with the desktop's default handler; failures are not reported.
    virtual void openAddress(const QString& address) = 0;
};

// Modal boxes and the end of the program, so that a test can answer the one and observe the other.
class Prompts {
public:
    virtual ~Prompts() = default;

    // Shows a modal box with one OK button and returns when the player has closed it.
    virtual void showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text) = 0;

    // Ends the program: no further event is handled once control returns to the event loop.
    virtual void endProgram() = 0;
};
