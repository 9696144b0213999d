/*
 * Holds the desktop answers to device queries and the one installed service that gives them. Input
 * names, memory and network state are read afresh on each call, and nothing is cached between
 * calls.
 */
#include "platform/input/DevicePlatform.h"

#include "platform/input/Input.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ob {

namespace {
std::unique_ptr<DevicePlatform>& Installed() {
    static std::unique_ptr<DevicePlatform> platform = std::make_unique<DevicePlatform>();
    return platform;
}
} // namespace

std::vector<std::string> DevicePlatform::InputDeviceNames() {
    // SDL lists no keyboards or mice; a desktop has them, so they are named here.
    std::vector<std::string> names{"Keyboard", "Mouse"};
    for (std::string& pad : Input::GetJoystickNames()) {
        names.push_back(std::move(pad));
    }
    return names;
}

int DevicePlatform::SystemMemorySize() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it cannot tell.
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    // Widened before multiplying: 4194304 pages of 4096 bytes are 16384 MB.
    const uint64_t megabytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / (1024u * 1024u);
    return static_cast<int>(std::min<uint64_t>(megabytes, std::numeric_limits<int>::max()));
}

bool DevicePlatform::IsNetworkReachable() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool reachable = false;
    for (const ifaddrs* entry = list; entry != nullptr && !reachable; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        const bool usable = (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0 && (flags & IFF_LOOPBACK) == 0;
        // An interface may come without an address, so the pointer is tested first.
        const int family = entry->ifa_addr != nullptr ? entry->ifa_addr->sa_family : AF_UNSPEC;
        reachable = usable && (family == AF_INET || family == AF_INET6);
    }
    // getifaddrs allocated the list, and the loop has no early return that could skip this.
    freeifaddrs(list);
    return reachable;
}

DevicePlatform& DevicePlatform::Current() { return *Installed(); }

void DevicePlatform::Install(std::unique_ptr<DevicePlatform> platform) {
    // The slot is never left null, so Current can dereference it. Replacing the service destroys
    // the old one, and references taken from Current earlier end with it.
    Installed() = platform != nullptr ? std::move(platform) : std::make_unique<DevicePlatform>();
}

} // namespace ob
