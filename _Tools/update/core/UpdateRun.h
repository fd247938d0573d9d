#pragma once

#include "core/Fetcher.h"
#include "core/Paths.h"
#include "core/SignedList.h"
#include "core/Staging.h"
#include "core/UpdaterState.h"
#include "core/VersionFiles.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FileSystem;
class GrowingFileHash;
class PatchApplier;
class PatchJob;
class PatchSink;
class RunReport;

// One update run, from the connecting line to "Completed": fetch info.ver, download every newer file
// into the staging folder, install them into the game's folder, rewrite ver.txt. The run goes on as the
// fetches report back on the window's event loop; it ends by calling RunReport::runEnded once. One run at
// a time works in a game folder, holding the folder's lock from before its first fetch to its end.
class UpdateRun {
public:
    // Downloads under way at once.
    static constexpr int parallelDownloads = 4;

    // The staging number of entry i's patch.
    static constexpr int patchNumber(int entry) { return 100 + entry; }

    // With a key in signing, the run installs only what that key signed. With patches (and signing's
    // crypto), an installed file is brought up to date by a patch from the server where one is found.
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

    // The entries of this run, each written with "\" once the downloads begin.
    const FetchList& fetchList() const { return m_fetchList; }

private:
    class Lock;
    struct Download {
        std::unique_ptr<StagedCopy> copy;
        qint64 received = 0;
        qint64 total = -1;
    };
    // An entry brought up to date from its installed copy: its hash, the patch's download and its apply.
    // Where the signed list has a single patch for the entry, that patch goes ahead while the installed
    // copy is still hashed, and its end waits for the hash.
    struct Patch {
        enum class Stage { None, Hashing, Hashed, Fetching, Applying, Checking, Waiting };
        Stage stage = Stage::None;
        QByteArray target;
        qint64 oldSize = 0;
        // The installed copy's SHA-256: taken, or the one its patch is from while oldPending.
        QByteArray oldSha256;
        bool oldPending = false;
        std::unique_ptr<GrowingFileHash> oldHash;
        // Why the patch is not taken, found before its end; when Waiting with none, its output checked out.
        QString held;
        // The hash of the output.
        std::unique_ptr<GrowingFileHash> hash;
        QByteArray expected;
        std::unique_ptr<StagedCopy> copy;
        std::unique_ptr<PatchSink> sink;
        qint64 patchSize = 0;
        qint64 contentSize = 0;
        std::unique_ptr<PatchJob> job;
    };

    void step(const std::function<void()>& body);
    void infoFetched(const FetchResult& result);
    void listPartFetched(int part, const FetchResult& result);
    void refuse(const QString& why);
    void useInfo(const QByteArray& infoBytes);
    void acceptList();
    void startDownloads();
    void startWhole(int index);
    QByteArray stagingPlace(int number, const QString& name);
    Fetcher::Request stagedRequest(int index, const QUrl& url, BodySink* sink, const StagedPart& part);
    void downloaded(int index, const FetchResult& result);
    void hashInstalled();
    void installedHashed(int index);
    bool startPatch(int index);
    void patchDownloaded(int index, const FetchResult& result);
    void applied(int index, bool ok, const QString& refusal);
    void appliedChecked(int index);
    void installPatched(int index);
    void notThePatchedCopy(int index, const QString& why);
    void fallBack(int index, QString why);
    void dropPatch(int index);
    QByteArray urlPath(int index) const;
    QByteArray patchOutput(int index) const;
    QList<int> stagedNumbers() const;
    void allDownloaded();
    void stopDownloads();
    [[noreturn]] void stagingFailed(const SystemError& error, const QByteArray& path);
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
    PatchApplier* m_patchApplier;
    Staging m_staging;
    std::unique_ptr<Lock> m_lock;
    bool m_running = false;
    FetchList m_fetchList;
    QString m_newestVersion;
    // By entry, slot 0 unused: its address, none for an entry never fetched, and its download.
    std::array<std::optional<QUrl>, 21> m_urls {};
    std::vector<Download> m_downloads;
    std::vector<Patch> m_patches;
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
