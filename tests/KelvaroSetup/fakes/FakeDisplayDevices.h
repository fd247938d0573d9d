#pragma once

#include "core/DisplayDevices.h"

#include <QList>
#include <QMetaType>

// A display device whose strings can each fail.
struct FakeDevice {
    std::optional<QByteArray> identifier;
    std::optional<QString> description;
};
Q_DECLARE_METATYPE(QList<FakeDevice>)

// Display devices from a list. The service may refuse to open, the session may offer no enumeration,
// and the two counts the enumeration is asked for may fail or differ.
class FakeDisplayDevices : public DisplayDeviceService {
public:
    bool opens = true;
    bool enumerates = true;
    QList<FakeDevice> devices;
    // Each count asked for; an empty optional is a failure. When the list runs out, devices.size().
    QList<std::optional<int>> counts;
    int sessionsOpen = 0;

    std::unique_ptr<DisplayDeviceSession> open() override
    {
        if (!opens)
            return nullptr;
        return std::make_unique<Session>(*this);
    }

private:
    class Enumeration : public DisplayDeviceEnumeration {
    public:
        explicit Enumeration(FakeDisplayDevices& owner)
            : m_owner(owner)
            , m_counts(owner.counts)
        {
        }
        std::optional<int> count() override
        {
            if (m_counts.isEmpty())
                return int(m_owner.devices.size());
            return m_counts.takeFirst();
        }
        std::optional<QByteArray> identifier(int index) override
        {
            return valid(index) ? m_owner.devices[index - 1].identifier : std::nullopt;
        }
        std::optional<QString> description(int index) override
        {
            return valid(index) ? m_owner.devices[index - 1].description : std::nullopt;
        }

    private:
        bool valid(int index) const { return index >= 1 && index <= m_owner.devices.size(); }
        FakeDisplayDevices& m_owner;
        QList<std::optional<int>> m_counts;
    };

    class Session : public DisplayDeviceSession {
    public:
        explicit Session(FakeDisplayDevices& owner)
            : m_owner(owner)
        {
            ++m_owner.sessionsOpen;
        }
        ~Session() override { --m_owner.sessionsOpen; }
        std::unique_ptr<DisplayDeviceEnumeration> enumeration() override
        {
            if (!m_owner.enumerates)
                return nullptr;
            return std::make_unique<Enumeration>(m_owner);
        }

    private:
        FakeDisplayDevices& m_owner;
    };
};

inline FakeDevice device(const char* identifier, const char* description)
{
    return { QByteArray(identifier), QString::fromUtf8(description) };
}
