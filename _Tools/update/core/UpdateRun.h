#pragma once

#include "core/Fetcher.h"
#include "core/Paths.h"
#include "core/UpdaterState.h"
#include "core/VersionFiles.h"

#include <array>
#include <optional>

class FileSystem;
class RunReport;

// One update run, from the connecting line to "Completed": fetch info.ver, download every newer file
// into the staging folder, install them into the game's folder, rewrite ver.txt. Lives for one click.
// One run at a time works in a game folder, holding the folder's lock from before its first fetch to its
// end. Anything it does not test for is thrown as a RunError and ends the program.
class UpdateRun {
public:
    UpdateRun(const AppFolder& app, const UpdaterState& state, Fetcher& fetcher, FileSystem& files,
        RunReport& report);

    // The proxy fields have been checked when connection is Proxy.
    void run(Fetcher::Connection connection, const QString& proxyHost, const QString& proxyPort);

    // The entries of this run, each written with "\" once the downloads begin.
    const FetchList& fetchList() const { return m_fetchList; }

private:
    bool downloadAll();
    bool download(int index, const QUrl& url);
    void installAll();
    QByteArray stagedCopy(int index) const;
    void removeStaging();
    bool inStagingFolder(const QByteArray& target) const;
    void removeInfoFile();

    const AppFolder& m_app;
    const UpdaterState& m_state;
    Fetcher& m_fetcher;
    FileSystem& m_files;
    RunReport& m_report;
    FetchList m_fetchList;
    // Where each entry is fetched from; nothing for one that is never fetched.
    std::array<std::optional<QUrl>, 21> m_urls {};
    QString m_newestVersion;
};
