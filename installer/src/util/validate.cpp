// Validation of the server id, the server user, the port and of values written into
// line-based files.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/chown_probe.h"
#include "instconf.h"

namespace {

// The 23 characters a shell treats specially.
const char SHELL_CHARS[] = "/ &;`'\"|*!?~<>^()[]{}$\\";

} // namespace

// Answers null when the settings pass, else the first problem found. The id is checked in either
// case; a nonzero skipFurtherChecks leaves out the user, port, directory and document root.
const char* sanity_check(server_config_s* cf, int instanceDirForm, int skipFurtherChecks)
{
    for (const char* p = cf->server_id ? cf->server_id : ""; *p; ++p)
        if (strchr(SHELL_CHARS, *p))
            return formatError("You used a shell-specific character in your server id (the character was %c).", *p);
    if (skipFurtherChecks != 0)
        return nullptr;
    if (const char* msg = httpconf_checkuser(cf->user))
        return msg;
    if (const char* msg = httpconf_checkport(cf->bind_addr, cf->port))
        return msg;
    // For the id "web1" form 0 looks for web1 under the server root, and other values look for
    // https-web1.
    std::string dir = std::string(cf->server_root ? cf->server_root : "") +
                      (instanceDirForm == 0 ? "/" : "/https-") + (cf->server_id ? cf->server_id : "");
    if (httpconf_exists(dir.c_str()))
        return "Server root identifier already exists.";
    if (!cf->doc_root || cf->doc_root[0] != '/')
        return "Document root must be an absolute path.";
    return nullptr;
}

const char* httpconf_checkuser(const char* user)
{
    int rc = tryuser(user);
    if (rc == -2)
        return "The system will not allow you to use that user. Please select or create another.";
    if (rc == -1)
        return formatError("The server can't find user %s, please create it.", user ? user : "");
    return nullptr;
}

// Answers 0 for a usable user, -1 for an unknown or null name, and -2 when the superuser's attempt
// to give that user a file is refused.
int tryuser(const char* user)
{
    if (!user)
        return -1;
    setpwent();
    passwd* pw = getpwnam(user);
    // The ids are copied before endpwent because the record belongs to the C library.
    uid_t uid = pw ? pw->pw_uid : 0;
    gid_t gid = pw ? pw->pw_gid : 0;
    endpwent();
    if (!pw)
        return -1;
    // An ordinary user cannot give files away, so the probe would prove nothing and an existing
    // name is enough.
    if (geteuid() != 0)
        return 0;
    return chown_probe("trychown", uid, gid) != 0 ? -2 : 0;
}

// Binds a socket only to learn whether the port can be had, then closes it. Another process may
// still take the port before the server starts.
int trybind(const char* addr, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // Without this option a port with old connections in TIME_WAIT would look busy although a
    // server could use it.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        close(fd);
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = addr ? inet_addr(addr) : htonl(INADDR_ANY);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // listen and close may change errno, and httpconf_checkport picks its message by the error of
    // bind.
    int saved = errno;
    if (rc == 0)
        listen(fd, 5);
    close(fd);
    errno = saved;
    return rc == 0 ? 0 : -1;
}

const char* httpconf_checkport(const char* addr, const char* port)
{
    const char* text = port ? port : "";
    // atoi's value without its overflow: an out-of-range text fails the print-back test.
    long wide = strtol(text, nullptr, 10);
    // A value that does not fit an int becomes 0, which prints as "0" and so differs from the
    // text.
    int value = (wide > 2147483647L || wide < -2147483647L - 1) ? 0 : static_cast<int>(wide);
    char back[32];
    snprintf(back, sizeof back, "%d", value);
    // Printing the number back accepts only its plain form: "80" passes, while "080", "+80", "80x"
    // and an empty text are refused.
    if (strcmp(back, text) != 0)
        return formatError("%s is not a valid port.", text);
    if (value < 1 || value > 65535)
        return formatError("%d is not a valid port number.", value);
    if (trybind(addr, value) == 0)
        return nullptr;
    if (errno == EADDRINUSE)
        return formatError("Port %d is already in use", value);
    if (errno == EACCES)
        return "Ports below 1024 require super user access.  You must run the installation as root to install on that port.";
    return formatError("Port %d is not available.", value);
}

// Null and empty text count as numeric, so a caller that needs a number must test for those
// itself.
bool httpconf_numbers(const char* text)
{
    if (!text)
        return true;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// stat follows links, so a link whose target is missing counts as absent.
bool httpconf_exists(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0;
}

bool holdsLineBreak(const char* text)
{
    return text && strpbrk(text, "\r\n");
}

// Answers null when the value may be written, null values included. The message names the setting
// but leaves out the value, whose line break would split it.
const char* refuseLineBreak(const char* what, const char* value)
{
    return holdsLineBreak(value) ? formatError("The %s holds a line break", what) : nullptr;
}
