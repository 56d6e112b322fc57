/*
 * Reads this process's memory figures from the kernel's status text, one field by name, and turns
 * them from KiB into bytes.
 */
#include "bench/ProcessMemory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Lines read "VmHWM:	  123456 kB".
std::int64_t statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon must follow the name directly, so a longer field name with the same beginning
        // does not match.
        if (line.compare(0, name.size(), name) != 0 || line.size() <= name.size() ||
            line[name.size()] != ':')
            continue;
        std::istringstream fields(line.substr(name.size() + 1));
        std::int64_t kib = -1;
        fields >> kib;
        return kib < 0 ? -1 : kib * 1024;
    }
    return -1;
}

} // namespace

namespace ProcessMemory {

std::int64_t peakResident() {
    return statusField("VmHWM");
}

std::int64_t resident() {
    return statusField("VmRSS");
}

} // namespace ProcessMemory
