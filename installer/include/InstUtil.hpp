// Installation utilities: static probes that installation programs use to guess defaults and
// test the machine. Texts are answered as OLString values, an empty one (no storage) meaning
// "unknown"; numeric probes answer 0 or a negative code. No objects, no state.
#ifndef ZEB_INSTALLER_INSTUTIL_HPP
#define ZEB_INSTALLER_INSTUTIL_HPP

#include <sys/types.h>

#include "OLString.hpp"

// Files read by the probes: the first two relative to a server root, the last absolute.
// Pointers, so that a program (or a test) can point them elsewhere.
extern const char* DEFAULT_ADMINCONF;  // "admin-serv/config/ol-admin.conf"
extern const char* DEFAULT_VXUSERCONF; // "shared/config/vxusers.conf"
extern const char* PATH_RESCONF;       // "/etc/resolv.conf"

class InstUtil {
public:
    InstUtil() = delete;

    // Settings of a server root. "ServerName" of ROOT/admin-serv/config/ol-admin.conf.
    static OLString getDefaultHostName(const char* serverRoot);
    // "TavishUser" / "TavishGroup" of ROOT/shared/config/vxusers.conf.
    static OLString getDefaultUser(const char* serverRoot);
    static OLString getDefaultGroup(const char* serverRoot);
    // "siepid" of ROOT/admin-serv/config/adm.conf, read as "name:value" lines.
    static OLString getAdmPwd(const char* serverRoot);

    // The host's first IPv4 address in dotted form; a null name means guessHostname().
    static OLString getHostIpAddress(const char* hostName);
    // Operating system name followed by its release, e.g. "Linux6.1.0".
    static OLString getSysVersion();
    // The domain from the resolver file's "domain" line, else the system's domain name
    // ("(none)" and an empty name count as no domain); no leading ".".
    static OLString guessDomain();
    // The host name, completed with "." and the guessed domain when it holds no dot.
    static OLString guessHostname();

    // True when a TCP socket can be bound to the port on any address.
    static bool portAvailable(int port);
    // A free port from 1024 to 65534 drawn at random; 0 when none was found in a bounded
    // number of draws or sockets cannot be made.
    static int guessPort();

    // 0 the user can own the server's files, -1 no such user, -2 it cannot. An ordinary
    // process can answer 0 only for itself. Names start with a letter, else a number is read.
    static int availUser(const char* user);
    // 0, -1 no such user, -2 no such group, -3 the user is not in the group, -4 the user
    // cannot own files of that group.
    static int availGroup(const char* user, const char* group);
    // Name of the process's effective user; empty when the user database lacks it.
    static OLString getSelfUserID();
    // The working directory, whatever its length; empty when it cannot be read.
    static OLString getCurrentDir();

    static bool dirWritable(const char* path);
    static bool fileExists(const char* path);
    static bool dirExists(const char* path);
    // True when the directory holds nothing but "." and ".."; false when it cannot be opened.
    static bool dirEmpty(const char* path);
    // Copies source to target (created or truncated): 0, or the errno of the failed step
    // (open, read, write or the closing of the target).
    static int copyFile(const char* target, const char* source);
    // Directory part of a path ("." for a bare name, "/" at the top). The text lives in a
    // per-thread buffer that the thread's next call overwrites; long paths are not cut.
    static const char* dirName(const char* path);
    // Makes every missing directory of the path with the mode: 0, -1 a directory could not be
    // made, -2 a path element is no directory, -3 the final directory is not writable.
    static int createDirectory(const char* path, mode_t mode);
    // 1 when the directory holds the marker file ".tavish", else 0.
    static int isServerRoot(const char* dir);
    // 1 when it holds admin-serv, admserv, setup or userdb as a directory, else 0.
    static int isLegacyServerRoot(const char* dir);
    // Runs the command line with /bin/sh -c in a child, which first changes into dir when one
    // is given. Answers the wait status as system() does, or -1 when nothing ran (no command,
    // the directory change failed, or no child could be started). The caller's working
    // directory never changes.
    static int execProgram(const char* commandLine, const char* dir);
    // Base64 of length bytes into target, which holds 4 * ((length + 2) / 3) + 1 bytes;
    // answers the number of characters written before the terminating zero.
    static int doUUEncode(const char* source, char* target, int length);
};

#endif
