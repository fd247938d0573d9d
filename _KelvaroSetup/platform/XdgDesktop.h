#pragma once

#include "core/Desktop.h"

// Programs start through fork and exec; addresses open through the desktop services of the window
// system, or through xdg-open where the window system offers none.
class XdgDesktop : public Desktop {
public:
    std::optional<QString> startDetached(const QString& program, const QString& workingDirectory) override;
    void openAddress(const QString& address) override;
};
