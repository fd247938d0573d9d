#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// The display devices of the machine at one moment, in a stable order. Devices are counted from 1.
// Every query may fail on its own; a failure is an empty optional.
class DisplayDeviceEnumeration {
public:
    virtual ~DisplayDeviceEnumeration() = default;

    virtual std::optional<int> count() = 0;
    // A string by which the game can find device `index` again.
    virtual std::optional<QByteArray> identifier(int index) = 0;
    // The device's name, as shown to the player.
    virtual std::optional<QString> description(int index) = 0;
};

// The connection to the machine's display system, held for the life of the window.
class DisplayDeviceSession {
public:
    virtual ~DisplayDeviceSession() = default;

    // A fresh enumeration, or nullptr when the devices cannot be enumerated.
    virtual std::unique_ptr<DisplayDeviceEnumeration> enumeration() = 0;
};

// Opens the display system at start-up.
class DisplayDeviceService {
public:
    virtual ~DisplayDeviceService() = default;

    // nullptr when the display system is absent or refuses the connection.
    virtual std::unique_ptr<DisplayDeviceSession> open() = 0;
};
