#pragma once

#include <QString>
#include <exception>
#include <new>

// A numbered run-time error of the updater. Nothing in the updater catches one except the edge of an
// event handler or of a step of the update run, which hands it to the error report.
class RunError : public std::exception {
public:
    RunError(int number, QString kind, QString detail = {})
        : m_number(number)
        , m_kind(std::move(kind))
        , m_detail(std::move(detail))
    {
    }

    int number() const { return m_number; }
    const QString& kind() const { return m_kind; }
    // The file and the system's reason, where the system gave one.
    const QString& detail() const { return m_detail; }
    const char* what() const noexcept override { return "run-time error"; }

    // What the exception being handled stands for; called only inside a catch block.
    static RunError ofCurrentException()
    {
        try {
            throw;
        } catch (const RunError& error) {
            return error;
        } catch (const std::bad_alloc&) {
            return outOfMemory();
        } catch (...) {
            return internal();
        }
    }
    static RunError outOfMemory() { return { 7, QStringLiteral("Out of memory") }; }
    static RunError internal() { return { 51, QStringLiteral("Internal error") }; }
    static RunError overflow() { return { 6, QStringLiteral("Overflow") }; }
    static RunError indexOutOfRange() { return { 9, QStringLiteral("Index out of range") }; }
    static RunError fileNotFound() { return { 53, QStringLiteral("File not found") }; }
    static RunError diskFull(QString detail)
    {
        return { 61, QStringLiteral("Disk full"), std::move(detail) };
    }
    static RunError readPastEnd() { return { 62, QStringLiteral("Read past the end of a file") }; }
    static RunError permissionDenied(QString detail)
    {
        return { 70, QStringLiteral("Permission denied"), std::move(detail) };
    }
    static RunError fileAccess(QString detail = {})
    {
        return { 75, QStringLiteral("File access error"), std::move(detail) };
    }
    static RunError pathNotFound(QString detail = {})
    {
        return { 76, QStringLiteral("Path not found"), std::move(detail) };
    }

private:
    int m_number;
    QString m_kind;
    QString m_detail;
};
