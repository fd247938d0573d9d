#pragma once

#include "core/Fetcher.h"
#include "core/Paths.h"
#include "core/SignedList.h"
#include "core/Staging.h"
#include "core/UpdaterState.h"
#include "core/VersionFiles.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

class FileSystem;
class RunReport;

// One update run, from the connecting line to "Completed": fetch info.ver, download every newer file
// into the staging folder, install them into the game's folder, rewrite ver.txt. The run goes on as the
// fetches report back on the window's event loop; it ends by calling RunReport::runEnded once. One run at
// a time works in a game folder, holding the folder's lock from before its first fetch to its end.
class UpdateRun {
public:
    // Downloads under way at once.
    static constexpr int parallelDownloads = 4;

    // With a key in signing, the run installs only what that key signed.
    UpdateRun(const AppFolder& app, const UpdaterState& state, Fetcher& fetcher, FileSystem& files,
        RunReport& report, Signing signing = {});
    ~UpdateRun();
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // The proxy fields have been checked when connection is Proxy. Returns at once.
    void start(Fetcher::Connection connection, const QString& proxyHost, const QString& proxyPort);
    // Ends the run at once, as Quit does: the fetches stop, what the next run can continue stays staged.
    void cancel();
    bool running() const { return m_running; }

    // The entries of this run, each written with "\" once the downloads begin.
    const FetchList& fetchList() const { return m_fetchList; }

private:
    class Lock;
    struct Download {
        std::unique_ptr<StagedCopy> copy;
        qint64 received = 0;
        qint64 total = -1;
    };

    template <typename Step> void step(Step&& body);
    void infoFetched(const FetchResult& result);
    void listPartFetched(int part, const FetchResult& result);
    void refuse(const QString& why);
    void useInfo(const QByteArray& infoBytes);
    void acceptList();
    void startDownloads();
    void downloaded(int index, const FetchResult& result);
    void allDownloaded();
    void stopDownloads();
    void progressed();
    void installAll();
    void makeMissingFolders();
    bool inStagingFolder(const QByteArray& target) const;
    void removeInfoFile();
    void end();

    const AppFolder& m_app;
    const UpdaterState& m_state;
    Fetcher& m_fetcher;
    FileSystem& m_files;
    RunReport& m_report;
    Signing m_signing;
    Staging m_staging;
    std::unique_ptr<Lock> m_lock;
    bool m_running = false;
    FetchList m_fetchList;
    QString m_newestVersion;
    // By entry, slot 0 unused: its address, none for an entry never fetched, and its download.
    std::array<std::optional<QUrl>, 21> m_urls {};
    std::vector<Download> m_downloads;
    int m_downloadCount = 0;
    int m_downloadsStarted = 0;
    int m_nextDownload = 1;
    int m_downloading = 0;
    // A signed release: info.ver while the list is fetched, the list's two files, the list and its
    // time, and the SHA-256 it lists for each entry.
    QByteArray m_infoBytes;
    std::optional<FetchResult> m_listParts[2];
    std::optional<Sha256Sums> m_sums;
    qint64 m_listTime = 0;
    std::array<QByteArray, 21> m_expected {};
};
