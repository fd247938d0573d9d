#pragma once

#include "core/DisplayDevices.h"

// The display devices as the Vulkan loader sees them, loaded at run time: without a loader or a
// driver there is no session. Identifiers are the devices' UUIDs in the 8-4-4-4-12 form.
class VulkanDisplayDeviceService : public DisplayDeviceService {
public:
    explicit VulkanDisplayDeviceService(QString loaderName = QStringLiteral("libvulkan.so.1"));

    std::unique_ptr<DisplayDeviceSession> open() override;

private:
    QString m_loaderName;
};

// 16 bytes as 36 lowercase characters, 8-4-4-4-12.
QByteArray formatDeviceUuid(const unsigned char (&uuid)[16]);
