// The gateway's install step.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "zebsetup.h"

namespace {

// Characters that must not reach the fragment: a shell would read them as syntax, expand
// them, or (":") split the value into further library path elements.
const char UNSAFE_ORB_CHARS[] = " \t&;`'\"|*!?~<>^()[]{}$\\#:";

std::string describe(int c)
{
    char buf[16];
    if (c > 0x20 && c < 0x7f)
        snprintf(buf, sizeof buf, "'%c'", c);
    else
        snprintf(buf, sizeof buf, "byte 0x%02x", c);
    return buf;
}

// The environment fragment that puts the ORB's library directory in front of the library
// path. An unset or empty LD_LIBRARY_PATH adds no empty element (which would mean the
// current directory).
const char* writeFragment(const std::string& root, const char* orbDir)
{
    std::string path = root + "/https-admserv/start-zeb";
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return formatError("Could not write %s (%s).", path.c_str(), strerror(errno));
    fprintf(f, "LD_LIBRARY_PATH=%s/lib${LD_LIBRARY_PATH:+:${LD_LIBRARY_PATH}}; export LD_LIBRARY_PATH\n", orbDir);
    if (fclose(f) != 0)
        return formatError("Could not write %s (%s).", path.c_str(), strerror(errno));
    return nullptr;
}

// The folders and files the step writes must take the writes before the step changes
// anything, so that a failure leaves the installation as it was. Answers 0 or a message
// naming the path.
const char* checkWritableFolder(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return formatError("Cannot install into %s (%s)", path.c_str(), strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return formatError("Cannot install into %s (%s)", path.c_str(), strerror(ENOTDIR));
    if (faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return formatError("Cannot install into %s (%s)", path.c_str(), strerror(errno));
    return nullptr;
}

const char* checkWritableFile(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return nullptr; // made by the step
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return formatError("Could not write %s (%s).", path.c_str(), strerror(EISDIR));
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return formatError("Could not write %s (%s).", path.c_str(), strerror(errno));
    return nullptr;
}

const char* checkTargets(const std::string& root)
{
    for (const char* folder : {"/https-admserv", "/setup"})
        if (const char* msg = checkWritableFolder(root + folder))
            return msg;
    for (const char* file : {"/https-admserv/start-zeb", "/setup/installed.pkg"})
        if (const char* msg = checkWritableFile(root + file))
            return msg;
    return nullptr;
}

// As superuser: the naming directories. Results are ignored, as for a server installation
// that lacks them; the per-host directory is made and given away without following a
// symbolic link planted in its place (ROOT/zeb/NameService is open to all users).
void prepareNamingDirectory(const std::string& root, const char* hostName, const passwd& pw)
{
    std::string zeb = root + "/zeb";
    std::string ns = zeb + "/NameService";
    chmod(zeb.c_str(), 0777);
    chmod(ns.c_str(), 0777);

    int nsfd = open(ns.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nsfd < 0)
        return;
    mkdirat(nsfd, hostName, 0755);
    int hostfd = openat(nsfd, hostName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (hostfd >= 0) {
        if (fchown(hostfd, pw.pw_uid, pw.pw_gid) != 0) {
            // ignored, as the other ownership results of this step
        }
        close(hostfd);
    }
    close(nsfd);
}

} // namespace

int zebUnsafeOrbDirChar(const char* orbDir)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(orbDir ? orbDir : ""); *p; ++p)
        if (*p < 0x20 || *p == 0x7f || strchr(UNSAFE_ORB_CHARS, *p))
            return *p;
    return -1;
}

const char* installZEB(server_config_s* cf)
{
    if (!cf->selected[INST_COMPONENT_ZEB])
        return nullptr;
    if (const char* msg = sanity_check(cf, 1, INST_COMPONENT_ZEB))
        return msg;
    // The server id (the full machine name) names a directory below the naming directory.
    const char* host = cf->server_id ? cf->server_id : "";
    if (!*host || strcmp(host, ".") == 0 || strcmp(host, "..") == 0 || strchr(host, '/'))
        return "The machine name cannot name a directory";
    if (const char* msg = httpconf_checkuser(cf->user))
        return msg;
    if (!cf->orb_dir || !*cf->orb_dir)
        return "ORB directory not specified.";
    int bad = zebUnsafeOrbDirChar(cf->orb_dir);
    if (bad >= 0)
        return formatError("The ORB directory holds a character that a shell treats specially (%s)",
                           describe(bad).c_str());

    passwd user{};
    if (geteuid() == 0) {
        passwd* pw = cf->user ? getpwnam(cf->user) : nullptr;
        if (!pw)
            return "User name not found";
        user = *pw;
    }
    std::string root = cf->server_root ? cf->server_root : "";
    if (const char* msg = checkTargets(root))
        return msg;

    // The first change.
    if (const char* msg = writeFragment(root, cf->orb_dir))
        return msg;
    if (geteuid() == 0)
        prepareNamingDirectory(root, host, user);

    if (const char* msg = registerPackage(cf, INST_COMPONENT_ZEB)) {
        int err = errno;
        return formatError("%s %s/setup/installed.pkg (%s)", msg, root.c_str(), strerror(err));
    }
    createIndexList(cf);
    return nullptr;
}
