#pragma once

#include "core/FileSystem.h"

#include <QByteArray>
#include <functional>
#include <memory>

// The work of one patch under way; destroying it stops the work and waits for it, and no function of it
// is called afterwards.
class PatchJob {
public:
    virtual ~PatchJob() = default;
};

// Applies a patch (one zstd frame made with the installed file as its reference) on a thread of its own,
// so that the window goes on: the installed file is only read, the output is a new file of exactly
// contentSize bytes, checked against the frame's checksum and flushed to the disk before done is called.
// progress and done are called on the thread that started the job, from its event loop, never from
// inside apply.
class PatchApplier {
public:
    struct Result {
        SystemError error; // the output could not be made or written: the disk's failure
        QString refusal; // the patch does not make a checked file from this old file, for the log
        bool ok() const { return !error.failed() && refusal.isEmpty(); }
    };
    using Progress = std::function<void(qint64 written)>;
    using Done = std::function<void(const Result& result)>;

    virtual ~PatchApplier() = default;
    virtual std::unique_ptr<PatchJob> apply(const QByteArray& old, const QByteArray& patch,
        const QByteArray& output, qint64 contentSize, Progress progress, Done done)
        = 0;
};
