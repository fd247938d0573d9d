/*
 * Looks up each of the launcher window's thirteen controls by type and object name under a given
 * form and gathers them into one struct, so a test can use them as fields. controlsOf needs a form
 * whose children already exist. The struct holds plain pointers to widgets that the form owns, so
 * they are only usable while that form lives.
 */
#pragma once

#include "gui/LauncherControls.h"
#include "gui/PictureBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

// The launcher window's controls, found by the names they have on the player's form.
struct FormControls {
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
};

// A missing control ends the test run at once, naming what is missing.
template <typename Control> Control* controlNamed(const QWidget& form, const QString& name)
{
    // The search is recursive because cbAdapter, the options and the flag pictures sit inside the
    // frames, not directly under the form.
    auto* control = form.findChild<Control*>(name, Qt::FindChildrenRecursively);
    if (!control)
        qFatal("the window has no %s named %s", Control::staticMetaObject.className(), qPrintable(name));
    return control;
}

inline FormControls controlsOf(const QWidget& form)
{
    using namespace Qt::StringLiterals;
    // This is aggregate initialisation, so the order of these lookups must follow the order of the
    // fields in FormControls exactly.
    return {
        controlNamed<CaptionFrame>(form, u"Frame1"_s),
        controlNamed<QComboBox>(form, u"cbAdapter"_s),
        controlNamed<QCheckBox>(form, u"chkVsync"_s),
        controlNamed<GraphicButton>(form, u"cmdRun"_s),
        controlNamed<GraphicButton>(form, u"cmdExit"_s),
        controlNamed<CaptionFrame>(form, u"Frame2"_s),
        controlNamed<QRadioButton>(form, u"optBG"_s),
        controlNamed<PictureBox>(form, u"picBG"_s),
        controlNamed<QRadioButton>(form, u"optENG"_s),
        controlNamed<PictureBox>(form, u"picENG"_s),
        controlNamed<LinkLabel>(form, u"Label1"_s),
        controlNamed<PictureBox>(form, u"pic1"_s),
        controlNamed<PictureBox>(form, u"pic2"_s),
    };
}
