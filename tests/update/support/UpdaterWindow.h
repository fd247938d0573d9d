#pragma once

#include "core/SignedList.h"
#include "fakes/FakePrompts.h"
#include "gui/Form1.h"
#include "platform/CurlFetcher.h"
#include "support/Form1Controls.h"
#include "support/GameFolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QRadioButton;

// The updater's window as a test drives it: a game folder of its own, a real fetch and fake prompts; the
// window built for the test's servers and loaded, a run started by its buttons and waited for.
class UpdaterWindow {
public:
    struct Options {
        QString mirrorHost = u"mirror.kelvaro.example"_s;
        QString scheme = u"http"_s;
        // The updater's folder; empty: the game folder's.
        QByteArray app {};
        Signing signing {};
        PatchApplier* patches = nullptr;
    };

    // files: the file system the window uses; the real one when null.
    explicit UpdaterWindow(const QByteArray& verTxt = "Please do not remove this line......\r\n1.0\r\n",
        FileSystem* files = nullptr);
    ~UpdaterWindow();
    UpdaterWindow(const UpdaterWindow&) = delete;
    UpdaterWindow& operator=(const UpdaterWindow&) = delete;

    // A new window (the one before goes) for primaryHost, loaded; false when it refuses to load.
    bool open(const QString& primaryHost);
    bool open(const QString& primaryHost, const Options& options);
    // Chooses the connection, clicks UPDATE! and waits for the run's end; false when none ended in time.
    bool run(QRadioButton* connection);
    bool runDirect();
    // The window's log, a line each.
    QStringList log() const;
    // The window goes; the fetch keeps its connections until it goes too.
    void close();

    GameFolder& game() const { return *m_game; }
    // A new game folder below parent in place of the one before, the window closed.
    void placeGameIn(const QString& parent, const QByteArray& verTxt);
    FakePrompts& prompts() const { return *m_prompts; }
    // New prompts that have shown nothing, the window closed.
    void renewPrompts();
    CurlFetcher& fetcher() const { return *m_fetcher; }
    // Another fetch in place of the one before, the window closed.
    void useFetcher(std::unique_ptr<CurlFetcher> fetcher);
    FileSystem& files() const { return *m_files; }
    Form1& form() const { return *m_form; }
    Form1Controls& ui() const { return *m_ui; }

private:
    std::unique_ptr<GameFolder> m_game;
    std::unique_ptr<FakePrompts> m_prompts = std::make_unique<FakePrompts>();
    std::unique_ptr<FileSystem> m_ownFiles;
    FileSystem* m_files;
    std::unique_ptr<CurlFetcher> m_fetcher;
    std::unique_ptr<Form1> m_form;
    std::unique_ptr<Form1Controls> m_ui;
};
