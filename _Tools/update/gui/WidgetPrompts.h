/*
 * Declares prompts as Qt message boxes over a caller-given owner window.
 */
#pragma once

#include "Prompts.h"

class WidgetPrompts : public Prompts {
public:
    void messageBox(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon) override;
    void endProgram(int exitCode) override;
};
