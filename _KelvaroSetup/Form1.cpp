/*
 * Lays out the launcher window at fixed twip positions, fills it on startUp, and acts on its
 * buttons, link and flag pictures. startUp opens the display devices, fills the adapter list,
 * draws both flags, loads the stored choices, and only then shows the window centred. Any
 * exception during this reports the failure and ends the program. Run Game and Exit save the
 * choices first, while the close button does not. endProgram runs once: afterwards m_ended makes
 * every handler do nothing.
 */
#include "Form1.h"

#include "AdapterList.h"
#include "Prefs.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

// The address is fixed at build time by the KELVARO_SITE_URL macro.
const QString Form1::siteUrl = QStringLiteral(KELVARO_SITE_URL);

namespace {

const QString programTitle = QStringLiteral("KelvaroSetup");
const QColor cyan(0, 255, 255);

// Positions and sizes are laid out in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    // Integer division truncates, so a width of 2535 twips becomes 169 pixels.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

QFont formFont()
{
    // The named face where the system has it; otherwise a narrow sans-serif keeps the texts inside
    // controls sized for it.
    QFont font;
    font.setFamilies({ QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed") });
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11); // 8.25 points at 15 twips per pixel
    return font;
}

// Button colours are set as well as window colours so that check boxes and radio buttons pick them
// up. Without autofill the back colour would not be painted.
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

// The window is a tool window with only a title and a close button. setFixedSize gives 320 × 216
// pixels.
Form1::Form1(DisplayDeviceService& displayDevices, Desktop& desktop, Prompts& prompts, QString appFolder,
    QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_displayDevices(displayDevices)
    , m_desktop(desktop)
    , m_prompts(prompts)
    , m_appFolder(std::move(appFolder))
    , m_background(QStringLiteral(":/images/launcher_background.png"))
{
    setFont(formFont());
    setFixedSize(4800 / 15, 3240 / 15);
    setWindowIcon(QIcon(QStringLiteral(":/images/launcher_icon.png")));

    Frame1 = new CaptionFrame(QStringLiteral("Display Adapter"), Qt::black, cyan, this);
    Frame1->setGeometry(twips(120, 120, 2535, 975));
    cbAdapter = new QComboBox(Frame1);
    cbAdapter->setEditable(false);
    cbAdapter->setGeometry(twips(120, 360, 2295, 315));

    chkVsync = new QCheckBox(QStringLiteral("VSync  (recommended)"), this);
    chkVsync->setGeometry(twips(120, 1200, 2055, 255));
    setColors(chkVsync, Qt::black, cyan);

    cmdRun = new GraphicButton(QStringLiteral("Run Game"), cyan, this);
    cmdRun->setGeometry(twips(120, 2160, 1335, 495));
    QFont bold = formFont();
    bold.setBold(true);
    cmdRun->setFont(bold);
    cmdExit = new GraphicButton(QStringLiteral("Exit"), QColor(0, 192, 192), this);
    cmdExit->setGeometry(twips(120, 2640, 1335, 495));

    Frame2 = new CaptionFrame(QStringLiteral("Choose Language"), Qt::black, cyan, this);
    Frame2->setGeometry(twips(2760, 120, 1935, 2775));
    optBG = new QRadioButton(Frame2);
    optBG->setGeometry(twips(120, 720, 255, 255));
    setColors(optBG, Qt::black, cyan);
    // This is only the default until loadPrefs sets the stored language.
    optBG->setChecked(true);
    picBG = new PictureBox(PictureBox::Border::Flat, Frame2);
    picBG->setGeometry(twips(480, 480, 1080, 765));
    picBG->setToolTip(QStringLiteral("Bulgarian texts"));
    optENG = new QRadioButton(Frame2);
    optENG->setGeometry(twips(120, 2040, 255, 375));
    setColors(optENG, Qt::black, cyan);
    picENG = new PictureBox(PictureBox::Border::Flat, Frame2);
    picENG->setGeometry(twips(480, 1800, 1080, 765));
    picENG->setToolTip(QStringLiteral("English texts"));

    Label1 = new LinkLabel(this);
    Label1->setTextFormat(Qt::PlainText);
    Label1->move(2760 / 15, 3000 / 15);
    // The label is zero wide until startUp sets its text and measures it.
    Label1->resize(0, 195 / 15);
    QFont underlined = formFont();
    underlined.setUnderline(true);
    Label1->setFont(underlined);
    QPalette linkPalette = Label1->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(128, 128, 255));
    Label1->setPalette(linkPalette);
    Label1->setCursor(Qt::UpArrowCursor);

    // The flag sources lie below the client area, never on screen.
    pic1 = new PictureBox(PictureBox::Border::Sunken3D, this);
    // A top of 4200 twips is 280 pixels, below the window's fixed height of 216.
    pic1->setGeometry(twips(240, 4200, 1110, 795));
    pic1->setPicture(QImage(QStringLiteral(":/images/flag_bg.png")));
    pic2 = new PictureBox(PictureBox::Border::Sunken3D, this);
    pic2->setGeometry(twips(1800, 4200, 1110, 795));
    pic2->setPicture(QImage(QStringLiteral(":/images/flag_eng.png")));

    const std::pair<QWidget*, const char*> names[] = { { Frame1, "Frame1" }, { cbAdapter, "cbAdapter" },
        { chkVsync, "chkVsync" }, { cmdRun, "cmdRun" }, { cmdExit, "cmdExit" }, { Frame2, "Frame2" },
        { optBG, "optBG" }, { picBG, "picBG" }, { optENG, "optENG" }, { picENG, "picENG" },
        { Label1, "Label1" }, { pic1, "pic1" }, { pic2, "pic2" } };
    // Each widget's object name matches its member name, so lookups by name find the same
    // controls.
    for (const auto& [widget, name] : names)
        widget->setObjectName(QLatin1String(name));

    connect(cmdRun, &QAbstractButton::clicked, this, &Form1::runGame);
    connect(cmdExit, &QAbstractButton::clicked, this, &Form1::exitLauncher);
    connect(Label1, &LinkLabel::clicked, this, &Form1::openWebLink);
    connect(picBG, &PictureBox::clicked, this, &Form1::chooseBulgarian);
    connect(picENG, &PictureBox::clicked, this, &Form1::chooseEnglish);
}

Form1::~Form1() = default;

// fillAdapterList must run before loadPrefs, which matches the stored adapter key against
// adapterTable. Each flag is drawn from a hidden source picture into its visible box.
void Form1::startUp()
{
    try {
        directX = m_displayDevices.open();
        if (!directX) {
            failStartUp();
            return;
        }
        setWindowTitle(QStringLiteral("Kelvaro Emberfold - Setup"));
        Label1->setText(siteUrl);
        Label1->resize(Label1->fontMetrics().horizontalAdvance(siteUrl), Label1->height());
        fillAdapterList();
        sinusFlag.buildSineTable();
        sinusFlag.drawFlag(*pic1, *picBG);
        sinusFlag.drawFlag(*pic2, *picENG);
        loadPrefs();
    } catch (...) {
        failStartUp();
        return;
    }

    // Centring comes before show so the window first appears in place. The second centring allows
    // for a frame whose size is known only once the window is shown.
    centre();
    show();
    // The frame is known once the window is shown; where the system draws one, centre it too.
    if (frameGeometry().size() != size())
        centre();
}

void Form1::centre()
{
    // With no primary screen, the window stays where it was placed.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void Form1::failStartUp()
{
    // The box is modal, so the program ends only after the player has closed it.
    m_prompts.showMessage(
        QMessageBox::Warning, programTitle, QStringLiteral("init() error or DirectX7 not found!"));
    endProgram();
}

void Form1::fillAdapterList()
{
    // With no display session, or when the enumeration throws, the previous table and list are
    // kept, which are empty at start-up.
    if (!directX)
        return;
    AdapterList list;
    try {
        list = enumerateAdapters(*directX);
    } catch (...) {
        return; // an enumeration that fails as a whole leaves the list empty
    }
    adapterCount = list.adapterCount;
    adapterTable = std::move(list.adapterTable);
    cbAdapter->clear();
    cbAdapter->addItems(list.items);
    // The first adapter is selected; an empty list selects none (-1).
    cbAdapter->setCurrentIndex(cbAdapter->count() > 0 ? 0 : -1);
}

void Form1::loadPrefs()
{
    PrefsRecord record;
    try {
        // A missing file is decoded as an empty byte array.
        record = decodePrefs(readPrefsFile(prefsPath(m_appFolder)).value_or(QByteArray()));
    } catch (...) {
        record = PrefsRecord(); // unreadable: English, VSync clear
    }
    // Any non-zero language selects Bulgarian; zero selects English.
    if (record.language != 0) {
        optBG->setChecked(true);
        optENG->setChecked(false);
    } else {
        optBG->setChecked(false);
        optENG->setChecked(true);
    }
    chkVsync->setChecked(record.vsync != 0);

    // The stored key brings back the player's adapter; an empty key names no device.
    if (record.deviceKey.isEmpty())
        return;
    // The search is bounded by both the table and the combo box. The first match wins, and no
    // match leaves the first adapter selected.
    for (qsizetype i = 0; i < adapterTable.size() && i < cbAdapter->count(); ++i) {
        if (adapterTable[i].deviceKey == record.deviceKey) {
            cbAdapter->setCurrentIndex(int(i));
            return;
        }
    }
}

void Form1::savePrefs()
{
    PrefsRecord record;
    // The language is stored as 1 only when Bulgarian is checked and English is not.
    record.language = optBG->isChecked() && !optENG->isChecked() ? 1 : 0;
    record.vsync = chkVsync->checkState() == Qt::Checked ? 1 : 0;
    const int selected = cbAdapter->currentIndex();
    // With nothing selected (-1), the key stays empty, which loadPrefs takes as naming no device.
    if (selected >= 0 && selected < adapterTable.size())
        record.deviceKey = adapterTable[selected].deviceKey;
    try {
        writePrefsFile(prefsPath(m_appFolder), record);
    } catch (...) {
        // A pref that cannot be written leaves the command to go on.
    }
}

void Form1::runGame()
{
    // Clicks that arrive after the program has ended are ignored.
    if (m_ended)
        return;
    savePrefs();
    const QString game = m_appFolder + QStringLiteral("/kelvaro.exe");
    // When the game cannot start, the system's reason is shown with the path in native form. The
    // launcher ends either way.
    if (const std::optional<QString> reason = m_desktop.startDetached(game, m_appFolder)) {
        m_prompts.showMessage(QMessageBox::Warning, programTitle,
            QStringLiteral("The game could not be started:\n%1\n\n%2")
                .arg(QDir::toNativeSeparators(game), *reason));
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
    // Only non-empty, trimmed text is opened.
    const QString address = Label1->text().trimmed();
    try {
        if (!address.isEmpty())
            m_desktop.openAddress(address);
    } catch (...) {
        // The link's failures are ignored and the window stays open.
    }
}

void Form1::chooseBulgarian()
{
    if (!m_ended)
        optBG->setChecked(true);
}

void Form1::chooseEnglish()
{
    if (!m_ended)
        optENG->setChecked(true);
}

// The window is hidden and the display session released before the program ends. The guard makes
// repeated calls, from a button and then from closeEvent, do nothing.
void Form1::endProgram()
{
    if (m_ended)
        return;
    m_ended = true;
    hide();
    directX.reset();
    m_prompts.endProgram();
}

// The window is filled black first, so any area the background image does not cover stays black.
void Form1::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, m_background);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // The close button ends the program without storing this run's choices.
    endProgram();
    event->accept();
}
