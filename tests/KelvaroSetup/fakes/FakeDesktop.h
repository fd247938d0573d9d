#pragma once

#include "core/Desktop.h"

#include <QStringList>

// Starts nothing and opens nothing; records what it was asked to do.
class FakeDesktop : public Desktop {
public:
    QStringList started;
    QStringList opened;

    std::optional<QString> startDetached(const QString& program, const QString&) override
    {
        started.append(program);
        return std::nullopt;
    }
    void openAddress(const QString& address) override { opened.append(address); }
};
