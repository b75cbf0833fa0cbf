// The change log: one line for each change made through the administration interface.
#include "session.hpp"
#include "transaction.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>

namespace vorpalix {
namespace {

// One log line per event: control characters in the texts would break it.
std::string one_line(const char *text)
{
    std::string out = text ? text : "";
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

} // namespace
} // namespace vorpalix

using namespace vorpalix;

void log_change(const char *file, const char *message)
{
    const std::string &path = current_config().change_log;
    char stamp[64];
    std::time_t now = std::time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "[%d/%b/%Y:%H:%M:%S %z]", &tm);
    std::string line = std::string(stamp) + " " + one_line(file) + ": " + one_line(message) + "\n";

    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("The change log " + path + " could not be opened: " + std::strerror(errno));
    // The line of a change follows the change: it waits for the run's edits to be written.
    write_log_line(fd, path, line);
}
