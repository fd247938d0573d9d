#pragma once

#include "Fetcher.h"
#include "Prompts.h"
#include "UpdaterState.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

struct ServerHosts {
    QString primaryHost;
    QString mirrorHost;
};

// The updater's window. It owns the updater's state; the network and the boxes reach it through the
// interfaces passed in.
class Form1 : public QWidget {
public:
    Form1(QString appDir, ServerHosts hosts, Fetcher& fetcher, Prompts& prompts, QWidget* parent = nullptr);

    // The window's load: run once before it is first shown. False when start-up failed, in which case
    // the error report has been shown and the end asked for.
    bool load();
    bool ended() const { return m_ended; }

    const UpdaterState& state() const { return m_state; }
    QString primaryBaseUrl() const;
    QString mirrorBaseUrl() const;
    QString stagingFolder() const;

    // Text3's text, lines ending in CR LF.
    QString statusText() const;
    void appendStatus(const QString& text);
    void disableProxyFields();

    QGroupBox* Frame1;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QRadioButton* Option3;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QPushButton* Command1;
    QPlainTextEdit* Text3;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* cmdQuit;
    QGroupBox* Frame2;
    QRadioButton* Option4;
    QRadioButton* Option5;
    QProgressBar* ProgressBar1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    template <typename Handler> void guarded(Handler handler);
    void reportError(int number, const QString& kind);
    void setStatusText(const QString& text);
    void setFramesEnabled(bool enabled);
    void updateRun();
    bool downloadAll();
    void installAll();
    QString stagedCopy(int index) const;
    void removeStaging();
    bool inStagingFolder(const QString& target) const;
    QString infoFilePath() const;
    void removeInfoFile();

    QString m_appDir;
    ServerHosts m_hosts;
    Fetcher& m_fetcher;
    Prompts& m_prompts;
    UpdaterState m_state;
    bool m_ended = false;
};
