#pragma once

#include "core/PatchApplier.h"

#include <chrono>
#include <cstddef>

// Patches applied by libzstd without holding either file in memory: the installed file mapped read-only
// as the frame's reference, the output reserved on the disk at its full size and mapped as the one
// output buffer, the patch read in slices. The output is flushed with msync and fdatasync before done.
class ZstdPatchApplier : public PatchApplier {
public:
    // How much of the patch is read at a time, and how long each apply waits after each such slice; a
    // slowed pace lets a test stop or kill the program during an apply.
    struct Pace {
        size_t sliceBytes = 128 << 10;
        std::chrono::milliseconds pause { 0 };
    };

    ZstdPatchApplier();
    explicit ZstdPatchApplier(Pace pace);

    std::unique_ptr<PatchJob> apply(const QByteArray& old, const QByteArray& patch, const QByteArray& output,
        qint64 contentSize, Progress progress, Done done) override;

private:
    Pace m_pace;
};
