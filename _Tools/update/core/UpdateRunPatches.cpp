// The part of an update run that brings installed files up to date by patches.
#include "core/UpdateRun.h"

#include "core/FileSystem.h"
#include "core/PatchApplier.h"
#include "core/PatchSink.h"
#include "core/Patches.h"
#include "core/RunError.h"
#include "core/RunReport.h"
#include "core/SafeFiles.h"

QByteArray UpdateRun::urlPath(int index) const
{
    return QString(m_fetchList.entries.at(index)).replace(QLatin1Char('\\'), QLatin1Char('/')).toLatin1();
}

// What an apply writes, beside the patch: a name no run takes for a staged download.
QByteArray UpdateRun::patchOutput(int index) const
{
    return m_staging.folder() + '/' + QByteArray::number(patchNumber(index)) + "/.applied";
}

QList<int> UpdateRun::stagedNumbers() const
{
    QList<int> numbers;
    for (int i = 1; i <= m_fetchList.fetchCount.value(); ++i)
        numbers << i << patchNumber(i);
    return numbers;
}

// The installed copies that a patch could bring up to date, hashed one after another on the hash thread
// while the downloads before them go on.
void UpdateRun::hashInstalled()
{
    if (!m_patchApplier || !m_signing.crypto)
        return;
    for (int i = 1; i < int(m_patches.size()); ++i) {
        if (!m_urls[i])
            continue;
        const QList<QByteArray> from
            = m_sums ? Patches::listedFrom(*m_sums, urlPath(i)) : QList<QByteArray>();
        if (m_sums && from.isEmpty())
            continue;
        const std::optional<QByteArray> target
            = installTarget(m_app.path(), m_fetchList.entries.at(i), m_files);
        if (!target || inStagingFolder(*target))
            continue;
        const FileStatus status = m_files.status(*target, FileSystem::Links::Kept);
        if (status.type != FileStatus::Type::File || status.size > Patches::sizeLimit)
            continue;
        Patch& patch = m_patches[i];
        patch.target = *target;
        patch.oldSize = status.size;
        patch.oldPending = true;
        // The only patch the release has for the entry goes ahead; the hash then tells whether it was
        // made from this copy.
        if (from.size() == 1) {
            patch.oldSha256 = from.first();
            patch.stage = Patch::Stage::Hashed;
        } else {
            patch.stage = Patch::Stage::Hashing;
        }
    }
    installedHashed(0);
}

// Takes the hash of entry index (none for 0), starts the next one, and carries on with what waited for it.
void UpdateRun::installedHashed(int index)
{
    QByteArray digest;
    if (index > 0) {
        Patch& patch = m_patches[index];
        digest = patch.oldHash->finish(patch.oldSize);
        patch.oldHash.reset();
        patch.oldPending = false;
    }
    for (int i = index + 1; i < int(m_patches.size()); ++i) {
        Patch& next = m_patches[i];
        if (!next.oldPending)
            continue;
        // Its patch was given up before it began.
        if (next.stage == Patch::Stage::None) {
            next.oldPending = false;
            continue;
        }
        next.oldHash = m_signing.crypto->hashGrowingFile(next.target);
        next.oldHash->whenHashed(next.oldSize, [this, i] { step([&] { installedHashed(i); }); });
        break;
    }
    if (index == 0)
        return;
    Patch& patch = m_patches[index];
    switch (patch.stage) {
    case Patch::Stage::None:
        break;
    case Patch::Stage::Hashing:
    case Patch::Stage::Hashed:
        patch.oldSha256 = digest;
        patch.stage = Patch::Stage::Hashed;
        break;
    default:
        if (digest.isEmpty())
            notThePatchedCopy(index, QStringLiteral("the installed copy cannot be read"));
        else if (digest != patch.oldSha256)
            notThePatchedCopy(
                index, QStringLiteral("the installed copy is not one the release has a patch from"));
        else if (patch.stage == Patch::Stage::Waiting && patch.held.isEmpty())
            installPatched(index);
        else if (patch.stage == Patch::Stage::Waiting)
            fallBack(index, patch.held);
        break;
    }
    startDownloads();
}

// The patch that went ahead was made from other bytes than the installed ones: whatever it has done goes.
void UpdateRun::notThePatchedCopy(int i, const QString& why)
{
    Patch& patch = m_patches[i];
    const QByteArray output = patchOutput(i);
    switch (patch.stage) {
    case Patch::Stage::Fetching:
        // The download ends at its next bytes, and patchDownloaded falls back.
        patch.held = why;
        patch.sink->refuse(why);
        return;
    case Patch::Stage::Applying:
    case Patch::Stage::Checking:
        patch.job.reset();
        patch.hash.reset();
        check(m_files.removeFile(output), output);
        break;
    case Patch::Stage::Waiting:
        if (patch.held.isEmpty())
            check(m_files.removeFile(output), output);
        break;
    default:
        return;
    }
    dropPatch(i);
    fallBack(i, why);
}

bool UpdateRun::startPatch(int i)
{
    Patch& patch = m_patches[i];
    if (patch.stage != Patch::Stage::Hashed)
        return false;
    patch.stage = Patch::Stage::None;
    const QString& entry = m_fetchList.entries.at(i);
    if (patch.oldSha256.isEmpty()) {
        m_report.appendStatus(
            entry + QStringLiteral(": the installed copy cannot be read; the whole file is downloaded."));
        return false;
    }
    const QByteArray name = Patches::nameFor(urlPath(i), patch.oldSha256);
    if (m_sums) {
        const std::optional<QByteArray> listed = Patches::listedPatch(*m_sums, urlPath(i), patch.oldSha256);
        if (!listed) {
            m_report.appendStatus(entry
                + QStringLiteral(
                    ": the installed copy is not one the release has a patch from; the whole file is "
                    "downloaded."));
            return false;
        }
        patch.expected = *listed;
    }
    const std::optional<QUrl> url = entryUrl(m_state.serverBaseUrl, QString::fromLatin1(name));
    if (!url)
        return false;

    const int number = patchNumber(i);
    const QString fileName = path2file(QString::fromLatin1(name));
    // A part of the patch for another installed copy goes.
    if (m_staging.recordedUrl(number) != url->toEncoded()) {
        const QByteArray folder = folderOf(m_staging.copyOf(number, fileName));
        m_staging.removeRecord(number);
        check(m_files.removeTree(folder), folder);
    }
    const QByteArray staged = stagingPlace(number, fileName);
    const StagedPart part = m_staging.partOf(number, fileName);
    patch.copy = std::make_unique<StagedCopy>(
        m_files, m_staging, number, staged, url->toEncoded(), m_sums ? m_signing.crypto : nullptr);
    check(patch.copy->open(part.from > 0), staged);
    patch.sink = std::make_unique<PatchSink>(*patch.copy, m_files.freeSpace(m_staging.folder()));

    patch.stage = Patch::Stage::Fetching;
    ++m_downloading;
    m_fetcher.start(stagedRequest(i, *url, patch.sink.get(), part),
        [this, i](const FetchResult& result) { step([&] { patchDownloaded(i, result); }); });
    return true;
}

void UpdateRun::patchDownloaded(int i, const FetchResult& result)
{
    Patch& patch = m_patches[i];
    if (!patch.held.isEmpty()) {
        dropPatch(i);
        fallBack(i, patch.held);
        return;
    }
    const QString refusal = patch.sink->refusal();
    if (result.status == FetchResult::Status::SinkFailed && refusal.isEmpty()) {
        stagingFailed(patch.copy->failure(), patch.copy->path());
    }
    if (!refusal.isEmpty()) {
        dropPatch(i);
        fallBack(i, QStringLiteral("the patch is not taken (") + refusal + QLatin1Char(')'));
        return;
    }
    if (!result.ok()) {
        // A part cut short stays for a later run to continue; a patch that never began goes.
        if (patch.copy->begun())
            patch.copy->close();
        else
            dropPatch(i);
        fallBack(i, QStringLiteral("the patch could not be fetched (") + result.error + QLatin1Char(')'));
        return;
    }
    if (const SystemError error = patch.copy->finish(); error.failed()) {
        stagingFailed(error, patch.copy->path());
    }
    if (m_sums && patch.copy->digest() != patch.expected) {
        dropPatch(i);
        fallBack(i, QStringLiteral("the patch's SHA-256 does not match the signed list"));
        return;
    }
    // The head as it lies on the disk: a continued part's first bytes came in an earlier run.
    const QByteArray path = patch.copy->path();
    QByteArray head(Patches::headSize, Qt::Uninitialized);
    SystemError error;
    const FileSystem::Handle handle = m_files.openFile(path, error);
    check(error, path);
    const qint64 got = m_files.read(handle, head.data(), head.size(), error);
    m_files.close(handle);
    check(error, path);
    head.truncate(got);
    const qint64 patchSize = m_files.status(path, FileSystem::Links::Kept).size;
    const Patches::HeadCheck judged
        = Patches::checkHead(head, patchSize, m_files.freeSpace(m_staging.folder()));
    if (!judged.ok()) {
        dropPatch(i);
        fallBack(i, QStringLiteral("the patch is not taken (") + judged.refusal + QLatin1Char(')'));
        return;
    }
    patch.patchSize = patchSize;
    patch.contentSize = judged.head->contentSize;
    const QByteArray output = patchOutput(i);
    check(m_files.removeFile(output), output);
    patch.stage = Patch::Stage::Applying;
    m_downloads[i].received = patchSize;
    m_downloads[i].total = patchSize + patch.contentSize;
    progressed();
    patch.job = m_patchApplier->apply(
        patch.target, path, output, patch.contentSize,
        [this, i](qint64 written) {
            step([&] {
                Patch& applying = m_patches[i];
                m_downloads[i].received = applying.patchSize + written;
                // A signed entry's output is hashed right behind the apply.
                if (m_sums) {
                    if (!applying.hash)
                        applying.hash = m_signing.crypto->hashGrowingFile(patchOutput(i));
                    applying.hash->written(written);
                }
                progressed();
            });
        },
        [this, i](const PatchApplier::Result& applyResult) {
            step([&] {
                if (applyResult.error.failed()) {
                    stagingFailed(applyResult.error, patchOutput(i));
                }
                applied(i, applyResult.ok(), applyResult.refusal);
            });
        });
}

void UpdateRun::applied(int i, bool ok, const QString& refusal)
{
    Patch& patch = m_patches[i];
    patch.job.reset();
    const QByteArray output = patchOutput(i);
    if (!ok) {
        patch.hash.reset();
        check(m_files.removeFile(output), output);
        dropPatch(i);
        fallBack(i, refusal);
        return;
    }
    if (!m_sums) {
        appliedChecked(i);
        return;
    }
    patch.stage = Patch::Stage::Checking;
    if (!patch.hash)
        patch.hash = m_signing.crypto->hashGrowingFile(output);
    patch.hash->whenHashed(patch.contentSize, [this, i] { step([&] { appliedChecked(i); }); });
}

// The applied file checks out: the frame's checksum held, and in a signed release its SHA-256 is the
// entry's. It becomes the entry's staged copy.
void UpdateRun::appliedChecked(int i)
{
    Patch& patch = m_patches[i];
    const QByteArray output = patchOutput(i);
    if (m_sums) {
        const QByteArray digest = patch.hash ? patch.hash->finish(patch.contentSize) : QByteArray();
        patch.hash.reset();
        if (digest.isEmpty() || digest != m_expected[i]) {
            check(m_files.removeFile(output), output);
            dropPatch(i);
            fallBack(i, QStringLiteral("what the patch made does not match the signed list"));
            return;
        }
    }
    if (patch.oldPending) {
        patch.stage = Patch::Stage::Waiting;
        patch.held.clear();
        return;
    }
    installPatched(i);
}

// The checked output of entry i's patch becomes its staged copy.
void UpdateRun::installPatched(int i)
{
    Patch& patch = m_patches[i];
    const QByteArray output = patchOutput(i);
    const QString& entry = m_fetchList.entries.at(i);
    const QByteArray staged = stagingPlace(i, path2file(entry));
    // No part of a whole download is continued onto the patched copy.
    m_staging.removeRecord(i);
    check(m_files.rename(output, staged), staged);
    m_report.appendStatus(entry + QStringLiteral(": a ") + Patches::shownSize(patch.patchSize)
        + QStringLiteral(" patch instead of ") + Patches::shownSize(patch.contentSize));
    patch.stage = Patch::Stage::None;
    --m_downloading;
    startDownloads();
    if (m_downloading == 0 && m_nextDownload > m_fetchList.fetchCount.value())
        allDownloaded();
}

void UpdateRun::fallBack(int i, QString why)
{
    Patch& patch = m_patches[i];
    // The line waits for the installed copy's hash, which may give the truer reason.
    if (patch.oldPending) {
        patch.stage = Patch::Stage::Waiting;
        patch.held = std::move(why);
        return;
    }
    patch.held.clear();
    m_report.appendStatus(m_fetchList.entries.at(i) + QStringLiteral(": ") + why
        + QStringLiteral("; the whole file is downloaded."));
    patch.stage = Patch::Stage::None;
    m_downloads[i].received = 0;
    m_downloads[i].total = -1;
    --m_downloading;
    startWhole(i);
}

// The patch's staged part and its record go, so that no later run continues it.
void UpdateRun::dropPatch(int i)
{
    Patch& patch = m_patches[i];
    if (!patch.copy)
        return;
    patch.copy->close();
    const QByteArray folder = folderOf(patch.copy->path());
    m_staging.removeRecord(patchNumber(i));
    check(m_files.removeTree(folder), folder);
    patch.sink.reset();
    patch.copy.reset();
}
