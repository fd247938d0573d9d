#include "core/UpdateRun.h"

#include "core/FileSync.h"
#include "core/RunError.h"
#include "core/RunReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

UpdateRun::UpdateRun(
    const AppFolder& app, const UpdaterState& state, Fetcher& fetcher, FileSync& sync, RunReport& report)
    : m_app(app)
    , m_state(state)
    , m_fetcher(fetcher)
    , m_sync(sync)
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

    const FetchResult info = m_fetcher.fetch(entryUrl(m_state.serverBaseUrl, QStringLiteral("info.ver")));
    const QByteArray infoBytes = info.body;
    if (infoBytes.size() < 2) {
        m_report.appendStatus(QStringLiteral("Error. No connection or information file missing!"));
        return;
    }

    m_report.appendStatus(QStringLiteral("Info Found. Looking for new version...."));
    m_app.makeCurrent();
    removeInfoFile();
    {
        QFile file(m_app.infoFile());
        if (!file.open(QIODevice::WriteOnly) || file.write(infoBytes) != infoBytes.size() || !file.flush())
            throw RunError::fileAccess();
    }
    m_fetchList = parseInfoFile(m_app.infoFile(), m_state.installedVersion, m_newestVersion);

    if (m_fetchList.fetchCount.value() == 0) {
        m_report.appendStatus(QStringLiteral("You have the newest version!"));
    } else {
        if (!downloadAll()) {
            removeStaging();
            removeInfoFile();
            return;
        }
        installAll();
        rewriteVerTxt(m_app.verTxt(), m_newestVersion);
        m_report.versionInstalled(m_newestVersion);
    }

    removeInfoFile();
    m_report.appendStatus(QStringLiteral("Completed"));
}

QString UpdateRun::stagedCopy(int index) const
{
    return m_app.staging() + QStringLiteral("/%1/").arg(index) + path2file(m_fetchList.entries.at(index));
}

bool UpdateRun::downloadAll()
{
    removeStaging();
    const Byte count = m_fetchList.fetchCount;
    for (Byte itemIndex = Byte::fromInt(1); itemIndex <= count; ++itemIndex) {
        const int i = itemIndex.value();
        QString& entry = m_fetchList.entries[i];
        entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
        m_report.appendStatus(QStringLiteral("Downloading file %1 of %2").arg(i).arg(count.value()));
        const QUrl url = entryUrl(m_state.serverBaseUrl, entry);
        entry.replace(QLatin1Char('/'), QLatin1Char('\\'));

        const QString staged = stagedCopy(i);
        if (!QDir().mkpath(QFileInfo(staged).path()))
            throw RunError::fileAccess();
        QFile file(staged);
        // Unbuffered: what has arrived is on its way to the disk, not held in this process.
        if (QFileInfo(staged).isDir()
            || !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw RunError::fileAccess();

        m_report.downloadStarted();
        qint64 written = 0;
        const FetchResult result = m_fetcher.fetch(url, &file, [&](qint64 received, qint64 total) {
            // Write behind the download, so that the flush before the install finds little to do.
            constexpr qint64 writeBackStep = 8 << 20;
            if (received - written >= writeBackStep) {
                m_sync.startWriteBack(file, written, received - written);
                written = received;
            }
            m_report.downloadProgress(received, total);
        });
        m_report.downloadEnded();
        if (result.status == FetchResult::Status::SinkFailed || !file.flush())
            throw RunError::fileAccess();
        file.close();
        if (!result.ok()) {
            m_report.appendStatus(QStringLiteral("Error. Download of ") + entry + QStringLiteral(" failed (")
                + result.error + QStringLiteral("); nothing was installed."));
            return false;
        }
    }
    return true;
}

void UpdateRun::installAll()
{
    m_report.appendStatus(QStringLiteral("Updating......."));
    const Byte count = m_fetchList.fetchCount;
    for (Byte itemIndex = Byte::fromInt(1); itemIndex <= count; ++itemIndex) {
        const int i = itemIndex.value();
        const QString& entry = m_fetchList.entries.at(i);
        const QString staged = stagedCopy(i);
        const std::optional<QString> target = installTarget(m_app.path(), entry);
        if (!target)
            m_report.appendStatus(QStringLiteral("Skipped ") + entry
                + QStringLiteral(": it would lie outside the game folder."));
        else if (inStagingFolder(*target))
            m_report.appendStatus(QStringLiteral("Skipped ") + entry
                + QStringLiteral(": it would overwrite a file the updater is installing."));
        else
            installFile(staged, *target, m_sync);
        if (QFileInfo(staged).isFile() && !QFile::remove(staged))
            throw RunError::fileAccess();
    }
    removeStaging();
}

// An entry aimed into the staging folder would replace another entry's staged copy before its install.
bool UpdateRun::inStagingFolder(const QString& target) const
{
    const QString staging = QFileInfo(m_app.staging()).canonicalFilePath();
    const QString folder = QFileInfo(QFileInfo(target).path()).canonicalFilePath();
    return !staging.isEmpty() && !folder.isEmpty()
        && (folder == staging || folder.startsWith(staging + QLatin1Char('/')));
}

void UpdateRun::removeStaging()
{
    QDir staging(m_app.staging());
    if (staging.exists() && !staging.removeRecursively())
        throw RunError::fileAccess();
}

void UpdateRun::removeInfoFile()
{
    const QString infoPath = m_app.infoFile();
    if (QFileInfo(infoPath).isFile() && !QFile::remove(infoPath))
        throw RunError::fileAccess();
}
