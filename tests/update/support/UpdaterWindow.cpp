/*
 * Builds a Form1 for a test from parts this object owns: a game folder, a CurlFetcher, fake
 * prompts, and either the caller's file system or a LinuxFileSystem of its own. Form1 is handed
 * references to the fetcher, files and prompts, so each method that replaces one of them closes
 * the window first; no form then outlives what it refers to. open must come before run, runDirect,
 * log, form and ui, which all dereference the form or controls it builds.
 */
#include "support/UpdaterWindow.h"

#include "platform/LinuxFileSystem.h"

#include <QRadioButton>

UpdaterWindow::UpdaterWindow(const QByteArray& verTxt, FileSystem* files)
    : m_game(std::make_unique<GameFolder>(verTxt))
    , m_ownFiles(files ? nullptr : std::make_unique<LinuxFileSystem>())
    , m_files(files ? files : m_ownFiles.get())
    , m_fetcher(std::make_unique<CurlFetcher>(15000))
{
}

UpdaterWindow::~UpdaterWindow()
{
    close();
}

bool UpdaterWindow::open(const QString& primaryHost)
{
    return open(primaryHost, Options {});
}

bool UpdaterWindow::open(const QString& primaryHost, const Options& options)
{
    close();
    // An empty options.app falls back to the game folder's appPath.
    m_form = std::make_unique<Form1>(options.app.isEmpty() ? m_game->appPath() : options.app,
        UpdateServers { primaryHost, options.mirrorHost, options.scheme },
        Form1::Services { *m_fetcher, *m_files, *m_prompts, options.signing, options.patches });
    m_ui = std::make_unique<Form1Controls>(*m_form);
    return m_form->load();
}

bool UpdaterWindow::run(QRadioButton* connection)
{
    connection->click();
    return clickAndWaitForRun(*m_form, m_ui->Command1);
}

bool UpdaterWindow::runDirect()
{
    // Selects Option2 before the run.
    return run(m_ui->Option2);
}

QStringList UpdaterWindow::log() const
{
    return m_form->statusText().split(u"\r\n"_s);
}

void UpdaterWindow::close()
{
    // The controls are dropped before the form they were built on.
    m_ui.reset();
    m_form.reset();
}

void UpdaterWindow::placeGameIn(const QString& parent, const QByteArray& verTxt)
{
    close();
    m_game = std::make_unique<GameFolder>(verTxt, parent);
}

void UpdaterWindow::renewPrompts()
{
    close();
    m_prompts = std::make_unique<FakePrompts>();
}

void UpdaterWindow::useFetcher(std::unique_ptr<CurlFetcher> fetcher)
{
    close();
    m_fetcher = std::move(fetcher);
}
