// Installation utilities: settings of a server root, host and domain guesses, free ports,
// and whether a user or group can own the server's files.
#include "InstUtil.hpp"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <grp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "NVPair.hpp"
#include "util/chown_probe.h"

const char* DEFAULT_ADMINCONF = "admin-serv/config/ol-admin.conf";
const char* DEFAULT_VXUSERCONF = "shared/config/vxusers.conf";
const char* PATH_RESCONF = "/etc/resolv.conf";

namespace {

// Ports drawn by guessPort before it gives up.
const int PORT_DRAWS = 1000;

// One value of a format-0 file below the server root; empty when the root is null or the file
// is missing, empty or lacks the name.
OLString settingOf(const char* serverRoot, const char* file, const char* name)
{
    if (!serverRoot)
        return OLString();
    std::string path = std::string(serverRoot) + "/" + file;
    NVPair settings(path.c_str());
    if (settings.isEmpty())
        return OLString();
    return OLString(settings.get(name));
}

// Drops one leading "." of a domain.
const char* withoutLeadingDot(const char* domain)
{
    return domain[0] == '.' ? domain + 1 : domain;
}

// The first word of the resolver file's first "domain " line; empty when there is none.
std::string resolverDomain()
{
    std::string domain;
    FILE* in = PATH_RESCONF ? fopen(PATH_RESCONF, "r") : nullptr;
    if (!in)
        return domain;
    char* line = nullptr;
    size_t size = 0;
    while (getline(&line, &size, in) >= 0) {
        if (strncasecmp(line, "domain ", 7) != 0)
            continue;
        const char* p = line + 7;
        while (*p && isspace(static_cast<unsigned char>(*p)))
            ++p;
        const char* end = p;
        while (*end && !isspace(static_cast<unsigned char>(*end)))
            ++end;
        domain.assign(p, end);
        break;
    }
    free(line);
    fclose(in);
    return withoutLeadingDot(domain.c_str());
}

// The system's domain name; "(none)" (Linux's answer when none is set) counts as empty.
std::string systemDomain()
{
    char buf[257] = {};
    if (getdomainname(buf, sizeof buf - 1) != 0 || strcmp(buf, "(none)") == 0)
        return std::string();
    return withoutLeadingDot(buf);
}

// 1 when a TCP socket could be bound to the port on any address, 0 when not, -1 when no
// socket could be made.
int bindProbe(int port)
{
    if (port < 0 || port > 65535)
        return 0;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    close(fd);
    return rc == 0 ? 1 : 0;
}

// A number is a text of digits only; anything else is a name (so "_apt" or "" never
// becomes id 0 the way atoi would make it).
bool isNumber(const char* text, unsigned long& value)
{
    if (!text[0])
        return false;
    for (const char* p = text; *p; ++p)
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
    errno = 0;
    value = strtoul(text, nullptr, 10);
    return errno == 0 && value <= 0xffffffffUL;
}

struct User {
    uid_t uid;
    gid_t gid;
    std::string name;
};

bool findUser(const char* text, User& out)
{
    if (!text)
        return false;
    unsigned long number = 0;
    passwd* pw = isNumber(text, number) ? getpwuid(static_cast<uid_t>(number)) : getpwnam(text);
    if (!pw)
        return false;
    out = {pw->pw_uid, pw->pw_gid, pw->pw_name};
    return true;
}

// Whether the group is the user's primary group or lists the user (by name or number).
bool inGroup(const User& user, const group& gr)
{
    if (user.gid == gr.gr_gid)
        return true;
    for (char** member = gr.gr_mem; member && *member; ++member) {
        unsigned long number = 0;
        if (isNumber(*member, number) ? number == user.uid : user.name == *member)
            return true;
    }
    return false;
}

bool superuser()
{
    return geteuid() == 0;
}

} // namespace

OLString InstUtil::getDefaultHostName(const char* serverRoot)
{
    return settingOf(serverRoot, DEFAULT_ADMINCONF, "ServerName");
}

OLString InstUtil::getDefaultUser(const char* serverRoot)
{
    return settingOf(serverRoot, DEFAULT_VXUSERCONF, "TavishUser");
}

OLString InstUtil::getDefaultGroup(const char* serverRoot)
{
    return settingOf(serverRoot, DEFAULT_VXUSERCONF, "TavishGroup");
}

OLString InstUtil::getAdmPwd(const char* serverRoot)
{
    if (!serverRoot)
        return OLString();
    std::string path = std::string(serverRoot) + "/admin-serv/config/adm.conf";
    NVPair settings;
    settings.setFormat(2);
    settings.read(path.c_str());
    return OLString(settings.get("siepid"));
}

OLString InstUtil::getHostIpAddress(const char* hostName)
{
    OLString guessed;
    if (!hostName) {
        guessed = guessHostname();
        hostName = guessed.chars();
        if (!hostName)
            return OLString();
    }
    hostent* host = gethostbyname(hostName);
    if (!host || host->h_addrtype != AF_INET || !host->h_addr_list || !host->h_addr_list[0])
        return OLString();
    in_addr addr;
    memcpy(&addr, host->h_addr_list[0], sizeof addr);
    return OLString(inet_ntoa(addr));
}

OLString InstUtil::getSysVersion()
{
    utsname names;
    if (uname(&names) < 0)
        return OLString();
    std::string text = std::string(names.sysname) + names.release;
    return OLString(text.c_str());
}

OLString InstUtil::guessDomain()
{
    std::string domain = resolverDomain();
    if (domain.empty())
        domain = systemDomain();
    return OLString(domain.c_str());
}

OLString InstUtil::guessHostname()
{
    char host[257] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return OLString();
    if (!strchr(host, '.')) {
        OLString domain = guessDomain();
        if (domain.chars())
            return OLString(host) + "." + domain;
    }
    return OLString(host);
}

bool InstUtil::portAvailable(int port)
{
    return bindProbe(port) == 1;
}

int InstUtil::guessPort()
{
    srand(static_cast<unsigned>(time(nullptr)));
    for (int draw = 0; draw < PORT_DRAWS; ++draw) {
        int port = rand() % 64511 + 1024;
        int rc = bindProbe(port);
        if (rc == 1)
            return port;
        if (rc < 0)
            return 0;
    }
    return 0;
}

int InstUtil::availUser(const char* user)
{
    User u;
    if (!findUser(user, u))
        return -1;
    if (!superuser())
        return geteuid() == u.uid ? 0 : -2;
    return chown_probe("trychown", u.uid, u.gid) != 0 ? -2 : 0;
}

int InstUtil::availGroup(const char* user, const char* groupText)
{
    User u;
    if (!findUser(user, u))
        return -1;
    if (!groupText)
        return -2;
    unsigned long number = 0;
    group* gr = isNumber(groupText, number) ? getgrgid(static_cast<gid_t>(number)) : getgrnam(groupText);
    if (!gr)
        return -2;
    if (!inGroup(u, *gr))
        return -3;
    if (!superuser())
        return geteuid() == u.uid ? 0 : -4;
    return chown_probe("trychown_grp", u.uid, gr->gr_gid) != 0 ? -4 : 0;
}

OLString InstUtil::getSelfUserID()
{
    passwd* pw = getpwuid(geteuid());
    return OLString(pw ? pw->pw_name : nullptr);
}

OLString InstUtil::getCurrentDir()
{
    char* dir = getcwd(nullptr, 0);
    OLString answer(dir);
    free(dir);
    return answer;
}
