#pragma once

#include <QString>
#include <exception>

// A numbered run-time error of the updater. Nothing in the updater catches one except the edge of an
// event handler, which hands it to the error report.
class RunError : public std::exception {
public:
    RunError(int number, QString kind)
        : m_number(number)
        , m_kind(std::move(kind))
    {
    }

    int number() const { return m_number; }
    const QString& kind() const { return m_kind; }
    const char* what() const noexcept override { return "run-time error"; }

    static RunError overflow() { return { 6, QStringLiteral("Overflow") }; }
    static RunError indexOutOfRange() { return { 9, QStringLiteral("Index out of range") }; }
    static RunError fileNotFound() { return { 53, QStringLiteral("File not found") }; }
    static RunError readPastEnd() { return { 62, QStringLiteral("Read past the end of a file") }; }
    static RunError fileAccess() { return { 75, QStringLiteral("File access error") }; }
    static RunError pathNotFound() { return { 76, QStringLiteral("Path not found") }; }

private:
    int m_number;
    QString m_kind;
};
