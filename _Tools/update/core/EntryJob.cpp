#include "core/EntryJob.h"

#include "core/Crypto.h"
#include "core/Install.h"
#include "core/PatchApplier.h"
#include "core/PatchSink.h"
#include "core/Patches.h"
#include "core/Paths.h"
#include "core/RunReport.h"
#include "core/SafeFiles.h"
#include "core/Staging.h"

EntryJob::EntryJob(const Services& services, int number, PlannedEntry entry, Done done)
    : m_services(services)
    , m_number(number)
    , m_entry(std::move(entry))
    , m_done(std::move(done))
{
}

EntryJob::~EntryJob() = default;

QByteArray EntryJob::stagedCopy() const
{
    return m_services.staging.copyOf(m_number, path2file(m_entry.entry));
}

void EntryJob::start()
{
    if (!startPatch())
        startWhole();
}

void EntryJob::failed(const QString& why)
{
    m_done({ Result::End::Failed, why, {}, {} });
}

void EntryJob::diskFailed(const SystemError& error, const QByteArray& path)
{
    m_done({ Result::End::DiskFailed, {}, error, path });
}

void EntryJob::progress(qint64 received, qint64 total)
{
    m_received = received;
    m_total = total;
    m_services.progressed();
}

void EntryJob::stop()
{
    if (m_copy)
        m_copy->close();
    m_job.reset();
    m_outputHash.reset();
    m_oldHash.reset();
    m_oldPending = false;
    if (m_patchCopy)
        m_patchCopy->close();
    // An output cut off holds the whole file's blocks, and one made waits for no later run.
    if (m_stage == Stage::Applying || m_stage == Stage::Checking || m_stage == Stage::Waiting)
        m_services.files.removeFile(m_services.staging.patchOutput(m_number));
    m_stage = Stage::None;
}

// The whole file.

void EntryJob::startWhole()
{
    Staging& staging = m_services.staging;
    const QString name = path2file(m_entry.entry);
    const QByteArray staged = staging.placeFor(m_number, name);
    const StagedPart part = staging.partOf(m_number, name);
    m_copy = std::make_unique<StagedCopy>(
        m_services.files, staging, m_number, staged, m_entry.url->toEncoded(), m_services.signedBy);
    check(m_copy->open(part.from > 0), staged);
    m_services.fetcher.start(stagedRequest(*m_entry.url, m_copy.get(), part.from, part.total, part.validator),
        [this](const FetchResult& result) { m_services.step([&] { downloaded(result); }); });
}

Fetcher::Request EntryJob::stagedRequest(
    const QUrl& url, BodySink* sink, qint64 from, qint64 total, const QByteArray& validator)
{
    Fetcher::Request request;
    request.url = url;
    request.sink = sink;
    request.resumeFrom = from;
    request.resumeTotal = total;
    request.validator = validator;
    request.progress = [this](qint64 received, qint64 total) { progress(received, total); };
    return request;
}

void EntryJob::downloaded(const FetchResult& result)
{
    // A write that fails ends the run: nothing is installed and the disk has its space back.
    if (result.status == FetchResult::Status::SinkFailed) {
        diskFailed(m_copy->failure(), m_copy->path());
        return;
    }
    if (result.wholeNeeded) {
        m_services.report.appendStatus(m_entry.entry
            + QStringLiteral(": the server did not continue the part staged earlier (") + result.error
            + QStringLiteral("); the whole file is downloaded."));
        m_copy.reset();
        m_services.staging.removeRecord(m_number);
        startWhole();
        return;
    }
    QString failure = result.error;
    if (result.ok()) {
        if (const SystemError error = m_copy->finish(); error.failed()) {
            diskFailed(error, m_copy->path());
            return;
        }
        // A copy the maker did not sign goes, so that no later run continues it.
        if (m_services.signedBy && m_copy->digest() != m_entry.expected) {
            failure = QStringLiteral("its SHA-256 does not match the signed list");
            m_services.staging.removeRecord(m_number);
            check(m_services.files.removeFile(m_copy->path()), m_copy->path());
        }
    }
    if (!failure.isEmpty()) {
        // A rest that the server did not give is asked for whole next time.
        if (!m_copy->begun())
            m_services.staging.removeRecord(m_number);
        failed(failure);
        return;
    }
    m_done({});
}

// The installed copy and its hash.

std::optional<EntryJob::InstalledCopy> EntryJob::installedCopy(
    const Services& services, const PlannedEntry& entry)
{
    if (!services.patches || !services.hashes || !entry.fetched())
        return std::nullopt;
    const std::optional<QByteArray> target = services.install.targetOf(entry.entry);
    if (!target)
        return std::nullopt;
    const FileStatus status = services.files.status(*target, FileSystem::Links::Kept);
    if (status.type != FileStatus::Type::File || status.size > Patches::sizeLimit)
        return std::nullopt;
    return InstalledCopy { *target, status.size };
}

bool EntryJob::wantsInstalledHash()
{
    if (m_entry.patches && m_entry.patches->isEmpty())
        return false;
    const std::optional<InstalledCopy> installed = installedCopy(m_services, m_entry);
    if (!installed)
        return false;
    m_target = installed->target;
    m_oldSize = installed->size;
    m_oldPending = true;
    // The only patch the release has for the entry goes ahead; the hash then tells whether it was made
    // from this copy.
    if (m_entry.patches && m_entry.patches->size() == 1) {
        m_oldSha256 = m_entry.patches->first().from;
        m_stage = Stage::Hashed;
    } else {
        m_stage = Stage::Hashing;
    }
    return true;
}

bool EntryJob::waitsForHash() const
{
    return m_stage == Stage::Hashing;
}

bool EntryJob::startInstalledHash(Hashed hashed)
{
    if (!m_oldPending)
        return false;
    // Its patch was given up before it began.
    if (m_stage == Stage::None) {
        m_oldPending = false;
        return false;
    }
    m_oldHash = m_services.hashes->hashGrowingFile(m_target);
    m_oldHash->whenHashed(m_oldSize, [this, hashed = std::move(hashed)] {
        m_services.step([&] {
            const QByteArray digest = m_oldHash->finish(m_oldSize);
            m_oldHash.reset();
            m_oldPending = false;
            installedHashed(digest);
            hashed();
        });
    });
    return true;
}

void EntryJob::installedHashed(const QByteArray& digest)
{
    switch (m_stage) {
    case Stage::None:
        break;
    case Stage::Hashing:
    case Stage::Hashed:
        m_oldSha256 = digest;
        m_stage = Stage::Hashed;
        break;
    default:
        if (digest.isEmpty())
            notThePatchedCopy(QStringLiteral("the installed copy cannot be read"));
        else if (digest != m_oldSha256)
            notThePatchedCopy(QStringLiteral("the installed copy is not one the release has a patch from"));
        else if (m_stage == Stage::Waiting && m_held.isEmpty())
            patchStaged();
        else if (m_stage == Stage::Waiting)
            fallBack(m_held);
        break;
    }
}

// The patch that went ahead was made from other bytes than the installed ones: whatever it has done goes.
void EntryJob::notThePatchedCopy(const QString& why)
{
    const QByteArray output = m_services.staging.patchOutput(m_number);
    switch (m_stage) {
    case Stage::Fetching:
        // The download ends at its next bytes, and patchDownloaded falls back.
        m_held = why;
        m_sink->refuse(why);
        return;
    case Stage::Applying:
    case Stage::Checking:
        m_job.reset();
        m_outputHash.reset();
        check(m_services.files.removeFile(output), output);
        break;
    case Stage::Waiting:
        if (m_held.isEmpty())
            check(m_services.files.removeFile(output), output);
        break;
    default:
        return;
    }
    dropPatch();
    fallBack(why);
}

// The patch.

bool EntryJob::startPatch()
{
    if (m_stage != Stage::Hashed)
        return false;
    m_stage = Stage::None;
    RunReport& report = m_services.report;
    if (m_oldSha256.isEmpty()) {
        report.appendStatus(m_entry.entry
            + QStringLiteral(": the installed copy cannot be read; the whole file is downloaded."));
        return false;
    }
    const PlannedPatch* listed = m_entry.patchFrom(m_oldSha256);
    if (m_entry.patches && !listed) {
        report.appendStatus(m_entry.entry
            + QStringLiteral(": the installed copy is not one the release has a patch from; the whole file "
                             "is downloaded."));
        return false;
    }
    m_patchSha256 = listed ? listed->sha256 : QByteArray();
    const std::optional<QUrl> url = patchUrl(m_services.serverBaseUrl, m_entry, m_oldSha256);
    if (!url)
        return false;

    Staging& staging = m_services.staging;
    const int number = m_services.staging.patchNumber(m_number);
    const QString fileName = path2file(QString::fromLatin1(Patches::nameFor(m_entry.path, m_oldSha256)));
    // A part of the patch for another installed copy goes.
    if (staging.recordedUrl(number) != url->toEncoded())
        staging.drop(number);
    const QByteArray staged = staging.placeFor(number, fileName);
    const StagedPart part = staging.partOf(number, fileName);
    m_patchCopy = std::make_unique<StagedCopy>(
        m_services.files, staging, number, staged, url->toEncoded(), m_services.signedBy);
    check(m_patchCopy->open(part.from > 0), staged);
    m_sink = std::make_unique<PatchSink>(*m_patchCopy, m_services.files.freeSpace(staging.folder()));

    m_stage = Stage::Fetching;
    m_services.fetcher.start(stagedRequest(*url, m_sink.get(), part.from, part.total, part.validator),
        [this](const FetchResult& result) { m_services.step([&] { patchDownloaded(result); }); });
    return true;
}

void EntryJob::patchDownloaded(const FetchResult& result)
{
    if (!m_held.isEmpty()) {
        dropPatch();
        fallBack(m_held);
        return;
    }
    const QString refusal = m_sink->refusal();
    if (result.status == FetchResult::Status::SinkFailed && refusal.isEmpty()) {
        diskFailed(m_patchCopy->failure(), m_patchCopy->path());
        return;
    }
    if (!refusal.isEmpty()) {
        dropPatch();
        fallBack(QStringLiteral("the patch is not taken (") + refusal + QLatin1Char(')'));
        return;
    }
    if (!result.ok()) {
        // A part cut short stays for a later run to continue; a patch that never began goes.
        if (m_patchCopy->begun())
            m_patchCopy->close();
        else
            dropPatch();
        fallBack(QStringLiteral("the patch could not be fetched (") + result.error + QLatin1Char(')'));
        return;
    }
    if (const SystemError error = m_patchCopy->finish(); error.failed()) {
        diskFailed(error, m_patchCopy->path());
        return;
    }
    if (m_services.signedBy && m_patchCopy->digest() != m_patchSha256) {
        dropPatch();
        fallBack(QStringLiteral("the patch's SHA-256 does not match the signed list"));
        return;
    }
    // The head as it lies on the disk: a continued part's first bytes came in an earlier run.
    FileSystem& files = m_services.files;
    const QByteArray path = m_patchCopy->path();
    const QByteArray head = readStart(files, path, Patches::headSize);
    const qint64 patchSize = files.status(path, FileSystem::Links::Kept).size;
    const Patches::HeadCheck judged
        = Patches::checkHead(head, patchSize, files.freeSpace(m_services.staging.folder()));
    if (!judged.ok()) {
        dropPatch();
        fallBack(QStringLiteral("the patch is not taken (") + judged.refusal + QLatin1Char(')'));
        return;
    }
    m_patchSize = patchSize;
    m_contentSize = judged.head->contentSize;
    const QByteArray output = m_services.staging.patchOutput(m_number);
    check(files.removeFile(output), output);
    m_stage = Stage::Applying;
    progress(patchSize, patchSize + m_contentSize);
    m_job = m_services.patches->apply(
        m_target, path, output, m_contentSize,
        [this](qint64 written) {
            m_services.step([&] {
                // A signed entry's output is hashed right behind the apply.
                if (m_services.signedBy) {
                    if (!m_outputHash)
                        m_outputHash
                            = m_services.signedBy->hashGrowingFile(m_services.staging.patchOutput(m_number));
                    m_outputHash->written(written);
                }
                progress(m_patchSize + written, m_total);
            });
        },
        [this](const PatchApplier::Result& applyResult) {
            m_services.step([&] {
                if (applyResult.error.failed()) {
                    diskFailed(applyResult.error, m_services.staging.patchOutput(m_number));
                    return;
                }
                applied(applyResult.ok(), applyResult.refusal);
            });
        });
}

void EntryJob::applied(bool ok, const QString& refusal)
{
    m_job.reset();
    const QByteArray output = m_services.staging.patchOutput(m_number);
    if (!ok) {
        m_outputHash.reset();
        check(m_services.files.removeFile(output), output);
        dropPatch();
        fallBack(refusal);
        return;
    }
    if (!m_services.signedBy) {
        appliedChecked();
        return;
    }
    m_stage = Stage::Checking;
    if (!m_outputHash)
        m_outputHash = m_services.signedBy->hashGrowingFile(output);
    m_outputHash->whenHashed(m_contentSize, [this] { m_services.step([&] { appliedChecked(); }); });
}

// The applied file checks out: the frame's checksum held, and in a signed release its SHA-256 is the
// entry's. It becomes the entry's staged copy once the installed copy is known to be the one it is from.
void EntryJob::appliedChecked()
{
    const QByteArray output = m_services.staging.patchOutput(m_number);
    if (m_services.signedBy) {
        const QByteArray digest = m_outputHash ? m_outputHash->finish(m_contentSize) : QByteArray();
        m_outputHash.reset();
        if (digest.isEmpty() || digest != m_entry.expected) {
            check(m_services.files.removeFile(output), output);
            dropPatch();
            fallBack(QStringLiteral("what the patch made does not match the signed list"));
            return;
        }
    }
    if (m_oldPending) {
        m_stage = Stage::Waiting;
        m_held.clear();
        return;
    }
    patchStaged();
}

// The checked output of the patch becomes the entry's staged copy.
void EntryJob::patchStaged()
{
    Staging& staging = m_services.staging;
    const QByteArray output = staging.patchOutput(m_number);
    const QByteArray staged = staging.placeFor(m_number, path2file(m_entry.entry));
    // No part of a whole download is continued onto the patched copy.
    staging.removeRecord(m_number);
    check(m_services.files.rename(output, staged), staged);
    m_services.report.appendStatus(m_entry.entry + QStringLiteral(": a ") + Patches::shownSize(m_patchSize)
        + QStringLiteral(" patch instead of ") + Patches::shownSize(m_contentSize));
    m_stage = Stage::None;
    m_done({});
}

void EntryJob::fallBack(QString why)
{
    // The line waits for the installed copy's hash, which may give the truer reason.
    if (m_oldPending) {
        m_stage = Stage::Waiting;
        m_held = std::move(why);
        return;
    }
    m_held.clear();
    m_services.report.appendStatus(
        m_entry.entry + QStringLiteral(": ") + why + QStringLiteral("; the whole file is downloaded."));
    m_stage = Stage::None;
    m_received = 0;
    m_total = -1;
    startWhole();
}

// The patch's staged part and its record go, so that no later run continues it.
void EntryJob::dropPatch()
{
    if (!m_patchCopy)
        return;
    m_patchCopy->close();
    m_services.staging.drop(m_services.staging.patchNumber(m_number));
    m_sink.reset();
    m_patchCopy.reset();
}
