#pragma once
// The system's sharing services: handing files to another device or
// application (sending them to a nearby device).
//
// Guarantees:
// - `service` answers none when this system has no service of that name;
//   callers then do nothing.
// - `perform` hands the items on and returns at once; the service's own
//   window does the rest, and nothing reports the outcome back.
// - Main thread only.
#include <filesystem>
#include <vector>

namespace platform {

enum class SharingServiceName {
    sendViaAirDrop,
};

class SharingService {
public:
    virtual ~SharingService() = default;
    virtual void perform(const std::vector<std::filesystem::path>& items) = 0;
};

class Sharing {
public:
    virtual ~Sharing() = default;
    // The service of that name, owned by the platform; none when absent.
    virtual SharingService* service(SharingServiceName name) = 0;
};

}  // namespace platform
