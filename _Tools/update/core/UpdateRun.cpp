#include "core/UpdateRun.h"

#include "core/FileSystem.h"
#include "core/RunError.h"
#include "core/RunReport.h"
#include "core/SafeFiles.h"

#include <algorithm>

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
// Beside info.ver for builds without a key: the release's patches as sha256sum lists them, which
// scripts/make-patches.sh writes.
const char* const patchListFile = "PATCHES.SHA256SUMS";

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
    , m_install(files, app, report)
    , m_services { fetcher, files, m_staging, report, m_install, nullptr, patches, m_signing.crypto,
        state.serverBaseUrl, [this](const std::function<void()>& body) { step(body); },
        [this] { progressed(); } }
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
        // Without a key the release's list of patches is asked for beside info.ver: it costs no round trip.
        if (!m_signing.required() && m_patchApplier && m_signing.crypto) {
            Fetcher::Request list;
            list.url = entryUrl(m_state.serverBaseUrl, QLatin1String(patchListFile)).value();
            m_fetcher.start(
                list, [this](const FetchResult& result) { step([&] { patchListArrived(result); }); });
        }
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
        m_listParts[1]->body, readAcceptedTime(accepted), m_infoBytes, m_state.installedVersion);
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
    const FetchList list = parseInfoBytes(infoBytes, m_state.installedVersion, m_newestVersion);
    m_plan = planUpdate(list, m_state.serverBaseUrl, m_sums ? &*m_sums : nullptr);
    if (!m_plan.ok()) {
        refuse(m_plan.refusal);
        return;
    }

    // What is staged for an address of this run is kept; a patch staged for an entry is kept whatever
    // installed copy it was for: which one is known later.
    const int count = int(m_plan.entries.size());
    m_staging.setEntryCount(count);
    QList<QByteArray> urls { QByteArray() };
    QList<QByteArray> patchPrefixes(m_staging.patchNumber(count) + 1);
    for (int i = 1; i <= count; ++i) {
        const PlannedEntry& entry = m_plan.entries.at(i - 1);
        urls << (entry.fetched() ? entry.url->toEncoded() : QByteArray());
        if (entry.fetched())
            patchPrefixes[m_staging.patchNumber(i)] = patchUrlPrefix(m_state.serverBaseUrl, entry);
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
    m_services.serverBaseUrl = m_state.serverBaseUrl;
    m_services.signedBy = m_sums ? m_signing.crypto : nullptr;
    m_services.patches = m_patchApplier;
    if (m_sums) {
        startEntries();
        return;
    }
    findPatches();
}

// Without a key the run learns from one file which patches the release has, and asks for no other; it is
// read only when an installed copy could take a patch. A server without it (an older one, or a release
// without patches) has none to ask for.
void UpdateRun::findPatches()
{
    const bool wanted = std::any_of(m_plan.entries.cbegin(), m_plan.entries.cend(),
        [this](const PlannedEntry& entry) { return EntryJob::installedCopy(m_services, entry).has_value(); });
    if (!wanted) {
        takePatchList(m_plan, nullptr);
        startEntries();
    } else if (m_patchList) {
        patchListFetched(*m_patchList);
    } else {
        m_awaitingPatchList = true;
    }
}

void UpdateRun::patchListArrived(const FetchResult& result)
{
    m_patchList = result;
    if (m_awaitingPatchList) {
        m_awaitingPatchList = false;
        patchListFetched(result);
    }
}

void UpdateRun::patchListFetched(const FetchResult& result)
{
    std::optional<Sha256Sums> patches;
    if (result.ok()) {
        Sha256SumsParse parsed = Sha256Sums::parse(result.body);
        patches = std::move(parsed.sums);
        if (!parsed.ok())
            m_report.appendStatus(QLatin1String(patchListFile) + QStringLiteral(" cannot be read (")
                + parsed.error + QStringLiteral("); no patch is asked for."));
    }
    takePatchList(m_plan, patches ? &*patches : nullptr);
    startEntries();
}

void UpdateRun::startEntries()
{
    const int count = int(m_plan.entries.size());
    for (int i = 1; i <= count; ++i) {
        const std::size_t index = std::size_t(i - 1);
        m_jobs.push_back(std::make_unique<EntryJob>(m_services, i, m_plan.entries.at(i - 1),
            [this, index](const EntryJob::Result& result) { jobEnded(index, result); }));
    }
    m_staging.make();
    m_report.downloadStarted();
    for (const auto& job : m_jobs)
        job->wantsInstalledHash();
    hashNext(0);
    startJobs();
    if (m_jobsRunning == 0 && m_nextJob == m_jobs.size())
        allDownloaded();
}

// The installed copies that a patch could bring up to date are hashed one after another on the hash
// thread, in the list's order, while the downloads before them go on.
void UpdateRun::hashNext(std::size_t from)
{
    for (std::size_t i = from; m_running && i < m_jobs.size(); ++i) {
        if (m_jobs[i]->startInstalledHash([this, i] {
                hashNext(i + 1);
                startJobs();
            }))
            return;
    }
}

// Starts the next jobs, in the order of the list, while fewer than parallelDownloads are under way. A job
// whose installed copy is still being hashed waits for its hash, and those behind it with it.
void UpdateRun::startJobs()
{
    while (m_running && m_jobsRunning < parallelDownloads && m_nextJob < m_jobs.size()) {
        EntryJob& job = *m_jobs[m_nextJob];
        if (job.waitsForHash())
            return;
        ++m_nextJob;
        if (!job.entry().fetched())
            continue;
        m_report.appendStatus(
            QStringLiteral("Downloading file %1 of %2").arg(++m_downloadsStarted).arg(m_plan.downloads()));
        ++m_jobsRunning;
        job.start();
    }
}

void UpdateRun::jobEnded(std::size_t index, const EntryJob::Result& result)
{
    --m_jobsRunning;
    switch (result.end) {
    case EntryJob::Result::End::DiskFailed:
        // A write that fails removes every staged copy, so that nothing is installed and the disk has its
        // space back, and ends the run with the report.
        stagingFailed(result.error, result.path);
    case EntryJob::Result::End::Failed:
        stopDownloads();
        m_staging.removeUnresumable(m_staging.numbersFor(int(m_jobs.size())));
        removeInfoFile();
        m_report.appendStatus(QStringLiteral("Error. Download of ") + m_jobs[index]->entry().entry
            + QStringLiteral(" failed (") + result.why + QStringLiteral("); nothing was installed."));
        end();
        return;
    case EntryJob::Result::End::Staged:
        break;
    }
    startJobs();
    if (m_jobsRunning == 0 && m_nextJob == m_jobs.size())
        allDownloaded();
}

void UpdateRun::progressed()
{
    qint64 received = 0;
    qint64 total = 0;
    for (const auto& job : m_jobs) {
        if (!job->counted())
            continue;
        received += job->received();
        total = total < 0 || job->total() < 0 ? -1 : total + job->total();
    }
    m_report.downloadProgress(received, total);
}

void UpdateRun::allDownloaded()
{
    m_report.downloadEnded();
    QByteArrayList staged;
    for (const auto& job : m_jobs)
        staged << job->stagedCopy();
    m_install.installAll(m_plan.entries, staged);
    m_staging.remove();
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
    for (const auto& job : m_jobs)
        job->stop();
    m_jobsRunning = 0;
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
        if (!m_jobs.empty())
            m_staging.removeUnresumable(m_staging.numbersFor(int(m_jobs.size())));
        removeInfoFile();
    } catch (...) {
        // The program is ending: what could not be removed, the next run removes.
    }
    m_lock.reset();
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
    // The patch list asked for beside info.ver may still be on its way.
    m_fetcher.cancelAll();
    m_lock.reset();
    m_running = false;
    m_report.runEnded(std::nullopt);
}
