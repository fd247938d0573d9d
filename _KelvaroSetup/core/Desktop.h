#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Starting programs and opening addresses with the desktop's handlers.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Starts the program file `program` in `workingDirectory` with the launcher's environment and does
    // not wait for it: a Windows program as the argument of Wine (core/GameCommand.h), anything else by
    // itself with no arguments. Both paths are the bytes the file system knows them by. Returns the
    // reason when it cannot be started.
    virtual std::optional<QString> startDetached(
        const QByteArray& program, const QByteArray& workingDirectory)
        = 0;

    // Opens a web address with the desktop's default handler; failures are not reported.
    virtual void openAddress(const QString& address) = 0;
};
