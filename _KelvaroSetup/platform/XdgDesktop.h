#pragma once

#include "core/Desktop.h"

// Programs start through fork and exec on the paths' bytes, a Windows program through the Wine that
// WINE or PATH names; addresses open through the desktop services of the window system, or through
// xdg-open where the window system offers none.
class XdgDesktop : public Desktop {
public:
    std::optional<QString> startDetached(
        const QByteArray& program, const QByteArray& workingDirectory) override;
    void openAddress(const QString& address) override;
};
