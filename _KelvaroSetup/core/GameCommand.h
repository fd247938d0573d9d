#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <functional>
#include <optional>

// How Run Game starts the game file. The system starts a native program or script by itself; a Windows
// program, which it cannot start, is given to Wine as its argument. Names are the file system's bytes.

// What the launcher's environment says about finding Wine.
struct WineSettings {
    std::optional<QByteArray> wine; // WINE: the wine program to use, a Proton build's for instance
    std::optional<QByteArray> path; // PATH
    QByteArray currentFolder; // the launcher's working folder, for relative names; empty when unknown
};

// Whether a file that starts with these bytes is a Windows program ("MZ").
bool isWindowsProgram(const QByteArray& head);

// The wine programs to try, in order: the one that WINE names when it is set and not empty (looked up in
// PATH when the name has no slash, as a shell does), else `wine` in each folder of PATH (/bin:/usr/bin
// when PATH is not set; an empty entry is the working folder). Names are made absolute from
// currentFolder, since the game starts in a folder of its own, and left out when it is unknown.
QByteArrayList wineCandidates(const WineSettings& settings);

// The command that starts `game`, whose first bytes are `head`: the program first, then its arguments.
// That is the game alone, or for a Windows program the first of wineCandidates() that `isProgram`
// accepts, with the game as its argument. Nothing when a Windows program finds no Wine.
std::optional<QByteArrayList> gameCommand(const QByteArray& game, const QByteArray& head,
    const WineSettings& settings, const std::function<bool(const QByteArray&)>& isProgram);

// The reason for the failure box when a Windows game finds no Wine: where Wine was looked for.
QString noWineReason(const WineSettings& settings);

// The reason for the failure box when the system refuses to start the Wine that was found.
QString wineStartReason(const QByteArray& wine, const QString& systemReason);
