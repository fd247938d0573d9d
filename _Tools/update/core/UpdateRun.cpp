#include "core/UpdateRun.h"

#include "core/FileSystem.h"
#include "core/RunError.h"
#include "core/RunReport.h"
#include "core/SafeFiles.h"

namespace {

// The game folder's lock, held while this object lives.
class FolderLock {
public:
    FolderLock(FileSystem& files, QByteArray path)
        : m_files(files)
        , m_path(std::move(path))
    {
        SystemError error;
        m_handle = m_files.lock(m_path, m_held, error);
        check(error, m_path);
    }
    ~FolderLock()
    {
        if (m_handle != FileSystem::noHandle)
            m_files.unlock(m_handle, m_path);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Another updater has the lock.
    bool heldElsewhere() const { return m_held; }

private:
    FileSystem& m_files;
    QByteArray m_path;
    FileSystem::Handle m_handle = FileSystem::noHandle;
    bool m_held = false;
};

}

UpdateRun::UpdateRun(
    const AppFolder& app, const UpdaterState& state, Fetcher& fetcher, FileSystem& files, RunReport& report)
    : m_app(app)
    , m_state(state)
    , m_fetcher(fetcher)
    , m_files(files)
    , m_report(report)
{
}

void UpdateRun::run(Fetcher::Connection connection, const QString& proxyHost, const QString& proxyPort)
{
    switch (connection) {
    case Fetcher::Connection::System:
        m_report.setStatusText(QStringLiteral("Connecting to i-net using default connection........"));
        break;
    case Fetcher::Connection::Direct:
        m_report.setStatusText(QStringLiteral("Connecting to i-net using direct connection........."));
        break;
    case Fetcher::Connection::Proxy:
        m_report.setStatusText(
            QStringLiteral("Connecting to i-net via proxy - ") + proxyHost + QLatin1Char(':') + proxyPort);
        break;
    }
    m_fetcher.setConnection(connection, proxyHost, proxyPort);

    const FolderLock lock(m_files, m_app.lockFile());
    if (lock.heldElsewhere()) {
        m_report.appendStatus(QStringLiteral(
            "Error. Another copy of the updater is updating this game folder; nothing was done."));
        return;
    }

    const FetchResult info
        = m_fetcher.fetch(entryUrl(m_state.serverBaseUrl, QStringLiteral("info.ver")).value());
    const QByteArray infoBytes = info.body;
    if (infoBytes.size() < 2) {
        m_report.appendStatus(QStringLiteral("Error. No connection or information file missing!"));
        return;
    }

    m_report.appendStatus(QStringLiteral("Info Found. Looking for new version...."));
    m_app.makeCurrent(m_files);
    // What a run that was cut off left in the updater's folder goes before anything new is written.
    removeInfoFile();
    removeStaging();
    check(m_files.removeFile(temporaryFor(m_app.verTxt())), temporaryFor(m_app.verTxt()));
    writeNewFile(m_files, m_app.infoFile(), infoBytes, false);
    m_fetchList = parseInfoFile(m_files, m_app.infoFile(), m_state.installedVersion, m_newestVersion);

    if (m_fetchList.fetchCount.value() == 0) {
        m_report.appendStatus(QStringLiteral("You have the newest version!"));
    } else {
        if (!downloadAll()) {
            removeStaging();
            removeInfoFile();
            return;
        }
        installAll();
        rewriteVerTxt(m_files, m_app.verTxt(), m_newestVersion);
        m_report.versionInstalled(m_newestVersion);
    }

    removeInfoFile();
    m_report.appendStatus(QStringLiteral("Completed"));
}

QByteArray UpdateRun::stagedCopy(int index) const
{
    return m_app.staging() + '/' + QByteArray::number(index) + '/'
        + path2file(m_fetchList.entries.at(index)).toLatin1();
}

bool UpdateRun::downloadAll()
{
    removeStaging();
    check(m_files.makeFolder(m_app.staging()), m_app.staging());
    const Byte count = m_fetchList.fetchCount;
    // An entry that could name a file above the server's base is never fetched, and the install skips
    // it: the downloads are counted without it.
    int downloads = 0;
    for (Byte itemIndex = Byte::fromInt(1); itemIndex <= count; ++itemIndex) {
        const int i = itemIndex.value();
        QString& entry = m_fetchList.entries[i];
        entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
        m_urls[i] = entryUrl(m_state.serverBaseUrl, entry);
        entry.replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (m_urls[i])
            ++downloads;
    }
    int started = 0;
    for (Byte itemIndex = Byte::fromInt(1); itemIndex <= count; ++itemIndex) {
        const int i = itemIndex.value();
        if (!m_urls[i])
            continue;
        m_report.appendStatus(QStringLiteral("Downloading file %1 of %2").arg(++started).arg(downloads));
        if (!download(i, *m_urls[i]))
            return false;
    }
    return true;
}

// Stages entry index. A failure to write it removes every staged copy, so that nothing is installed
// and the disk has its space back, and ends the run with the report.
bool UpdateRun::download(int index, const QUrl& url)
{
    const QByteArray staged = stagedCopy(index);
    const QByteArray folder = folderOf(staged);
    check(m_files.makeFolder(folder), folder);
    if (m_files.status(staged, FileSystem::Links::Kept).type == FileStatus::Type::Folder)
        throw RunError::fileAccess();
    SystemError error;
    const FileSystem::Handle handle = m_files.createFile(staged, error);
    check(error, staged);
    SinkFile file(m_files, handle);

    m_report.downloadStarted();
    qint64 written = 0;
    const FetchResult result = m_fetcher.fetch(url, &file, [&](qint64 received, qint64 total) {
        // Write behind the download, so that the flush at its end finds little to do.
        constexpr qint64 writeBackStep = 8 << 20;
        if (received - written >= writeBackStep) {
            m_files.startWriteBack(handle, written, received - written);
            written = received;
        }
        m_report.downloadProgress(received, total);
    });
    m_report.downloadEnded();

    if (result.status == FetchResult::Status::SinkFailed || !result.ok()) {
        m_files.close(handle);
    } else {
        error = m_files.syncAndClose(handle);
    }
    if (result.status == FetchResult::Status::SinkFailed || error.failed()) {
        m_files.removeTree(m_app.staging());
        throwFileFailure(error.failed() ? error : file.error(), staged);
    }
    if (!result.ok()) {
        m_report.appendStatus(QStringLiteral("Error. Download of ") + m_fetchList.entries.at(index)
            + QStringLiteral(" failed (") + result.error + QStringLiteral("); nothing was installed."));
        return false;
    }
    return true;
}

void UpdateRun::installAll()
{
    m_report.appendStatus(QStringLiteral("Updating......."));
    QByteArrayList renamedInto;
    const Byte count = m_fetchList.fetchCount;
    for (Byte itemIndex = Byte::fromInt(1); itemIndex <= count; ++itemIndex) {
        const int i = itemIndex.value();
        const QString& entry = m_fetchList.entries.at(i);
        const QByteArray staged = stagedCopy(i);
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
    removeStaging();
}

// An entry aimed into the staging folder would replace another entry's staged copy before its install.
bool UpdateRun::inStagingFolder(const QByteArray& target) const
{
    const std::optional<QByteArray> staging = m_files.realPath(m_app.staging());
    const std::optional<QByteArray> folder = m_files.realPath(folderOf(target));
    return staging && folder && (*folder == *staging || folder->startsWith(*staging + '/'));
}

void UpdateRun::removeStaging()
{
    check(m_files.removeTree(m_app.staging()), m_app.staging());
}

void UpdateRun::removeInfoFile()
{
    check(m_files.removeFile(m_app.infoFile()), m_app.infoFile());
}
