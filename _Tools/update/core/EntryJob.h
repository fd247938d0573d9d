#pragma once

#include "core/Fetcher.h"
#include "core/FileSystem.h"
#include "core/UpdatePlan.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Crypto;
class GameInstall;
class GrowingFileHash;
class PatchApplier;
class PatchJob;
class PatchSink;
class RunReport;
class StagedCopy;
class Staging;

// One entry of a run, from its first request to its staged copy: the whole file downloaded, or its
// installed copy hashed, the patch from those bytes fetched, applied and checked, and the whole file
// downloaded after all when the patch is not taken. It owns its staged copies and ends with one result.
// Where the plan has a single patch for the entry, that patch goes ahead while the installed copy is
// still hashed, and the job's end waits for the hash.
class EntryJob {
public:
    // What the jobs of a run share.
    struct Services {
        Fetcher& fetcher;
        FileSystem& files;
        Staging& staging;
        RunReport& report;
        const GameInstall& install;
        // With a signed list: every staged copy is hashed and held to its signed line.
        const Crypto* signedBy = nullptr;
        // Patches are tried where both are there; the crypto hashes the installed copies.
        PatchApplier* patches = nullptr;
        const Crypto* hashes = nullptr;
        QString serverBaseUrl;
        // Runs a piece of the job as a step of the run: what it throws ends the run.
        std::function<void(const std::function<void()>&)> step;
        // The bytes under way changed.
        std::function<void()> progressed;
    };

    struct Result {
        enum class End {
            Staged, // the entry's checked copy is staged
            Failed, // why says it, for the log
            DiskFailed, // the staging disk failed at path
        };
        End end = End::Staged;
        QString why;
        SystemError error;
        QByteArray path;
    };
    using Done = std::function<void(const Result& result)>;
    // The installed copy's hash is in; the run starts the next one.
    using Hashed = std::function<void()>;

    // An installed copy a patch could bring up to date: a file within a patch's reach.
    struct InstalledCopy {
        QByteArray target;
        qint64 size = 0;
    };
    static std::optional<InstalledCopy> installedCopy(const Services& services, const PlannedEntry& entry);

    EntryJob(const Services& services, int number, PlannedEntry entry, Done done);
    ~EntryJob();
    EntryJob(const EntryJob&) = delete;
    EntryJob& operator=(const EntryJob&) = delete;

    const PlannedEntry& entry() const { return m_entry; }
    // Whether a patch may bring the installed copy up to date: then its hash is wanted.
    bool wantsInstalledHash();
    // Starts hashing the installed copy, unless the job no longer needs it; hashed is called once done.
    // After the job has taken the hash, and acted on it, hashed is called.
    bool startInstalledHash(Hashed hashed);
    // The job's start waits for the installed copy's hash.
    bool waitsForHash() const;
    void start();
    // Ends whatever is under way; what a later run can continue stays staged, no function is called after.
    void stop();
    // Where the checked copy lies once staged.
    QByteArray stagedCopy() const;
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }
    // The job has a copy of its own under way or staged, and counts in the progress.
    bool counted() const { return m_copy != nullptr || m_total >= 0; }

private:
    enum class Stage { None, Hashing, Hashed, Fetching, Applying, Checking, Waiting };

    void startWhole();
    Fetcher::Request stagedRequest(
        const QUrl& url, BodySink* sink, qint64 from, qint64 total, const QByteArray& validator);
    void downloaded(const FetchResult& result);
    void installedHashed(const QByteArray& digest);
    bool startPatch();
    void patchDownloaded(const FetchResult& result);
    void applied(bool ok, const QString& refusal);
    void appliedChecked();
    void patchStaged();
    void notThePatchedCopy(const QString& why);
    void fallBack(QString why);
    void dropPatch();
    void failed(const QString& why);
    void diskFailed(const SystemError& error, const QByteArray& path);
    void progress(qint64 received, qint64 total);

    const Services& m_services;
    int m_number;
    PlannedEntry m_entry;
    Done m_done;
    qint64 m_received = 0;
    qint64 m_total = -1;

    std::unique_ptr<StagedCopy> m_copy;

    // The patch's way: the installed copy, its hash, the patch's copy and its apply.
    Stage m_stage = Stage::None;
    QByteArray m_target;
    qint64 m_oldSize = 0;
    // The installed copy's SHA-256: taken, or the one its patch is from while m_oldPending.
    QByteArray m_oldSha256;
    bool m_oldPending = false;
    std::unique_ptr<GrowingFileHash> m_oldHash;
    // Why the patch is not taken, found before its end; when Waiting with none, its output checked out.
    QString m_held;
    // The patch's own SHA-256 in the signed list.
    QByteArray m_patchSha256;
    std::unique_ptr<GrowingFileHash> m_outputHash;
    std::unique_ptr<StagedCopy> m_patchCopy;
    std::unique_ptr<PatchSink> m_sink;
    qint64 m_patchSize = 0;
    qint64 m_contentSize = 0;
    std::unique_ptr<PatchJob> m_job;
};
