#pragma once

#include "core/EntryJob.h"
#include "core/Fetcher.h"
#include "core/Install.h"
#include "core/Paths.h"
#include "core/SignedList.h"
#include "core/Staging.h"
#include "core/UpdatePlan.h"
#include "core/UpdaterState.h"
#include "core/VersionFiles.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FileSystem;
class PatchApplier;
class RunReport;

// One update run, from the connecting line to "Completed": the game folder's lock, info.ver, the signed
// list, the plan, at most parallelDownloads entry jobs at once, the install, ver.txt. The run goes on as
// the fetches report back on the window's event loop; it ends by calling RunReport::runEnded once. One
// run at a time works in a game folder, holding the folder's lock from before its first fetch to its end.
class UpdateRun {
public:
    // Downloads under way at once.
    static constexpr int parallelDownloads = 4;

    // With a key in signing, the run installs only what that key signed. With patches (and signing's
    // crypto), an installed file is brought up to date by a patch from the server where the release lists
    // one: in the signed list, or without a key in the list of patches beside info.ver.
    UpdateRun(const AppFolder& app, const UpdaterState& state, Fetcher& fetcher, FileSystem& files,
        RunReport& report, Signing signing = {}, PatchApplier* patches = nullptr);
    ~UpdateRun();
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    // The proxy fields have been checked when connection is Proxy. Returns at once.
    void start(Fetcher::Connection connection, const QString& proxyHost, const QString& proxyPort);
    // Ends the run at once, as Quit does: the fetches stop, what the next run can continue stays staged.
    void cancel();
    bool running() const { return m_running; }

    // What this run does for each entry of info.ver.
    const UpdatePlan& plan() const { return m_plan; }

private:
    class Lock;

    void step(const std::function<void()>& body);
    void infoFetched(const FetchResult& result);
    void listPartFetched(int part, const FetchResult& result);
    void refuse(const QString& why);
    void useInfo(const QByteArray& infoBytes);
    void findPatches();
    void patchListArrived(const FetchResult& result);
    void patchListFetched(const FetchResult& result);
    void startEntries();
    void hashNext(std::size_t from);
    void startJobs();
    void jobEnded(std::size_t index, const EntryJob::Result& result);
    void progressed();
    void allDownloaded();
    void stopDownloads();
    [[noreturn]] void stagingFailed(const SystemError& error, const QByteArray& path);
    void acceptList();
    void removeInfoFile();
    void end();

    const AppFolder& m_app;
    const UpdaterState& m_state;
    Fetcher& m_fetcher;
    FileSystem& m_files;
    RunReport& m_report;
    Signing m_signing;
    PatchApplier* m_patchApplier;
    Staging m_staging;
    GameInstall m_install;
    EntryJob::Services m_services;
    std::unique_ptr<Lock> m_lock;
    bool m_running = false;
    QString m_newestVersion;
    UpdatePlan m_plan;
    // One job per entry of the plan.
    std::vector<std::unique_ptr<EntryJob>> m_jobs;
    std::size_t m_nextJob = 0;
    int m_jobsRunning = 0;
    int m_downloadsStarted = 0;
    // A signed release: info.ver while the list is fetched, the list's two files, the list and its time.
    QByteArray m_infoBytes;
    std::optional<FetchResult> m_listParts[2];
    std::optional<Sha256Sums> m_sums;
    // Without a key: the list of the release's patches, once in, and whether the run waits for it.
    std::optional<FetchResult> m_patchList;
    bool m_awaitingPatchList = false;
    qint64 m_listTime = 0;
};
