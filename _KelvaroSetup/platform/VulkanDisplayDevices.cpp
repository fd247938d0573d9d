/*
 * Loads the Vulkan loader with dlopen, creates an instance and resolves every further function
 * through vkGetInstanceProcAddr. A VulkanSession owns the library handle and the instance; each
 * enumeration takes a snapshot of the physical devices and answers by 1-based index. Identifiers
 * come from the device ID properties and are formatted by formatDeviceUuid.
 */
#include "platform/VulkanDisplayDevices.h"

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <dlfcn.h>

#include <vector>

namespace {

// Closes the library handle when destroyed; not copyable, so it is closed exactly once.
struct Loader {
    explicit Loader(void* handle)
        : handle(handle)
    {
    }
    ~Loader() { dlclose(handle); }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void* handle;
};

// Functions resolved for one instance; getProperties2 may stay null when the loader lacks it.
struct InstanceFunctions {
    PFN_vkDestroyInstance destroyInstance = nullptr;
    PFN_vkEnumeratePhysicalDevices enumeratePhysicalDevices = nullptr;
    PFN_vkGetPhysicalDeviceProperties getProperties = nullptr;
    PFN_vkGetPhysicalDeviceProperties2 getProperties2 = nullptr;
};

// Its device handles belong to the session's instance, so it is usable only while that session
// lives.
class VulkanEnumeration : public DisplayDeviceEnumeration {
public:
    VulkanEnumeration(const InstanceFunctions& vk, std::vector<VkPhysicalDevice> devices)
        : m_vk(vk)
        , m_devices(std::move(devices))
    {
    }

    std::optional<int> count() override { return int(m_devices.size()); }

    std::optional<QByteArray> identifier(int index) override
    {
        const VkPhysicalDevice device = at(index);
        if (!device || !m_vk.getProperties2)
            return std::nullopt;
        VkPhysicalDeviceProperties basic {};
        m_vk.getProperties(device, &basic);
        // The device's own API version is checked, since a 1.0 device has no ID properties to
        // fill.
        if (basic.apiVersion < VK_API_VERSION_1_1) // no identifier properties before 1.1
            return std::nullopt;
        VkPhysicalDeviceIDProperties ids {};
        ids.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
        VkPhysicalDeviceProperties2 properties {};
        properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        // Chaining the ID struct through pNext makes the driver fill it in the same call.
        properties.pNext = &ids;
        m_vk.getProperties2(device, &properties);
        return formatDeviceUuid(ids.deviceUUID);
    }

    std::optional<QString> description(int index) override
    {
        const VkPhysicalDevice device = at(index);
        if (!device)
            return std::nullopt;
        VkPhysicalDeviceProperties properties {};
        m_vk.getProperties(device, &properties);
        // qstrnlen stops at the array's end, so a name with no terminator cannot be read past it.
        return QString::fromUtf8(
            properties.deviceName, qstrnlen(properties.deviceName, sizeof properties.deviceName));
    }

private:
    // Indexes run from 1: with 3 devices, 1 to 3 are valid, and 0 or 4 give a null handle, which
    // the callers answer with no value.
    VkPhysicalDevice at(int index) const
    {
        if (index < 1 || std::size_t(index) > m_devices.size())
            return VK_NULL_HANDLE;
        return m_devices[std::size_t(index) - 1];
    }

    InstanceFunctions m_vk;
    std::vector<VkPhysicalDevice> m_devices;
};

class VulkanSession : public DisplayDeviceSession {
public:
    VulkanSession(std::unique_ptr<Loader> loader, VkInstance instance, const InstanceFunctions& vk)
        : m_loader(std::move(loader))
        , m_instance(instance)
        , m_vk(vk)
    {
    }
    // The body runs before the members are destroyed, so the instance is destroyed while m_loader
    // still keeps the library open.
    ~VulkanSession() override { m_vk.destroyInstance(m_instance, nullptr); }

    std::unique_ptr<DisplayDeviceEnumeration> enumeration() override
    {
        std::uint32_t count = 0;
        // Only negative results are errors; VK_INCOMPLETE is positive and passes.
        if (m_vk.enumeratePhysicalDevices(m_instance, &count, nullptr) < 0)
            return nullptr;
        std::vector<VkPhysicalDevice> devices(count);
        VkResult result = m_vk.enumeratePhysicalDevices(m_instance, &count, devices.data());
        if (result < 0)
            return nullptr;
        // The second call may write fewer devices than the first reported, so the vector is cut to
        // that count.
        devices.resize(count);
        return std::make_unique<VulkanEnumeration>(m_vk, std::move(devices));
    }

private:
    std::unique_ptr<Loader> m_loader;
    VkInstance m_instance;
    InstanceFunctions m_vk;
};

template <typename Function>
Function instanceFunction(PFN_vkGetInstanceProcAddr getProcAddr, VkInstance instance, const char* name)
{
    return reinterpret_cast<Function>(getProcAddr(instance, name));
}

} // namespace

VulkanDisplayDeviceService::VulkanDisplayDeviceService(QString loaderName)
    : m_loaderName(std::move(loaderName))
{
}

std::unique_ptr<DisplayDeviceSession> VulkanDisplayDeviceService::open()
{
    // RTLD_LOCAL keeps the loader's symbols out of the global namespace; after the next line, each
    // early return closes the handle through Loader.
    void* handle = dlopen(m_loaderName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto loader = std::make_unique<Loader>(handle);
    const auto getProcAddr
        = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader->handle, "vkGetInstanceProcAddr"));
    if (!getProcAddr)
        return nullptr;
    const auto createInstance
        = instanceFunction<PFN_vkCreateInstance>(getProcAddr, VK_NULL_HANDLE, "vkCreateInstance");
    if (!createInstance)
        return nullptr;

    VkApplicationInfo app {};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "KelvaroSetup";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    // A failed create leaves no instance to destroy; the loader is still closed on return.
    if (createInstance(&info, nullptr, &instance) != VK_SUCCESS)
        return nullptr;

    InstanceFunctions vk;
    vk.destroyInstance = instanceFunction<PFN_vkDestroyInstance>(getProcAddr, instance, "vkDestroyInstance");
    vk.enumeratePhysicalDevices = instanceFunction<PFN_vkEnumeratePhysicalDevices>(
        getProcAddr, instance, "vkEnumeratePhysicalDevices");
    vk.getProperties = instanceFunction<PFN_vkGetPhysicalDeviceProperties>(
        getProcAddr, instance, "vkGetPhysicalDeviceProperties");
    vk.getProperties2 = instanceFunction<PFN_vkGetPhysicalDeviceProperties2>(
        getProcAddr, instance, "vkGetPhysicalDeviceProperties2");
    // Without destroyInstance nothing could release the instance, so there is nothing to clean up
    // here.
    if (!vk.destroyInstance)
        return nullptr;
    // getProperties2 is left optional: only identifier needs it and returns no value without it.
    if (!vk.enumeratePhysicalDevices || !vk.getProperties) {
        vk.destroyInstance(instance, nullptr);
        return nullptr;
    }
    return std::make_unique<VulkanSession>(std::move(loader), instance, vk);
}

QByteArray formatDeviceUuid(const unsigned char (&uuid)[16])
{
    // toHex gives 32 lowercase digits, cut into 8-4-4-4-12 groups: bytes 00 11 22 … ff become
    // 00112233-4455-6677-8899-aabbccddeeff.
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(uuid), 16).toHex();
    return hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
        + hex.mid(20, 12);
}
