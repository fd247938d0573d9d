#pragma once

#include "core/AdapterEntry.h"
#include "core/Desktop.h"
#include "core/DisplayDevices.h"
#include "core/PrefsFile.h"
#include "core/Prompts.h"
#include "core/SinusFlag.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class LinkLabel;
class PictureBox;
class QCheckBox;
class QComboBox;
class QRadioButton;

// The launcher window: the player's language, VSync and display adapter choices, Run Game, Exit and
// the link to the maker's site. Its controls carry the names of the player's form (`cmdRun`, `picBG`).
class Form1 : public QWidget {
    Q_OBJECT
public:
    // appFolder: the folder of `pref` and of the game as the file system's bytes, without a trailing
    // separator; nothing when it could not be found, which fails the start-up. sinusFlag: the flag
    // renderer, whose wave phase lasts as long as the program.
    Form1(DisplayDeviceService& displayDevices, Desktop& desktop, Prompts& prompts, PrefsFile& prefsFile,
        SinusFlag& sinusFlag, std::optional<QByteArray> appFolder, QWidget* parent = nullptr);
    ~Form1() override;

    // Runs once before the window is first shown: shows the window with the stored choices in place,
    // or reports that the display system or the launcher's folder is missing and ends the program.
    void load();

    bool ended() const { return m_ended; }

    // The enumerated display adapters; entry k belongs to item k of `cbAdapter`.
    const QList<AdapterEntry>& adapterTable() const { return m_adapterTable; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void fillAdapterList();
    void loadPrefs();
    void savePrefs();
    void runGame();
    void exitLauncher();
    void openWebLink();
    void chooseBulgarian();
    void chooseEnglish();
    void failStartUp();
    void centre();
    void endProgram();

    DisplayDeviceService& m_displayDevices;
    Desktop& m_desktop;
    Prompts& m_prompts;
    PrefsFile& m_prefsFile;
    SinusFlag& m_sinusFlag;
    std::optional<QByteArray> m_appFolder;
    QImage m_background;

    QComboBox* m_adapterList; // cbAdapter
    QCheckBox* m_vsyncBox; // chkVsync
    QRadioButton* m_bulgarianOption; // optBG
    PictureBox* m_bulgarianFlag; // picBG
    QRadioButton* m_englishOption; // optENG
    PictureBox* m_englishFlag; // picENG
    LinkLabel* m_siteLink; // Label1
    // The flag pictures the waving flags are drawn from, below the client area.
    PictureBox* m_bulgarianSource; // pic1
    PictureBox* m_englishSource; // pic2

    // The display system, held from the start-up to the end of the program.
    std::unique_ptr<DisplayDeviceSession> m_directX;
    QList<AdapterEntry> m_adapterTable;
    bool m_ended = false;
};
