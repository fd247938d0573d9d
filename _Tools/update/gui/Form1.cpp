/*
 * Builds the updater window at fixed positions and runs every user action through guarded. guarded
 * skips all work once the program has ended and turns any exception into reportError, which shows
 * a box and ends with exit code 1. load must run first: it picks the primary server and reads the
 * installed version from ver.txt. The update command creates an UpdateRun with the shared
 * UpdaterState and this window as its RunReport. The run reports back through the overrides, and
 * runEnded either re-enables the frames or reports the error.
 */
#include "gui/Form1.h"

#include "core/RunError.h"
#include "core/UpdateRun.h"
#include "core/VersionFiles.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>

namespace {

const QString windowCaption = QStringLiteral("Ostrevan Update");

// Positions are given in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    // Integer division truncates: a width of 4695 twips becomes 313 pixels.
    return { left / 15, top / 15, width / 15, height / 15 };
}

QFont ownFont(qreal points)
{
    QFont font;
    // The first family in the list that is available is used.
    font.setFamilies({ QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans") });
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

template <typename W> W* place(W* widget, const QString& name, const QRect& rect)
{
    widget->setObjectName(name);
    widget->setGeometry(rect);
    return widget;
}

}

Form1::Form1(QByteArray appDir, UpdateServers servers, Services services, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_app(std::move(appDir))
    , m_servers(std::move(servers))
    , m_services(std::move(services))
{
    // 7200 / 15 = 480 by 4020 / 15 = 268 pixels; a fixed size means the window cannot be resized.
    setFixedSize(7200 / 15, 4020 / 15);
    // The layout is measured for the narrow 8 point system font: keep captions inside their boxes.
    QFont base = font();
    base.setPointSizeF(8);
    base.setStretch(QFont::SemiCondensed);
    setFont(base);
    setWindowIcon(QIcon(QStringLiteral(":/images/update_icon.png")));
    QPalette teal = palette();
    teal.setColor(QPalette::Window, QColor(0, 128, 128));
    setPalette(teal);
    setAutoFillBackground(true);

    m_connectionFrame = place(new QGroupBox(QStringLiteral("Type Of Connection"), this),
        QStringLiteral("Frame1"), twips(360, 360, 4695, 1455));
    m_systemOption = place(new QRadioButton(QStringLiteral("Default Connection (IE x.x)"), m_connectionFrame),
        QStringLiteral("Option1"), twips(240, 360, 2295, 255));
    m_directOption = place(new QRadioButton(QStringLiteral("Direct Connection"), m_connectionFrame),
        QStringLiteral("Option2"), twips(240, 720, 2175, 255));
    m_proxyOption = place(new QRadioButton(QStringLiteral("Use Proxy"), m_connectionFrame),
        QStringLiteral("Option3"), twips(240, 1080, 1095, 255));
    m_proxyHost
        = place(new QLineEdit(m_connectionFrame), QStringLiteral("Text1"), twips(1320, 1080, 1575, 285));
    m_proxyPort
        = place(new QLineEdit(m_connectionFrame), QStringLiteral("Text2"), twips(3480, 1080, 615, 285));
    m_updateButton = place(new QPushButton(QStringLiteral("UPDATE!"), this), QStringLiteral("Command1"),
        twips(5280, 240, 1695, 615));
    m_statusLog = place(new QPlainTextEdit(this), QStringLiteral("Text3"), twips(360, 3120, 6135, 735));
    m_portLabel = place(new QLabel(QStringLiteral("Port"), m_connectionFrame), QStringLiteral("Label1"),
        twips(3000, 1080, 375, 255));
    m_versionLabel = place(new QLabel(this), QStringLiteral("Label2"), twips(5280, 1200, 1695, 375));
    m_quitButton = place(new QPushButton(QStringLiteral("Quit"), this), QStringLiteral("cmdQuit"),
        twips(6600, 3360, 495, 495));
    m_serverFrame = place(new QGroupBox(QStringLiteral("Download server"), this), QStringLiteral("Frame2"),
        twips(360, 1920, 6135, 1095));
    m_primaryOption
        = place(new QRadioButton(m_servers.primaryHost + QStringLiteral(" (recommended)"), m_serverFrame),
            QStringLiteral("Option4"), twips(240, 360, 3015, 195));
    m_mirrorOption
        = place(new QRadioButton(m_servers.mirrorHost + QStringLiteral(" (local bg)"), m_serverFrame),
            QStringLiteral("Option5"), twips(240, 720, 2775, 195));
    m_progressBar
        = place(new QProgressBar(this), QStringLiteral("ProgressBar1"), twips(5280, 1635, 1695, 225));

    // Captions drawn in this toolkit's font run a little wider, and the server captions carry the
    // configured host names: widen each option up to the frame's edge or the control right of it.
    for (QRadioButton* option :
        { m_systemOption, m_directOption, m_proxyOption, m_primaryOption, m_mirrorOption }) {
        // Proxy's caption may grow only up to the host box: 1320 / 15 − 240 / 15 = 72 pixels.
        // Another option may grow to 8 pixels short of its frame's edge: for the server options
        // that is 409 − 8 − 16 = 385.
        const int room = (option == m_proxyOption ? m_proxyHost->x() : option->parentWidget()->width() - 8)
            - option->x();
        // Never narrower than the original width, and never wider than the room, even when the
        // caption needs more.
        option->resize(
            std::max(option->width(), std::min(option->sizeHint().width(), room)), option->height());
    }
    // Starts on the system connection, so the proxy fields begin disabled to match.
    m_systemOption->setChecked(true);
    m_proxyHost->setEnabled(false);
    m_proxyPort->setEnabled(false);
    m_proxyHost->setAlignment(Qt::AlignCenter);
    m_proxyPort->setAlignment(Qt::AlignCenter);
    m_updateButton->setFont(ownFont(13.5));
    m_statusLog->setFont(ownFont(9.75));
    m_statusLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_statusLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control, as in the other boxes, rather than typing into the log.
    m_statusLog->setTabChangesFocus(true);
    m_portLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_versionLabel->setAlignment(Qt::AlignCenter);
    // Versions come from ver.txt and the server: shown as written, never as markup.
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_versionLabel->setFont(ownFont(12));
    QPalette versionColours = m_versionLabel->palette();
    versionColours.setColor(QPalette::Window, QColor(0, 192, 192));
    m_versionLabel->setPalette(versionColours);
    m_versionLabel->setAutoFillBackground(true);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();

    // Text boxes and buttons keep the system's colours.
    for (QWidget* w : std::initializer_list<QWidget*> {
             m_proxyHost, m_proxyPort, m_statusLog, m_updateButton, m_quitButton })
        w->setPalette(QPalette());

    // Each control is chained to the one before it, giving the Tab sequence from first to last.
    QWidget* order[] = { m_systemOption, m_directOption, m_proxyOption, m_proxyHost, m_proxyPort,
        m_updateButton, m_statusLog, m_quitButton, m_primaryOption, m_mirrorOption };
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // toggled fires for the option being switched off as well, so only the switched-on one acts.
    for (QRadioButton* option : { m_systemOption, m_directOption })
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                guarded([this] { disableProxyFields(); });
        });
    connect(m_proxyOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            guarded([this] {
                m_proxyHost->setEnabled(true);
                m_proxyPort->setEnabled(true);
            });
    });
    // The server frame is disabled during a run, so serverBaseUrl cannot change while a run uses
    // it.
    connect(m_primaryOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            guarded([this] { m_state.serverBaseUrl = m_servers.primaryBaseUrl(); });
    });
    connect(m_mirrorOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            guarded([this] { m_state.serverBaseUrl = m_servers.mirrorBaseUrl(); });
    });
    // Enter on a focused command button clicks it, as Space does.
    m_updateButton->installEventFilter(this);
    m_quitButton->installEventFilter(this);
    // Clicks go through guarded, so they do nothing once the program has ended.
    connect(m_updateButton, &QPushButton::clicked, this, [this] { guarded([this] { updateClicked(); }); });
    connect(m_quitButton, &QPushButton::clicked, this, [this] { guarded([this] { endByUser(); }); });
}

Form1::~Form1() = default;

bool Form1::running() const
{
    // m_run stays after its run ends, so the question goes to the run itself.
    return m_run && m_run->running();
}

bool Form1::load()
{
    // Any throw here, such as a missing ver.txt, reaches reportError, which sets m_ended, so load
    // returns false.
    guarded([this] {
        // Checking the option also sets serverBaseUrl through its toggled handler; the line below
        // sets it again directly.
        m_primaryOption->setChecked(true);
        m_mirrorOption->setChecked(false);
        m_state.serverBaseUrl = m_servers.primaryBaseUrl();
        setWindowTitle(windowCaption);
        // lineBreak separates entries in appendStatus and matches the CR LF of statusText.
        m_state.lineBreak = QStringLiteral("\r\n");
        m_app.makeCurrent(m_services.files);
        m_state.installedVersion = readVerTxt(m_services.files, m_app.verTxt());
        m_versionLabel->setText(QStringLiteral("Version: ") + m_state.installedVersion);
    });
    return !m_ended;
}

QString Form1::statusText() const
{
    // The editor keeps line breaks as LF; converting them to CR LF lets statusText and
    // setStatusText round-trip "a\r\nb".
    return m_statusLog->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

void Form1::setStatusText(const QString& text)
{
    m_statusLog->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Scrolls to the bottom so the newest text stays in view.
    m_statusLog->verticalScrollBar()->setValue(m_statusLog->verticalScrollBar()->maximum());
}

void Form1::appendStatus(const QString& text)
{
    // On an empty log the first entry follows a line break, leaving an empty first line.
    setStatusText(statusText() + m_state.lineBreak + text);
}

void Form1::downloadStarted()
{
    // A range of 0 to 0 shows a busy bar until a total is known.
    m_progressBar->setRange(0, 0);
    m_progressBar->setValue(0);
    m_progressBar->show();
}

void Form1::downloadProgress(qint64 received, qint64 total)
{
    // An unknown total (0 or less) keeps the busy bar. Counting in KiB keeps values within int: a
    // total of 3,000,000 bytes becomes 2929.
    if (total > 0) {
        m_progressBar->setRange(0, int(total / 1024));
        m_progressBar->setValue(int(received / 1024));
    }
}

void Form1::downloadEnded()
{
    m_progressBar->hide();
}

void Form1::versionInstalled(const QString& version)
{
    m_versionLabel->setText(version);
}

void Form1::disableProxyFields()
{
    m_proxyHost->setEnabled(false);
    m_proxyPort->setEnabled(false);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // The close goes ahead either way; endByUser then ends the run and the program.
    event->accept();
    guarded([this] { endByUser(); });
}

// Quit or the close box: a run under way stops at once, keeping what the next run can continue.
void Form1::endByUser()
{
    // Setting m_ended makes guarded skip later handlers and makes runEnded skip its error report.
    if (m_run)
        m_run->cancel();
    m_ended = true;
    m_services.prompts.endProgram(0);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_updateButton || watched == m_quitButton)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat is ignored, so holding Enter down gives one click.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
            static_cast<QPushButton*>(watched)->click();
            // The key is consumed, so the button does not also act on it by default.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

template <typename Handler> void Form1::guarded(Handler&& handler)
{
    // After the end has been asked for, events still queued do nothing.
    if (m_ended)
        return;
    try {
        handler();
    } catch (...) {
        // Whatever was thrown is turned into a RunError for the report.
        const RunError error = RunError::ofCurrentException();
        reportError(error.number(), error.kind(), error.detail());
    }
}

void Form1::reportError(int number, const QString& kind, const QString& detail)
{
    m_progressBar->hide();
    // The text reads "Error N: kind", with ": detail" added when the detail is not empty.
    QString text = QStringLiteral("Error %1: %2").arg(number).arg(kind);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    m_services.prompts.message(windowCaption, text, Prompts::Icon::Critical);
    m_ended = true;
    // m_ended is set before endProgram, so handlers that run before the exit do nothing.
    m_services.prompts.endProgram(1);
}

void Form1::setFramesEnabled(bool enabled)
{
    m_connectionFrame->setEnabled(enabled);
    m_serverFrame->setEnabled(enabled);
}

void Form1::updateClicked()
{
    // Runs never overlap: a click while one is under way is not a second run.
    if (running())
        return;
    // The frames are re-enabled when the run ends without an error, or below when a proxy field is
    // empty.
    setFramesEnabled(false);
    // Proxy is chosen whenever neither of the other two options is checked.
    const Fetcher::Connection connection = m_systemOption->isChecked() ? Fetcher::Connection::System
        : m_directOption->isChecked()                                  ? Fetcher::Connection::Direct
                                                                       : Fetcher::Connection::Proxy;
    const QString host = m_proxyHost->text();
    const QString port = m_proxyPort->text();
    // Only emptiness is checked here; the host and port text are passed to the run as typed.
    if (connection == Fetcher::Connection::Proxy && (host.isEmpty() || port.isEmpty())) {
        m_services.prompts.message(windowCaption,
            QStringLiteral("Proxy server name or proxy server port is missing"), Prompts::Icon::None);
        setFramesEnabled(true);
        return;
    }
    // Passes the window as its private RunReport base, so the run's reports reach the overrides
    // above.
    RunReport& report = *this;
    // Replacing m_run destroys the previous run, which the running() check above has shown to be
    // finished.
    m_run = std::make_unique<UpdateRun>(
        m_app, m_state, m_services.fetcher, m_services.files, report, m_services.signing, m_services.patches);
    m_run->start(connection, host, port);
}

void Form1::runEnded(const std::optional<RunError>& error)
{
    // An error after the user ended the program is not reported. runFinished is emitted either
    // way.
    if (error) {
        if (!m_ended)
            reportError(error->number(), error->kind(), error->detail());
    } else
        setFramesEnabled(true);
    Q_EMIT runFinished();
}
