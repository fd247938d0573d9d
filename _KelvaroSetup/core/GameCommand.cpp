/*
 * Decides the command that starts the game. A file whose head is not MZ runs by itself, and a
 * Windows program goes to the first Wine candidate that the caller's isProgram accepts. Candidates
 * come from WINE or from a search of PATH, and absolute() makes each one absolute from the
 * launcher's folder. The two reason functions build the texts of the failure box for a Wine that
 * is not found and for one that cannot be started.
 */
#include "core/GameCommand.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// A name beginning with a slash is already absolute. Any other name is joined to currentFolder
// with exactly one slash, so bin/wine in /home/p gives /home/p/bin/wine. Nothing comes back when
// the folder is unknown.
std::optional<QByteArray> absolute(const QByteArray& name, const QByteArray& currentFolder)
{
    if (name.startsWith('/'))
        return name;
    if (currentFolder.isEmpty())
        return std::nullopt;
    return currentFolder + (currentFolder.endsWith('/') ? "" : "/") + name;
}

void appendInFolders(QByteArrayList& candidates, const QByteArray& name, const WineSettings& settings)
{
    // A PATH that is set but empty splits into one empty entry, so only the working folder is
    // searched.
    const QByteArray path = settings.path.value_or("/bin:/usr/bin");
    for (const QByteArray& folder : path.split(':')) {
        // An empty entry stands for the working folder: PATH /usr/bin::/opt/ with folder /g yields
        // /usr/bin/wine, /g/wine and /opt/wine, in that order.
        const QByteArray inFolder
            = folder.isEmpty() ? name : folder + (folder.endsWith('/') ? "" : "/") + name;
        if (const std::optional<QByteArray> candidate = absolute(inFolder, settings.currentFolder))
            candidates.append(*candidate);
    }
}

bool wineIsSet(const WineSettings& settings)
{
    // An empty WINE counts as unset, so the search falls back to wine in PATH.
    return settings.wine && !settings.wine->isEmpty();
}

} // namespace

bool isWindowsProgram(const QByteArray& head)
{
    // A head shorter than two bytes is never a Windows program.
    return head.startsWith("MZ");
}

QByteArrayList wineCandidates(const WineSettings& settings)
{
    QByteArrayList candidates;
    if (wineIsSet(settings)) {
        const QByteArray& wine = *settings.wine;
        // With a slash, WINE names one file, which is the only candidate. Without one, the name is
        // searched in PATH. In both cases the default wine is not tried afterwards.
        if (wine.contains('/')) {
            if (const std::optional<QByteArray> candidate = absolute(wine, settings.currentFolder))
                candidates.append(*candidate);
        } else {
            appendInFolders(candidates, wine, settings);
        }
        return candidates;
    }
    appendInFolders(candidates, "wine", settings);
    return candidates;
}

std::optional<QByteArrayList> gameCommand(const QByteArray& game, const QByteArray& head,
    const WineSettings& settings, const std::function<bool(const QByteArray&)>& isProgram)
{
    // Anything that does not start with MZ, scripts included, is its own program with no
    // arguments.
    if (!isWindowsProgram(head))
        return QByteArrayList { game };
    // Candidates are tried in order, and the first one isProgram accepts wins.
    for (const QByteArray& wine : wineCandidates(settings)) {
        if (isProgram(wine))
            return QByteArrayList { wine, game };
    }
    return std::nullopt;
}

QString noWineReason(const WineSettings& settings)
{
    if (wineIsSet(settings)) {
        return u"It is a Windows program, and Wine was not found: WINE is set to %1, which names no "
               u"program."_s.arg(QFile::decodeName(*settings.wine));
    }
    return u"It is a Windows program, and Wine was not found: there is no wine in PATH. Install Wine, or "
           u"set WINE to the wine program to start it with."_s;
}

QString wineStartReason(const QByteArray& wine, const QString& systemReason)
{
    return u"It is a Windows program, and Wine (%1) could not be started: %2"_s.arg(
        QFile::decodeName(wine), systemReason);
}
