#pragma once

#include <QString>

// What the update run shows while it works; the window implements it.
class RunReport {
public:
    virtual ~RunReport() = default;
    // Replaces the status log with text.
    virtual void setStatusText(const QString& text) = 0;
    // Adds a line break and text to the end of the status log.
    virtual void appendStatus(const QString& text) = 0;
    // One download begins, goes on (total is -1 while unknown) and ends.
    virtual void downloadStarted() = 0;
    virtual void downloadProgress(qint64 received, qint64 total) = 0;
    virtual void downloadEnded() = 0;
    // ver.txt now names version.
    virtual void versionInstalled(const QString& version) = 0;
};
