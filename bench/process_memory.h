// The benchmark process's own memory, as the kernel reports it in /proc/self/status.
#pragma once

#include <fstream>
#include <string>

namespace drive {

// The resident set ("VmRSS") or its peak ("VmHWM") in MB; 0 when the field is missing.
inline double StatusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
        }
    }
    return 0;
}

} // namespace drive
