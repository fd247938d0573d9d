#include "core/UpdateRun.h"

#include "core/FileSystem.h"
#include "core/Install.h"
#include "core/PatchApplier.h"
#include "core/PatchSink.h"
#include "core/Patches.h"
#include "core/RunError.h"
#include "core/RunReport.h"
#include "core/SafeFiles.h"

// The game folder's lock, held while this object lives.
class UpdateRun::Lock {
public:
    Lock(FileSystem& files, QByteArray path)
        : m_files(files)
        , m_path(std::move(path))
    {
        SystemError error;
        m_handle = m_files.lock(m_path, m_held, error);
        check(error, m_path);
    }
    ~Lock()
    {
        if (m_handle != FileSystem::noHandle)
            m_files.unlock(m_handle, m_path);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Another updater has the lock.
    bool heldElsewhere() const { return m_held; }

private:
    FileSystem& m_files;
    QByteArray m_path;
    FileSystem::Handle m_handle = FileSystem::noHandle;
    bool m_held = false;
};

namespace {

// The maker's list of a release and its signature, beside info.ver on the server.
const char* const listFiles[] = { "SHA256SUMS", "SHA256SUMS.minisig" };

}

UpdateRun::UpdateRun(const AppFolder& app, const UpdaterState& state, Fetcher& fetcher, FileSystem& files,
    RunReport& report, Signing signing, PatchApplier* patches)
    : m_app(app)
    , m_state(state)
    , m_fetcher(fetcher)
    , m_files(files)
    , m_report(report)
    , m_signing(std::move(signing))
    , m_patchApplier(patches)
    , m_staging(files, app.staging())
{
}

UpdateRun::~UpdateRun()
{
    cancel();
}

// Each piece of the run, whether the window or a fetch calls it: a failure it does not test for stops the
// fetches and ends the run with the error, which the window reports. Nothing is thrown past it.
void UpdateRun::step(const std::function<void()>& body)
{
    std::optional<RunError> error;
    try {
        body();
        return;
    } catch (...) {
        error = RunError::ofCurrentException();
    }
    try {
        stopDownloads();
    } catch (...) {
        // The run ends on the first failure; what it left, the next run removes.
    }
    m_lock.reset();
    m_running = false;
    m_report.runEnded(error);
}

void UpdateRun::start(Fetcher::Connection connection, const QString& proxyHost, const QString& proxyPort)
{
    m_running = true;
    step([&] {
        switch (connection) {
        case Fetcher::Connection::System:
            m_report.setStatusText(QStringLiteral("Connecting to i-net using default connection........"));
            break;
        case Fetcher::Connection::Direct:
            m_report.setStatusText(QStringLiteral("Connecting to i-net using direct connection........."));
            break;
        case Fetcher::Connection::Proxy:
            m_report.setStatusText(QStringLiteral("Connecting to i-net via proxy - ") + proxyHost
                + QLatin1Char(':') + proxyPort);
            break;
        }
        m_fetcher.setConnection(connection, proxyHost, proxyPort);

        m_lock = std::make_unique<Lock>(m_files, m_app.lockFile());
        if (m_lock->heldElsewhere()) {
            m_lock.reset();
            m_report.appendStatus(QStringLiteral(
                "Error. Another copy of the updater is updating this game folder; nothing was done."));
            end();
            return;
        }
        Fetcher::Request request;
        request.url = entryUrl(m_state.serverBaseUrl, QStringLiteral("info.ver")).value();
        m_fetcher.start(request, [this](const FetchResult& result) { step([&] { infoFetched(result); }); });
    });
}

void UpdateRun::infoFetched(const FetchResult& result)
{
    const QByteArray& infoBytes = result.body;
    // A sign-in page that a network answers for every address is no update description.
    const bool webPage = result.ok() && result.webPage;
    if (infoBytes.size() < 2 || webPage) {
        m_report.appendStatus(QStringLiteral("Error. No connection or information file missing!"));
        const QString why = webPage ? QStringLiteral("the answer is a web page, not the update description: "
                                                     "does this network ask you to sign in first?")
            : result.ok()           ? QString()
                                    : result.error;
        if (!why.isEmpty())
            m_report.appendStatus(
                QStringLiteral("Error. Fetching info.ver failed (") + why + QStringLiteral(")."));
        end();
        return;
    }

    m_report.appendStatus(QStringLiteral("Info Found. Looking for new version...."));
    if (!m_signing.required()) {
        useInfo(infoBytes);
        return;
    }
    if (!m_signing.key) {
        refuse(QStringLiteral("The updater's public key is not a minisign key (") + m_signing.keyError
            + QLatin1Char(')'));
        return;
    }
    // The maker's signed list of the release, both of its files at once.
    m_infoBytes = infoBytes;
    for (const int part : { 0, 1 }) {
        Fetcher::Request request;
        request.url = entryUrl(m_state.serverBaseUrl, QLatin1String(listFiles[part])).value();
        m_fetcher.start(request,
            [this, part](const FetchResult& fetched) { step([&] { listPartFetched(part, fetched); }); });
    }
}

void UpdateRun::listPartFetched(int part, const FetchResult& result)
{
    m_listParts[part] = result;
    if (!m_listParts[0] || !m_listParts[1])
        return;
    for (const int each : { 0, 1 }) {
        if (!m_listParts[each]->ok()) {
            refuse(QLatin1String(listFiles[each]) + QStringLiteral(" could not be fetched (")
                + m_listParts[each]->error + QLatin1Char(')'));
            return;
        }
    }
    QByteArray accepted;
    if (m_files.status(m_app.acceptedList(), FileSystem::Links::Kept).type == FileStatus::Type::File)
        m_files.readFile(m_app.acceptedList(), 64, accepted);
    SignedList list = checkSignedList(*m_signing.crypto, *m_signing.key, m_listParts[0]->body,
        m_listParts[1]->body, readAcceptedTime(accepted), m_infoBytes);
    if (!list.ok()) {
        refuse(list.error);
        return;
    }
    m_sums = std::move(list.sums);
    m_listTime = list.time;
    useInfo(m_infoBytes);
}

// A release that the maker's signature does not cover: nothing of it is installed.
void UpdateRun::refuse(const QString& why)
{
    stopDownloads();
    removeInfoFile();
    m_report.appendStatus(QStringLiteral("Error. ") + why + QStringLiteral("; nothing was installed."));
    end();
}

void UpdateRun::useInfo(const QByteArray& infoBytes)
{
    m_app.makeCurrent(m_files);
    // What a run that was cut off left in the updater's folder goes before anything new is written.
    removeInfoFile();
    check(m_files.removeFile(temporaryFor(m_app.verTxt())), temporaryFor(m_app.verTxt()));
    writeNewFile(m_files, m_app.infoFile(), infoBytes, false);
    m_fetchList = parseInfoFile(m_files, m_app.infoFile(), m_state.installedVersion, m_newestVersion);

    // An entry that could name a file above the server's base is never fetched, and the install skips
    // it: the downloads are counted without it.
    const int count = m_fetchList.fetchCount.value();
    QList<QByteArray> urls { QByteArray() };
    // A patch staged for an entry is kept whatever installed copy it was for: which one is known later.
    QList<QByteArray> patchPrefixes(patchNumber(count) + 1);
    for (int i = 1; i <= count; ++i) {
        QString& entry = m_fetchList.entries[i];
        entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
        m_urls[i] = entryUrl(m_state.serverBaseUrl, entry);
        if (m_urls[i])
            patchPrefixes[patchNumber(i)]
                = entryUrl(m_state.serverBaseUrl, entry + QStringLiteral(".from-")).value().toEncoded();
        entry.replace(QLatin1Char('/'), QLatin1Char('\\'));
        urls << (m_urls[i] ? m_urls[i]->toEncoded() : QByteArray());
        if (m_urls[i])
            ++m_downloadCount;
    }
    // Each file fetched is one the maker listed, in its URL form.
    for (int i = 1; m_sums && i <= count; ++i) {
        if (!m_urls[i])
            continue;
        const QByteArray path
            = QString(m_fetchList.entries.at(i)).replace(QLatin1Char('\\'), QLatin1Char('/')).toLatin1();
        m_expected[i] = m_sums->sha256(path).value_or(QByteArray());
        if (m_expected[i].isEmpty()) {
            refuse(QString::fromLatin1(path) + QStringLiteral(" is not in the signed list"));
            return;
        }
    }
    m_staging.keepFor(urls, patchPrefixes);

    if (count == 0) {
        m_report.appendStatus(QStringLiteral("You have the newest version!"));
        removeInfoFile();
        acceptList();
        m_report.appendStatus(QStringLiteral("Completed"));
        end();
        return;
    }
    m_downloads.resize(count + 1);
    m_patches.resize(count + 1);
    if (m_files.status(m_staging.folder(), FileSystem::Links::Kept).type == FileStatus::Type::Missing)
        check(m_files.makeFolder(m_staging.folder()), m_staging.folder());
    m_report.downloadStarted();
    hashInstalled();
    startDownloads();
    if (m_downloading == 0 && m_nextDownload > count)
        allDownloaded();
}

// Starts the next downloads, in the order of the list, while fewer than parallelDownloads are under way.
// An entry whose installed copy is still being hashed waits for its hash, and those behind it with it.
void UpdateRun::startDownloads()
{
    const Byte count = m_fetchList.fetchCount;
    while (m_downloading < parallelDownloads && m_nextDownload <= count.value()) {
        const int i = m_nextDownload;
        if (m_patches[i].stage == Patch::Stage::Hashing)
            return;
        ++m_nextDownload;
        if (!m_urls[i])
            continue;
        m_report.appendStatus(
            QStringLiteral("Downloading file %1 of %2").arg(++m_downloadsStarted).arg(m_downloadCount));
        if (!startPatch(i))
            startWhole(i);
    }
}

void UpdateRun::startWhole(int i)
{
    const QUrl url = *m_urls[i];
    const QString name = path2file(m_fetchList.entries.at(i));
    const QByteArray staged = stagingPlace(i, name);
    const StagedPart part = m_staging.partOf(i, name);
    Download& download = m_downloads[i];
    download.copy = std::make_unique<StagedCopy>(
        m_files, m_staging, i, staged, url.toEncoded(), m_sums ? m_signing.crypto : nullptr);
    check(download.copy->open(part.from > 0), staged);

    ++m_downloading;
    m_fetcher.start(stagedRequest(i, url, download.copy.get(), part),
        [this, i](const FetchResult& result) { step([&] { downloaded(i, result); }); });
}

// Where the staged copy number's file name lies, its folder made: never a folder itself.
QByteArray UpdateRun::stagingPlace(int number, const QString& name)
{
    const QByteArray staged = m_staging.copyOf(number, name);
    const QByteArray folder = folderOf(staged);
    if (m_files.status(folder, FileSystem::Links::Kept).type == FileStatus::Type::Missing)
        check(m_files.makeFolder(folder), folder);
    if (m_files.status(staged, FileSystem::Links::Kept).type == FileStatus::Type::Folder)
        throw RunError::fileAccess();
    return staged;
}

// The fetch of url into sink, continuing the staged part, its progress counted for entry i.
Fetcher::Request UpdateRun::stagedRequest(int i, const QUrl& url, BodySink* sink, const StagedPart& part)
{
    Fetcher::Request request;
    request.url = url;
    request.sink = sink;
    request.resumeFrom = part.from;
    request.resumeTotal = part.total;
    request.validator = part.validator;
    request.progress = [this, i](qint64 received, qint64 total) {
        m_downloads[i].received = received;
        m_downloads[i].total = total;
        progressed();
    };
    return request;
}

void UpdateRun::progressed()
{
    qint64 received = 0;
    qint64 total = 0;
    for (const Download& download : m_downloads) {
        if (!download.copy && download.total < 0)
            continue;
        received += download.received;
        total = total < 0 || download.total < 0 ? -1 : total + download.total;
    }
    m_report.downloadProgress(received, total);
}

void UpdateRun::downloaded(int index, const FetchResult& result)
{
    Download& download = m_downloads[index];
    --m_downloading;
    // A write that fails removes every staged copy, so that nothing is installed and the disk has its space
    // back, and ends the run with the report.
    if (result.status == FetchResult::Status::SinkFailed) {
        stagingFailed(download.copy->failure(), download.copy->path());
    }
    QString failure = result.error;
    if (result.ok()) {
        if (const SystemError error = download.copy->finish(); error.failed()) {
            stagingFailed(error, download.copy->path());
        }
        // A copy the maker did not sign goes, so that no later run continues it.
        if (m_sums && download.copy->digest() != m_expected[index]) {
            failure = QStringLiteral("its SHA-256 does not match the signed list");
            m_staging.removeRecord(index);
            check(m_files.removeFile(download.copy->path()), download.copy->path());
        }
    }
    if (!failure.isEmpty()) {
        // A rest that the server did not give is asked for whole next time.
        if (!download.copy->begun())
            m_staging.removeRecord(index);
        stopDownloads();
        m_staging.removeUnresumable(stagedNumbers());
        removeInfoFile();
        m_report.appendStatus(QStringLiteral("Error. Download of ") + m_fetchList.entries.at(index)
            + QStringLiteral(" failed (") + failure + QStringLiteral("); nothing was installed."));
        end();
        return;
    }
    startDownloads();
    if (m_downloading == 0 && m_nextDownload > m_fetchList.fetchCount.value())
        allDownloaded();
}

void UpdateRun::allDownloaded()
{
    m_report.downloadEnded();
    installAll();
    rewriteVerTxt(m_files, m_app.verTxt(), m_newestVersion);
    acceptList();
    m_report.versionInstalled(m_newestVersion);
    removeInfoFile();
    m_report.appendStatus(QStringLiteral("Completed"));
    end();
}

void UpdateRun::stopDownloads()
{
    m_fetcher.cancelAll();
    for (Download& download : m_downloads) {
        if (download.copy)
            download.copy->close();
    }
    for (int i = 0; i < int(m_patches.size()); ++i) {
        Patch& patch = m_patches[i];
        patch.job.reset();
        patch.hash.reset();
        patch.oldHash.reset();
        patch.oldPending = false;
        if (patch.copy)
            patch.copy->close();
        // An output cut off holds the whole file's blocks, and one made waits for no later run.
        if (patch.stage == Patch::Stage::Applying || patch.stage == Patch::Stage::Checking
            || patch.stage == Patch::Stage::Waiting)
            m_files.removeFile(patchOutput(i));
        patch.stage = Patch::Stage::None;
    }
    m_downloading = 0;
    m_report.downloadEnded();
}

// The disk failed while staging: nothing staged is kept, and the run ends with the failure.
void UpdateRun::stagingFailed(const SystemError& error, const QByteArray& path)
{
    stopDownloads();
    m_staging.remove();
    throwFileFailure(error, path);
}

void UpdateRun::cancel()
{
    if (!m_running)
        return;
    m_running = false;
    try {
        stopDownloads();
        if (!m_downloads.empty())
            m_staging.removeUnresumable(stagedNumbers());
        removeInfoFile();
    } catch (...) {
        // The program is ending: what could not be removed, the next run removes.
    }
    m_lock.reset();
}

void UpdateRun::installAll()
{
    m_report.appendStatus(QStringLiteral("Updating......."));
    makeMissingFolders();
    QByteArrayList renamedInto;
    const Byte count = m_fetchList.fetchCount;
    for (Byte itemIndex = Byte::fromInt(1); itemIndex <= count; ++itemIndex) {
        const int i = itemIndex.value();
        const QString& entry = m_fetchList.entries.at(i);
        const QByteArray staged = m_staging.copyOf(i, path2file(entry));
        const std::optional<QByteArray> target = installTarget(m_app.path(), entry, m_files);
        if (!target) {
            m_report.appendStatus(QStringLiteral("Skipped ") + entry
                + QStringLiteral(": it would lie outside the game folder."));
        } else if (inStagingFolder(*target)) {
            m_report.appendStatus(QStringLiteral("Skipped ") + entry
                + QStringLiteral(": it would overwrite a file the updater is installing."));
        } else {
            installFile(staged, *target, m_files);
            if (const QByteArray folder = folderOf(*target); !renamedInto.contains(folder))
                renamedInto << folder;
        }
        if (m_urls[i])
            check(m_files.removeFile(staged), staged);
    }
    // Each install is a rename: on the disk once its folder is.
    for (const QByteArray& folder : std::as_const(renamedInto))
        check(m_files.syncFolder(folder), folder);
    m_staging.remove();
}

// The folders that a release adds are made, and each target's place checked, before the first install, so
// that a failure leaves nothing installed.
void UpdateRun::makeMissingFolders()
{
    const std::optional<QByteArray> game = m_files.realPath(m_app.path() + "/..");
    const Byte count = m_fetchList.fetchCount;
    for (int i = 1; game && i <= count.value(); ++i) {
        const std::optional<QByteArray> target
            = installTarget(m_app.path(), m_fetchList.entries.at(i), m_files);
        if (!m_urls[i] || !target || inStagingFolder(*target))
            continue;
        for (QByteArray made : makeFoldersFor(*target, m_files)) {
            made = made.mid(game->size() + (game->endsWith('/') ? 0 : 1));
            m_report.appendStatus(QStringLiteral("Made folder ") + readablePath(made.replace('/', '\\')));
        }
        if (m_files.status(*target, FileSystem::Links::Followed).type == FileStatus::Type::Folder)
            throw RunError::fileAccess();
    }
}

// An entry aimed into the staging folder would replace another entry's staged copy before its install.
bool UpdateRun::inStagingFolder(const QByteArray& target) const
{
    const std::optional<QByteArray> staging = m_files.realPath(m_app.staging());
    // A folder still to be made lies where its nearest existing parent does.
    const std::optional<QByteArray> folder = m_files.realPath(nearestFolderOf(target, m_files));
    return staging && folder && (*folder == *staging || folder->startsWith(*staging + '/'));
}

// The signed list is this game folder's newest: no older one is taken after it.
void UpdateRun::acceptList()
{
    if (m_sums)
        replaceFile(m_files, m_app.acceptedList(), acceptedTimeText(m_listTime));
}

void UpdateRun::removeInfoFile()
{
    check(m_files.removeFile(m_app.infoFile()), m_app.infoFile());
}

void UpdateRun::end()
{
    m_lock.reset();
    m_running = false;
    m_report.runEnded(std::nullopt);
}
