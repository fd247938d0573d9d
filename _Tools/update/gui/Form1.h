#pragma once

#include "core/Fetcher.h"
#include "core/Paths.h"
#include "core/Prompts.h"
#include "core/RunReport.h"
#include "core/SignedList.h"
#include "core/UpdateServers.h"
#include "core/UpdaterState.h"

#include <QWidget>
#include <memory>

class FileSystem;
class PatchApplier;
class UpdateRun;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// The updater's window: the choice of connection and server, the status log, and the update command,
// which hands the run to UpdateRun. The network, the disk and the boxes reach it through the interfaces
// passed in.
class Form1 : public QWidget, private RunReport {
    Q_OBJECT

public:
    struct Services {
        Fetcher& fetcher;
        FileSystem& files;
        Prompts& prompts;
        // What a run installs: with a key, only what it signed. Its crypto also hashes installed copies.
        Signing signing {};
        // With patches (and the signing's crypto) installed files are brought up to date by the server's
        // patches where it has them.
        PatchApplier* patches = nullptr;
    };

    // appDir is the updater's folder as the file system's bytes; empty when the system did not name it.
    Form1(QByteArray appDir, UpdateServers servers, Services services, QWidget* parent = nullptr);
    ~Form1() override;

    // The window's load: run once before it is first shown. False when start-up failed, in which case
    // the error report has been shown and the end asked for.
    bool load();
    bool ended() const { return m_ended; }

    const UpdaterState& state() const { return m_state; }
    // Text3's text, lines ending in CR LF.
    QString statusText() const;
    void appendStatus(const QString& text) override;
    // An update run is under way.
    bool running() const;

Q_SIGNALS:
    // An update run has ended, whichever way.
    void runFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <typename Handler> void guarded(Handler&& handler);
    void reportError(int number, const QString& kind, const QString& detail = {});
    void disableProxyFields();
    void setFramesEnabled(bool enabled);
    void updateClicked();
    void endByUser();

    void setStatusText(const QString& text) override;
    void downloadStarted() override;
    void downloadProgress(qint64 received, qint64 total) override;
    void downloadEnded() override;
    void versionInstalled(const QString& version) override;
    void runEnded(const std::optional<RunError>& error) override;

    AppFolder m_app;
    UpdateServers m_servers;
    Services m_services;
    UpdaterState m_state;
    bool m_ended = false;
    std::unique_ptr<UpdateRun> m_run;

    QGroupBox* m_connectionFrame;
    QRadioButton* m_systemOption;
    QRadioButton* m_directOption;
    QRadioButton* m_proxyOption;
    QLineEdit* m_proxyHost;
    QLineEdit* m_proxyPort;
    QPushButton* m_updateButton;
    QPlainTextEdit* m_statusLog;
    QLabel* m_portLabel;
    QLabel* m_versionLabel;
    QPushButton* m_quitButton;
    QGroupBox* m_serverFrame;
    QRadioButton* m_primaryOption;
    QRadioButton* m_mirrorOption;
    QProgressBar* m_progressBar;
};
