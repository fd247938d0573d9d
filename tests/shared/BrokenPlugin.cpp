/*
 * Sets up a desktop on which Qt's X11 platform plugin cannot load. It copies the program, copies
 * libqxcb.so into a private plugins/platforms folder, and writes a qt.conf that points the copy's
 * plugin lookup there. Then patchelf adds a library that the plugin needs but cannot be found.
 */
#include "shared/BrokenPlugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>

using namespace Qt::StringLiterals;

QString copyWithBrokenX11Plugin(
    const QString& program, const QString& folder, const QString& missing, QString& error)
{
    const QString copy = folder + u'/' + QFileInfo(program).fileName();
    const QString plugin = folder + u"/plugins/platforms/libqxcb.so"_s;
    QFile conf(folder + u"/qt.conf"_s);
    if (!QDir().mkpath(folder + u"/plugins/platforms"_s) || !QFile::copy(program, copy)
        || !QFile::copy(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms/libqxcb.so"_s, plugin)
        || !conf.open(QIODevice::WriteOnly) || conf.write("[Paths]\nPrefix = .\nPlugins = plugins\n") < 0
        || !conf.flush()) {
        error = u"cannot lay out "_s + folder;
        return {};
    }
    QProcess patchelf;
    patchelf.setProcessChannelMode(QProcess::MergedChannels);
    // Only the copied plugin is edited, so Qt's installed plugin stays as it was.
    patchelf.start(u"patchelf"_s, { u"--add-needed"_s, missing, plugin });
    if (!patchelf.waitForFinished(30000) || patchelf.exitCode() != 0) {
        error = u"patchelf failed: "_s + QString::fromLocal8Bit(patchelf.readAll());
        return {};
    }
    return copy;
}
