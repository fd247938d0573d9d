#pragma once

#include "core/Desktop.h"

#include <QByteArrayList>
#include <QStringList>

// Starts nothing and opens nothing; records what it was asked to do.
class FakeDesktop : public Desktop {
public:
    QByteArrayList started;
    QStringList opened;

    std::optional<QString> startDetached(const QByteArray& program, const QByteArray&) override
    {
        started.append(program);
        return std::nullopt;
    }
    void openAddress(const QString& address) override { opened.append(address); }
};
