#include "procusage.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace zebtest {
namespace {

// The value of "Key:" in a /proc status file, or -1.
long statusValue(const std::string &path, const char *key)
{
    std::ifstream in(path);
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength &&
            line[keyLength] == ':')
            return std::stol(line.substr(keyLength + 1));
    return -1;
}

}  // namespace

ProcessUsage processUsage(pid_t pid)
{
    ProcessUsage u;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses (which may hold blanks): utime and
    // stime are the 14th and 15th fields of the line.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return u;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stoull(field);
    u.cpuSeconds = static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    u.residentKiB = statusValue(base + "/status", "VmRSS");
    if (DIR *tasks = ::opendir((base + "/task").c_str())) {
        while (dirent *e = ::readdir(tasks)) {
            if (e->d_name[0] == '.')
                continue;
            const long n =
                statusValue(base + "/task/" + e->d_name + "/status", "voluntary_ctxt_switches");
            if (n > 0)
                u.voluntarySwitches += n;
        }
        ::closedir(tasks);
    }
    u.valid = true;
    return u;
}

}  // namespace zebtest
