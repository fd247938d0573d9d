#pragma once

#include "core/RunError.h"

#include <QString>
#include <optional>

// What the update run shows while it works; the window implements it.
class RunReport {
public:
    virtual ~RunReport() = default;
    // Replaces the status log with text.
    virtual void setStatusText(const QString& text) = 0;
    // Adds a line break and text to the end of the status log.
    virtual void appendStatus(const QString& text) = 0;
    // Downloads begin, go on (received of total bytes of those under way; total is -1 while unknown) and end.
    virtual void downloadStarted() = 0;
    virtual void downloadProgress(qint64 received, qint64 total) = 0;
    virtual void downloadEnded() = 0;
    // ver.txt now names version.
    virtual void versionInstalled(const QString& version) = 0;
    // The run is over; error is what ended it when it ended on a failure it does not test for.
    virtual void runEnded(const std::optional<RunError>& error) = 0;
};
