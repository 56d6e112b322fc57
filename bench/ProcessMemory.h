#pragma once

#include <cstdint>

// This process's memory as the kernel counts it, in bytes; -1 when /proc cannot tell.
namespace ProcessMemory {

// VmHWM: the most resident memory the process has had, so each measurement runs in a fresh
// process of its own.
std::int64_t peakResident();
// VmRSS: resident memory now.
std::int64_t resident();

} // namespace ProcessMemory
