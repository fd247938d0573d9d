#include "Form1.h"

#include "Paths.h"
#include "VersionFiles.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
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
    return { left / 15, top / 15, width / 15, height / 15 };
}

QFont ownFont(qreal points)
{
    QFont font;
    font.setFamilies({ QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans") });
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

template <typename W> W* place(W* widget, const QRect& rect)
{
    widget->setGeometry(rect);
    return widget;
}

}

Form1::Form1(QString appDir, ServerHosts hosts, Fetcher& fetcher, Prompts& prompts, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_appDir(std::move(appDir))
    , m_hosts(std::move(hosts))
    , m_fetcher(fetcher)
    , m_prompts(prompts)
{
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

    Frame1 = place(new QGroupBox(QStringLiteral("Type Of Connection"), this), twips(360, 360, 4695, 1455));
    Option1 = place(
        new QRadioButton(QStringLiteral("Default Connection (IE x.x)"), Frame1), twips(240, 360, 2295, 255));
    Option2
        = place(new QRadioButton(QStringLiteral("Direct Connection"), Frame1), twips(240, 720, 2175, 255));
    Option3 = place(new QRadioButton(QStringLiteral("Use Proxy"), Frame1), twips(240, 1080, 1095, 255));
    Text1 = place(new QLineEdit(Frame1), twips(1320, 1080, 1575, 285));
    Text2 = place(new QLineEdit(Frame1), twips(3480, 1080, 615, 285));
    Command1 = place(new QPushButton(QStringLiteral("UPDATE!"), this), twips(5280, 240, 1695, 615));
    Text3 = place(new QPlainTextEdit(this), twips(360, 3120, 6135, 735));
    Label1 = place(new QLabel(QStringLiteral("Port"), Frame1), twips(3000, 1080, 375, 255));
    Label2 = place(new QLabel(this), twips(5280, 1200, 1695, 375));
    cmdQuit = place(new QPushButton(QStringLiteral("Quit"), this), twips(6600, 3360, 495, 495));
    Frame2 = place(new QGroupBox(QStringLiteral("Download server"), this), twips(360, 1920, 6135, 1095));
    Option4 = place(new QRadioButton(m_hosts.primaryHost + QStringLiteral(" (recommended)"), Frame2),
        twips(240, 360, 3015, 195));
    Option5 = place(new QRadioButton(m_hosts.mirrorHost + QStringLiteral(" (local bg)"), Frame2),
        twips(240, 720, 2775, 195));
    ProgressBar1 = place(new QProgressBar(this), twips(5280, 1635, 1695, 225));

    // Captions drawn in this toolkit's font run a little wider, and the server captions carry the
    // configured host names: widen each option up to the frame's edge or the control right of it.
    for (QRadioButton* option : { Option1, Option2, Option3, Option4, Option5 }) {
        const int room = (option == Option3 ? Text1->x() : option->parentWidget()->width() - 8) - option->x();
        option->resize(
            std::max(option->width(), std::min(option->sizeHint().width(), room)), option->height());
    }
    Option1->setChecked(true);
    Text1->setEnabled(false);
    Text2->setEnabled(false);
    Text1->setAlignment(Qt::AlignCenter);
    Text2->setAlignment(Qt::AlignCenter);
    Command1->setFont(ownFont(13.5));
    Text3->setFont(ownFont(9.75));
    Text3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text3->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control, as in the other boxes, rather than typing into the log.
    Text3->setTabChangesFocus(true);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setAlignment(Qt::AlignCenter);
    // Versions come from ver.txt and the server: shown as written, never as markup.
    Label2->setTextFormat(Qt::PlainText);
    Label2->setFont(ownFont(12));
    QPalette label2 = Label2->palette();
    label2.setColor(QPalette::Window, QColor(0, 192, 192));
    Label2->setPalette(label2);
    Label2->setAutoFillBackground(true);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    // Text boxes and buttons keep the system's colours.
    for (QWidget* w : std::initializer_list<QWidget*> { Text1, Text2, Text3, Command1, cmdQuit })
        w->setPalette(QPalette());

    QWidget* order[]
        = { Option1, Option2, Option3, Text1, Text2, Command1, Text3, cmdQuit, Option4, Option5 };
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    for (QRadioButton* option : { Option1, Option2 })
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                guarded([this] { disableProxyFields(); });
        });
    connect(Option3, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            guarded([this] {
                Text1->setEnabled(true);
                Text2->setEnabled(true);
            });
    });
    connect(Option4, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            guarded([this] { m_state.serverBaseUrl = primaryBaseUrl(); });
    });
    connect(Option5, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            guarded([this] { m_state.serverBaseUrl = mirrorBaseUrl(); });
    });
    connect(Command1, &QPushButton::clicked, this, [this] { guarded([this] { updateRun(); }); });
    connect(cmdQuit, &QPushButton::clicked, this, [this] {
        m_ended = true;
        m_prompts.endProgram(0);
    });
}

bool Form1::load()
{
    guarded([this] {
        Option4->setChecked(true);
        Option5->setChecked(false);
        m_state.serverBaseUrl = primaryBaseUrl();
        setWindowTitle(windowCaption);
        m_state.lineBreak = QStringLiteral("\r\n");
        if (!QDir::setCurrent(m_appDir))
            throw RunError::pathNotFound();
        m_state.installedVersion = readVerTxt();
        Label2->setText(QStringLiteral("Version: ") + m_state.installedVersion);
    });
    return !m_ended;
}

QString Form1::primaryBaseUrl() const
{
    return QStringLiteral("http://") + m_hosts.primaryHost + QStringLiteral("/projects/kelvaro/");
}

QString Form1::mirrorBaseUrl() const
{
    return QStringLiteral("http://") + m_hosts.mirrorHost + QStringLiteral("/");
}

QString Form1::stagingFolder() const
{
    return m_appDir + QStringLiteral("/.staging");
}

QString Form1::statusText() const
{
    return Text3->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

void Form1::setStatusText(const QString& text)
{
    Text3->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    Text3->verticalScrollBar()->setValue(Text3->verticalScrollBar()->maximum());
}

void Form1::appendStatus(const QString& text)
{
    setStatusText(statusText() + m_state.lineBreak + text);
}

void Form1::disableProxyFields()
{
    Text1->setEnabled(false);
    Text2->setEnabled(false);
}

void Form1::closeEvent(QCloseEvent* event)
{
    event->accept();
    m_ended = true;
    m_prompts.endProgram(0);
}

template <typename Handler> void Form1::guarded(Handler handler)
{
    if (m_ended)
        return;
    try {
        handler();
    } catch (const RunError& error) {
        reportError(error.number(), error.kind());
    } catch (const std::bad_alloc&) {
        reportError(7, QStringLiteral("Out of memory"));
    } catch (const std::exception&) {
        reportError(51, QStringLiteral("Internal error"));
    }
}

void Form1::reportError(int number, const QString& kind)
{
    ProgressBar1->hide();
    m_prompts.messageBox(
        this, windowCaption, QStringLiteral("Error %1: %2").arg(number).arg(kind), BoxIcon::Critical);
    m_ended = true;
    m_prompts.endProgram(1);
}

void Form1::setFramesEnabled(bool enabled)
{
    Frame1->setEnabled(enabled);
    Frame2->setEnabled(enabled);
}

void Form1::updateRun()
{
    setFramesEnabled(false);
    m_state.connectionType = Byte::fromInt(Option1->isChecked() ? 1 : Option2->isChecked() ? 2 : 3);
    switch (m_state.connectionType.value()) {
    case 1:
        setStatusText(QStringLiteral("Connecting to i-net using default connection........"));
        m_fetcher.setConnection(1, {}, {});
        break;
    case 2:
        setStatusText(QStringLiteral("Connecting to i-net using direct connection........."));
        m_fetcher.setConnection(2, {}, {});
        break;
    default: {
        const QString host = Text1->text();
        const QString port = Text2->text();
        if (host.isEmpty() || port.isEmpty()) {
            m_prompts.messageBox(this, windowCaption,
                QStringLiteral("Proxy server name or proxy server port is missing"), BoxIcon::None);
            setFramesEnabled(true);
            return;
        }
        setStatusText(QStringLiteral("Connecting to i-net via proxy - ") + host + QLatin1Char(':') + port);
        m_fetcher.setConnection(3, host, port);
        break;
    }
    }

    const FetchResult info = m_fetcher.fetch(entryUrl(m_state.serverBaseUrl, QStringLiteral("info.ver")));
    m_state.infoBytes = info.body;
    if (m_state.infoBytes.size() < 2) {
        appendStatus(QStringLiteral("Error. No connection or information file missing!"));
        setFramesEnabled(true);
        return;
    }

    appendStatus(QStringLiteral("Info Found. Looking for new version...."));
    if (!QDir::setCurrent(m_appDir))
        throw RunError::pathNotFound();
    removeInfoFile();
    {
        QFile file(infoFilePath());
        if (!file.open(QIODevice::WriteOnly) || file.write(m_state.infoBytes) != m_state.infoBytes.size()
            || !file.flush())
            throw RunError::fileAccess();
    }
    parseInfoFile(m_state, m_appDir);

    if (m_state.fetchCount.value() == 0) {
        appendStatus(QStringLiteral("You have the newest version!"));
    } else {
        if (!downloadAll()) {
            removeStaging();
            removeInfoFile();
            setFramesEnabled(true);
            return;
        }
        installAll();
        rewriteVerTxt(m_state);
        Label2->setText(m_state.newestVersion);
    }

    removeInfoFile();
    appendStatus(QStringLiteral("Completed"));
    setFramesEnabled(true);
}

QString Form1::stagedCopy(int index) const
{
    return stagingFolder() + QStringLiteral("/%1/").arg(index) + path2file(m_state.fetchList.at(index));
}

bool Form1::downloadAll()
{
    removeStaging();
    const Byte count = m_state.fetchCount;
    for (m_state.itemIndex = Byte::fromInt(1); m_state.itemIndex <= count; ++m_state.itemIndex) {
        const int i = m_state.itemIndex.value();
        QString& entry = m_state.fetchList[i];
        entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
        appendStatus(QStringLiteral("Downloading file %1 of %2").arg(i).arg(count.value()));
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

        ProgressBar1->setRange(0, 0);
        ProgressBar1->setValue(0);
        ProgressBar1->show();
        qint64 written = 0;
        const FetchResult result = m_fetcher.fetch(url, &file, [&](qint64 received, qint64 total) {
            // Write behind the download, so that the flush before the install finds little to do.
            constexpr qint64 writeBackStep = 8 << 20;
            if (received - written >= writeBackStep) {
                startWriteBack(file, written, received - written);
                written = received;
            }
            if (total > 0) {
                ProgressBar1->setRange(0, int(total / 1024));
                ProgressBar1->setValue(int(received / 1024));
            }
        });
        ProgressBar1->hide();
        if (result.status == FetchResult::Status::SinkFailed || !file.flush())
            throw RunError::fileAccess();
        file.close();
        if (!result.ok()) {
            appendStatus(QStringLiteral("Error. Download of ") + entry + QStringLiteral(" failed (")
                + result.error + QStringLiteral("); nothing was installed."));
            return false;
        }
    }
    return true;
}

void Form1::installAll()
{
    appendStatus(QStringLiteral("Updating......."));
    const Byte count = m_state.fetchCount;
    for (m_state.itemIndex = Byte::fromInt(1); m_state.itemIndex <= count; ++m_state.itemIndex) {
        const int i = m_state.itemIndex.value();
        const QString& entry = m_state.fetchList.at(i);
        const QString staged = stagedCopy(i);
        const std::optional<QString> target = installTarget(m_appDir, entry);
        if (!target)
            appendStatus(QStringLiteral("Skipped ") + entry
                + QStringLiteral(": it would lie outside the game folder."));
        else if (inStagingFolder(*target))
            appendStatus(QStringLiteral("Skipped ") + entry
                + QStringLiteral(": it would overwrite a file the updater is installing."));
        else
            installFile(staged, *target);
        if (QFileInfo(staged).isFile() && !QFile::remove(staged))
            throw RunError::fileAccess();
    }
    removeStaging();
}

// An entry aimed into the staging folder would replace another entry's staged copy before its install.
bool Form1::inStagingFolder(const QString& target) const
{
    const QString staging = QFileInfo(stagingFolder()).canonicalFilePath();
    const QString folder = QFileInfo(QFileInfo(target).path()).canonicalFilePath();
    return !staging.isEmpty() && !folder.isEmpty()
        && (folder == staging || folder.startsWith(staging + QLatin1Char('/')));
}

void Form1::removeStaging()
{
    QDir staging(stagingFolder());
    if (staging.exists() && !staging.removeRecursively())
        throw RunError::fileAccess();
}

QString Form1::infoFilePath() const
{
    return m_appDir + QStringLiteral("/info.ver");
}

void Form1::removeInfoFile()
{
    const QString infoPath = infoFilePath();
    if (QFileInfo(infoPath).isFile() && !QFile::remove(infoPath))
        throw RunError::fileAccess();
}
