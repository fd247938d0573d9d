/*
 * Records each message box and input prompt in order, answers prompts from the queued answers, and
 * notes the exit code instead of ending the program.
 */
#include "fakes/FakeDialogs.h"

void FakeDialogs::message(const QString& text, const QString& caption, Icon icon)
{
    messages.push_back({ text, caption, icon });
}

QString FakeDialogs::input(const QString& prompt, const QString& title)
{
    prompts.push_back({ prompt, title });
    // The hook runs after the prompt is recorded, so it already sees this prompt.
    if (whileAsking)
        whileAsking();
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

void FakeDialogs::endProgram(int exitCode)
{
    endedWith = exitCode;
}
