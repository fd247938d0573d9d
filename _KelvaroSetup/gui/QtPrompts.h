#pragma once

#include "core/Prompts.h"

// Real message boxes; the end of the program leaves the event loop, or keeps it from starting.
class QtPrompts : public Prompts {
public:
    void message(const QString& caption, const QString& text, Icon icon) override;
    void endProgram(int code) override;

    bool ended() const { return m_ended; }
    // The code endProgram was given, for an end that came before the event loop ran.
    int exitCode() const { return m_exitCode; }

private:
    bool m_ended = false;
    int m_exitCode = 0;
};
