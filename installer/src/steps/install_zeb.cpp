// The gateway's install step.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "InstallLog.hpp"
#include "replace_file.h"
#include "util/descriptor.h"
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
// current directory). Replaced whole, mode and owner kept.
const char* writeFragment(const std::string& root, const char* orbDir)
{
    std::string path = root + "/https-admserv/start-zeb";
    std::string line = std::string("LD_LIBRARY_PATH=") + orbDir +
                       "/lib${LD_LIBRARY_PATH:+:${LD_LIBRARY_PATH}}; export LD_LIBRARY_PATH\n";
    if (int err = replaceFileText(path, line))
        return formatError("Could not write %s (%s).", path.c_str(), strerror(err));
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
    std::string target;
    if (int err = replaceTarget(path, true, target))
        return formatError("Could not write %s (%s).", path.c_str(), strerror(err));
    struct stat st;
    if (lstat(target.c_str(), &st) != 0)
        return nullptr; // made by the step
    if (!S_ISREG(st.st_mode))
        return formatError("Could not write %s (%s).", path.c_str(), strerror(notRegularFileError(st.st_mode)));
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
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

// As superuser: the naming directories. ROOT/zeb stays as installed, only write access for
// group and others (which earlier versions gave) is taken away. ROOT/zeb/NameService goes
// to the server user at 0755 (services of other users read the IOR file there), and
// ROOT/zeb/NameService/<host> is made (0755) and given to the server user. Every change
// goes through a descriptor opened with O_NOFOLLOW|O_DIRECTORY, so a link planted in place
// of a directory is never followed. A step that fails is a warning in the install log;
// the installation goes on, as for a server installation that lacks the directories.
void prepareNamingDirectory(const std::string& root, const char* hostName, const passwd& pw, InstallLog* log)
{
    std::string zeb = root + "/zeb";
    std::string ns = zeb + "/NameService";
    std::string host = ns + "/" + hostName;
    auto warn = [log](const std::string& path, const char* call, int err) {
        if (log)
            log->logMessage(WARN, ZEB_LOG_COMPONENT, "Could not prepare the naming directory %s: %s failed (%s)",
                            path.c_str(), call, strerror(err));
        else
            printWarning("Warning: could not prepare the naming directory %s: %s failed (%s)\n", path.c_str(), call,
                         strerror(err));
    };
    const int dirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

    Descriptor zebfd(open(zeb.c_str(), dirFlags));
    if (zebfd.get() < 0)
        return warn(zeb, "open", errno);
    struct stat st;
    if (fstat(zebfd.get(), &st) != 0)
        return warn(zeb, "fstat", errno);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && fchmod(zebfd.get(), st.st_mode & 07755) != 0)
        warn(zeb, "fchmod", errno);

    Descriptor nsfd(openat(zebfd.get(), "NameService", dirFlags));
    if (nsfd.get() < 0)
        return warn(ns, "open", errno);
    if (mkdirat(nsfd.get(), hostName, 0755) != 0 && errno != EEXIST)
        warn(host, "mkdir", errno);
    Descriptor hostfd(openat(nsfd.get(), hostName, dirFlags));
    if (hostfd.get() < 0)
        warn(host, "open", errno);
    else if (fchown(hostfd.get(), pw.pw_uid, pw.pw_gid) != 0)
        warn(host, "fchown", errno);
    if (fchmod(nsfd.get(), 0755) != 0)
        warn(ns, "fchmod", errno);
    if (fchown(nsfd.get(), pw.pw_uid, pw.pw_gid) != 0)
        warn(ns, "fchown", errno);
}

} // namespace

int zebUnsafeOrbDirChar(const char* orbDir)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(orbDir ? orbDir : ""); *p; ++p)
        if (*p < 0x20 || *p == 0x7f || strchr(UNSAFE_ORB_CHARS, *p))
            return *p;
    return -1;
}

const char* installZEB(server_config_s* cf, InstallLog* log)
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
    // A relative directory would put a folder relative to wherever the server starts on the
    // library path.
    if (cf->orb_dir[0] != '/')
        return formatError("The ORB directory is not an absolute path (%s)", cf->orb_dir);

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
        prepareNamingDirectory(root, host, user, log);

    if (const char* msg = registerPackage(cf, INST_COMPONENT_ZEB)) {
        int err = errno;
        return formatError("%s %s/setup/installed.pkg (%s)", msg, root.c_str(), strerror(err));
    }
    createIndexList(cf);
    return nullptr;
}
