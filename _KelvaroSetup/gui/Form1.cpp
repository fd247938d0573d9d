/*
 * The launcher window. The constructor places every control at its twip position but reads
 * nothing. load() then opens the display session, fills the adapter list, draws both waving flags,
 * applies the stored pref and shows the window, and it ends the program if any step fails or
 * throws. Run Game and Exit save the choices before ending, while the close button ends without
 * saving. Once m_ended is set, every handler does nothing.
 */
#include "gui/Form1.h"

#include "core/AdapterList.h"
#include "core/KelvaroSetupSettings.h"
#include "core/Prefs.h"
#include "gui/LauncherControls.h"
#include "gui/PictureBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {

// The caption of every message box the window shows.
const QString programTitle = u"KelvaroSetup"_s;
const QColor cyan(0, 255, 255);

// Positions and sizes are laid out in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    // Integer division truncates: 120 twips give 8 pixels, 2535 give 169.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

QFont formFont()
{
    // The named face where the system has it; otherwise a narrow sans-serif keeps the texts inside
    // controls sized for it.
    QFont font;
    font.setFamilies({ u"MS Sans Serif"_s, u"DejaVu Sans Condensed"_s });
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11); // 8.25 points at 15 twips per pixel
    return font;
}

// Both the Window and Button roles are set so that check boxes and radio buttons take the colours;
// autofill makes the background actually painted.
void setColors(QWidget* widget, const QColor& back, const QColor& text)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::Button, back);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::ButtonText, text);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

} // namespace

// The flags give a tool window with a title bar and only a close button.
Form1::Form1(DisplayDeviceService& displayDevices, Desktop& desktop, Prompts& prompts, PrefsFile& prefsFile,
    SinusFlag& sinusFlag, std::optional<QByteArray> appFolder, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_displayDevices(displayDevices)
    , m_desktop(desktop)
    , m_prompts(prompts)
    , m_prefsFile(prefsFile)
    , m_sinusFlag(sinusFlag)
    , m_appFolder(std::move(appFolder))
    , m_background(u":/images/launcher_background.png"_s)
{
    setFont(formFont());
    // 320 by 216 pixels, not resizable.
    setFixedSize(4800 / 15, 3240 / 15);
    setWindowIcon(QIcon(u":/images/launcher_icon.png"_s));

    auto* adapterFrame = new CaptionFrame(u"Display Adapter"_s, Qt::black, cyan, this);
    adapterFrame->setObjectName(u"Frame1"_s);
    adapterFrame->setGeometry(twips(120, 120, 2535, 975));
    m_adapterList = new QComboBox(adapterFrame);
    m_adapterList->setObjectName(u"cbAdapter"_s);
    m_adapterList->setEditable(false);
    m_adapterList->setGeometry(twips(120, 360, 2295, 315));

    m_vsyncBox = new QCheckBox(u"VSync  (recommended)"_s, this);
    m_vsyncBox->setObjectName(u"chkVsync"_s);
    m_vsyncBox->setGeometry(twips(120, 1200, 2055, 255));
    setColors(m_vsyncBox, Qt::black, cyan);

    auto* runButton = new GraphicButton(u"Run Game"_s, cyan, this);
    runButton->setObjectName(u"cmdRun"_s);
    runButton->setGeometry(twips(120, 2160, 1335, 495));
    QFont bold = formFont();
    bold.setBold(true);
    runButton->setFont(bold);
    auto* exitButton = new GraphicButton(u"Exit"_s, QColor(0, 192, 192), this);
    exitButton->setObjectName(u"cmdExit"_s);
    exitButton->setGeometry(twips(120, 2640, 1335, 495));

    auto* languageFrame = new CaptionFrame(u"Choose Language"_s, Qt::black, cyan, this);
    languageFrame->setObjectName(u"Frame2"_s);
    languageFrame->setGeometry(twips(2760, 120, 1935, 2775));
    m_bulgarianOption = new QRadioButton(languageFrame);
    m_bulgarianOption->setObjectName(u"optBG"_s);
    m_bulgarianOption->setGeometry(twips(120, 720, 255, 255));
    setColors(m_bulgarianOption, Qt::black, cyan);
    // Only an initial state; loadPrefs sets both options from the stored record.
    m_bulgarianOption->setChecked(true);
    m_bulgarianFlag = new PictureBox(PictureBox::Border::Flat, languageFrame);
    m_bulgarianFlag->setObjectName(u"picBG"_s);
    m_bulgarianFlag->setGeometry(twips(480, 480, 1080, 765));
    m_bulgarianFlag->setToolTip(u"Bulgarian texts"_s);
    m_englishOption = new QRadioButton(languageFrame);
    m_englishOption->setObjectName(u"optENG"_s);
    m_englishOption->setGeometry(twips(120, 2040, 255, 375));
    setColors(m_englishOption, Qt::black, cyan);
    m_englishFlag = new PictureBox(PictureBox::Border::Flat, languageFrame);
    m_englishFlag->setObjectName(u"picENG"_s);
    m_englishFlag->setGeometry(twips(480, 1800, 1080, 765));
    m_englishFlag->setToolTip(u"English texts"_s);

    m_siteLink = new LinkLabel(this);
    m_siteLink->setObjectName(u"Label1"_s);
    m_siteLink->setTextFormat(Qt::PlainText);
    m_siteLink->move(2760 / 15, 3000 / 15);
    // The link stays zero pixels wide until load() gives it its text and a matching width.
    m_siteLink->resize(0, 195 / 15);
    QFont underlined = formFont();
    underlined.setUnderline(true);
    m_siteLink->setFont(underlined);
    QPalette linkPalette = m_siteLink->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(128, 128, 255));
    m_siteLink->setPalette(linkPalette);
    m_siteLink->setCursor(Qt::UpArrowCursor);

    // The flag sources lie below the client area, never on screen.
    m_bulgarianSource = new PictureBox(PictureBox::Border::Sunken3D, this);
    m_bulgarianSource->setObjectName(u"pic1"_s);
    // At 4200 twips, that is 280 pixels, past the 216-pixel height of the window; their pictures
    // are what drawFlag reads from.
    m_bulgarianSource->setGeometry(twips(240, 4200, 1110, 795));
    m_bulgarianSource->setPicture(QImage(u":/images/flag_bg.png"_s));
    m_englishSource = new PictureBox(PictureBox::Border::Sunken3D, this);
    m_englishSource->setObjectName(u"pic2"_s);
    m_englishSource->setGeometry(twips(1800, 4200, 1110, 795));
    m_englishSource->setPicture(QImage(u":/images/flag_eng.png"_s));

    // Run and Exit end the program; the link and the two flag pictures leave the window open.
    connect(runButton, &QAbstractButton::clicked, this, &Form1::runGame);
    connect(exitButton, &QAbstractButton::clicked, this, &Form1::exitLauncher);
    connect(m_siteLink, &LinkLabel::clicked, this, &Form1::openWebLink);
    connect(m_bulgarianFlag, &PictureBox::clicked, this, &Form1::chooseBulgarian);
    connect(m_englishFlag, &PictureBox::clicked, this, &Form1::chooseEnglish);
}

Form1::~Form1() = default;

// The order matters. The folder is checked before the display system is opened. The sine table is
// built before the flags are drawn. loadPrefs runs after fillAdapterList because storedAdapter
// matches against the filled table and the item count. Any exception, including an overflow from
// the flag renderer, ends the start-up.
void Form1::load()
{
    try {
        if (!m_appFolder) {
            failStartUp();
            return;
        }
        // The session is held in m_directX until endProgram releases it.
        m_directX = m_displayDevices.open();
        if (!m_directX) {
            failStartUp();
            return;
        }
        setWindowTitle(u"Kelvaro Emberfold - Setup"_s);
        const QString siteUrl = QString::fromUtf8(KelvaroSetupSettings::siteUrl);
        m_siteLink->setText(siteUrl);
        // The link is sized to exactly the text's width, keeping its height.
        m_siteLink->resize(m_siteLink->fontMetrics().horizontalAdvance(siteUrl), m_siteLink->height());
        fillAdapterList();
        m_sinusFlag.buildSineTable();
        // Each drawFlag advances the shared phase by 2, so the English flag is drawn two steps
        // further along than the Bulgarian one.
        m_sinusFlag.drawFlag(*m_bulgarianSource, *m_bulgarianFlag);
        m_sinusFlag.drawFlag(*m_englishSource, *m_englishFlag);
        loadPrefs();
    } catch (...) {
        failStartUp();
        return;
    }

    // Centred once before show and, if the frame turns out larger than the client area, again
    // after it.
    centre();
    show();
    // The frame is known once the window is shown; where the system draws one, centre it too.
    if (frameGeometry().size() != size())
        centre();
}

void Form1::centre()
{
    // Without a primary screen the window stays where it is.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void Form1::failStartUp()
{
    // The warning is shown before the program ends; endProgram then releases any session already
    // opened.
    m_prompts.message(programTitle, u"init() error or DirectX7 not found!"_s, Prompts::Icon::Warning);
    endProgram();
}

void Form1::fillAdapterList()
{
    if (!m_directX)
        return;
    AdapterList list;
    try {
        // If enumeration throws, the control and m_adapterTable keep whatever they held.
        list = enumerateAdapters(*m_directX);
    } catch (...) {
        return; // an enumeration that fails as a whole leaves the list empty
    }
    m_adapterTable = std::move(list.adapterTable);
    m_adapterList->clear();
    m_adapterList->addItems(list.items);
    // Selects the first adapter when there is one; with none, no item is selected (-1).
    m_adapterList->setCurrentIndex(m_adapterList->count() > 0 ? 0 : -1);
}

void Form1::loadPrefs()
{
    PrefsRecord record;
    try {
        // A missing or unreadable file gives empty bytes, which decode to the default record.
        record = decodePrefs(m_prefsFile.read(prefsPath(*m_appFolder)).value_or(QByteArray()));
    } catch (...) {
        record = PrefsRecord(); // unreadable: English, VSync clear
    }
    // Both options are set explicitly, whatever their previous states were.
    if (record.language != 0) {
        m_bulgarianOption->setChecked(true);
        m_englishOption->setChecked(false);
    } else {
        m_bulgarianOption->setChecked(false);
        m_englishOption->setChecked(true);
    }
    m_vsyncBox->setChecked(record.vsync != 0);

    // Without a match, the first-item selection made by fillAdapterList stays.
    if (const std::optional<qsizetype> stored = storedAdapter(record, m_adapterTable, m_adapterList->count()))
        m_adapterList->setCurrentIndex(int(*stored));
}

void Form1::savePrefs()
{
    if (!m_appFolder)
        return;
    PrefsRecord record;
    // Bulgarian is stored as 1 only when its option is checked and English is not.
    record.language = m_bulgarianOption->isChecked() && !m_englishOption->isChecked() ? 1 : 0;
    record.vsync = m_vsyncBox->checkState() == Qt::Checked ? 1 : 0;
    const int selected = m_adapterList->currentIndex();
    // With no selection (-1) the key stays empty, and storedAdapter treats an empty key as naming
    // no device.
    if (selected >= 0 && selected < m_adapterTable.size())
        record.deviceKey = m_adapterTable[selected].deviceKey;
    try {
        // The write's result is not checked; a failed write does not stop Run Game or Exit.
        m_prefsFile.write(prefsPath(*m_appFolder), encodePrefs(record));
    } catch (...) {
        // A pref that cannot be written leaves the command to go on.
    }
}

void Form1::runGame()
{
    if (m_ended || !m_appFolder)
        return;
    // Saved before the start so that the game reads this run's choices.
    savePrefs();
    const QByteArray game = *m_appFolder + "/kelvaro.exe";
    // A returned reason means the game did not start; it is shown with the game's path, and the
    // program ends either way.
    if (const std::optional<QString> reason = m_desktop.startDetached(game, *m_appFolder)) {
        m_prompts.message(programTitle,
            u"The game could not be started:\n%1\n\n%2"_s.arg(QFile::decodeName(game), *reason),
            Prompts::Icon::Warning);
    }
    endProgram();
}

void Form1::exitLauncher()
{
    if (m_ended)
        return;
    savePrefs();
    endProgram();
}

void Form1::openWebLink()
{
    if (m_ended)
        return;
    // An address that is empty after trimming is not opened.
    const QString address = m_siteLink->text().trimmed();
    try {
        if (!address.isEmpty())
            m_desktop.openAddress(address);
    } catch (...) {
        // The link's failures are ignored and the window stays open.
    }
}

// Clicking a flag checks its radio button; radio buttons in the same frame are auto-exclusive, so
// the other option is unchecked.
void Form1::chooseBulgarian()
{
    if (!m_ended)
        m_bulgarianOption->setChecked(true);
}

void Form1::chooseEnglish()
{
    if (!m_ended)
        m_englishOption->setChecked(true);
}

void Form1::endProgram()
{
    // A second call does nothing. m_ended is set before hiding and ending, so handlers that run in
    // the meantime already see it.
    if (m_ended)
        return;
    m_ended = true;
    hide();
    // Releases the display session before the program is told to end.
    m_directX.reset();
    m_prompts.endProgram(0);
}

void Form1::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black fills any part of the window the background image does not cover.
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, m_background);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // The close button ends the program without storing this run's choices.
    endProgram();
    // Accepting lets the window close.
    event->accept();
}
