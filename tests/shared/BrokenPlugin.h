#pragma once

#include <QString>

// A copy of a built program in folder, beside a qt.conf that names a plugin folder of its own, whose X11
// platform plugin is Qt's made to need `missing`, a library no system has: a desktop where the plugin
// cannot load. The copy's path, or empty with why in `error`.
QString copyWithBrokenX11Plugin(
    const QString& program, const QString& folder, const QString& missing, QString& error);
