#pragma once

#include "AdapterEntry.h"
#include "DisplayDevices.h"
#include "LauncherControls.h"
#include "LauncherPlatform.h"
#include "PictureBox.h"
#include "SinusFlag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QList>
#include <QRadioButton>
#include <QWidget>

#include <cstdint>
#include <memory>

// The launcher window: the player's language, VSync and display adapter choices, Run Game, Exit and
// the link to the maker's site.
class Form1 : public QWidget {
    Q_OBJECT
public:
    // appFolder: the folder of `pref` and of the game, without a trailing separator.
    Form1(DisplayDeviceService& displayDevices, Desktop& desktop, Prompts& prompts, QString appFolder,
        QWidget* parent = nullptr);
    ~Form1() override;

    // Runs once before the window is first shown: shows the window with the stored choices in place,
    // or reports that the display system is missing and ends the program.
    void startUp();

    bool hasEnded() const { return m_ended; }

    static const QString siteUrl;

    CaptionFrame* Frame1;
    QComboBox* cbAdapter;
    QCheckBox* chkVsync;
    GraphicButton* cmdRun;
    GraphicButton* cmdExit;
    CaptionFrame* Frame2;
    QRadioButton* optBG;
    PictureBox* picBG;
    QRadioButton* optENG;
    PictureBox* picENG;
    LinkLabel* Label1;
    PictureBox* pic1;
    PictureBox* pic2;

    std::unique_ptr<DisplayDeviceSession> directX;
    QList<AdapterEntry> adapterTable;
    std::int32_t adapterCount = 0;
    SinusFlag sinusFlag;

    void fillAdapterList();
    void loadPrefs();
    void savePrefs();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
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
    QString m_appFolder;
    QImage m_background;
    bool m_ended = false;
};
