#pragma once

#include "core/PatchApplier.h"

// Patches applied by libzstd without holding either file in memory: the installed file mapped read-only
// as the frame's reference, the output reserved on the disk at its full size and mapped as the one
// output buffer, the patch read in slices. The output is flushed with msync and fdatasync before done.
// For tests of what a kill during an apply leaves, the environment variable
// KELVARO_UPDATE_TEST_APPLY_DELAY_MS=N makes it read the patch 4 KiB at a time and wait N ms after each.
class ZstdPatchApplier : public PatchApplier {
public:
    ZstdPatchApplier();

    std::unique_ptr<PatchJob> apply(const QByteArray& old, const QByteArray& patch, const QByteArray& output,
        qint64 contentSize, Progress progress, Done done) override;

private:
    int m_delayMs = 0;
};
