// Ownership changes for the server user. All but chown_recursive act only as superuser.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "instconf.h"

namespace {

// Tests the effective user id, the one the system checks when ownership is changed.
bool superuser()
{
    return geteuid() == 0;
}

// Changes one path's owner; a symbolic link met inside a tree is changed itself, never the
// file it points to (a link planted in a user's tree must not hand over another file).
int changeOwner(const std::string& path, uid_t uid, gid_t gid, bool inside)
{
    struct stat st;
    // With inside false, a link given as the starting path is followed by chown below.
    if (inside && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return lchown(path.c_str(), uid, gid);
    return chown(path.c_str(), uid, gid);
}

// Changes what a directory holds before the directory itself. The result speaks only for the path
// given: failures further down are dropped and the walk goes on.
int chownTree(const std::string& path, uid_t uid, gid_t gid, bool inside)
{
    struct stat st;
    // lstat, not stat: a link to a directory is not seen as a directory, so the walk neither
    // leaves the tree through it nor runs in a circle.
    if (lstat(path.c_str(), &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* e = readdir(dir)) {
                if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                    continue;
                // An entry whose name has 129 bytes or more keeps its owner, and so does
                // everything below it.
                if (strlen(e->d_name) >= 129)
                    continue;
                chownTree(path + "/" + e->d_name, uid, gid, true);
            }
            closedir(dir);
        }
    }
    return changeOwner(path, uid, gid, inside);
}

// Gives one path to the user; answers 0 or the message of the convention.
const char* chownPath(const std::string& path, const passwd& pw)
{
    if (chown(path.c_str(), pw.pw_uid, pw.pw_gid) != 0)
        return formatError("Could not change ownership of %s (%s)...", path.c_str(), strerror(errno));
    return nullptr;
}

} // namespace

// A relative path is refused with -1, so the result cannot depend on the current directory.
int chown_recursive(const char* path, uid_t uid, gid_t gid)
{
    if (!path || path[0] != '/')
        return -1;
    return chownTree(path, uid, gid, false);
}

void chown_docroot(const char* user, const char* dir)
{
    if (!superuser() || !user || !dir)
        return;
    if (passwd* pw = getpwnam(user))
        chown_recursive(dir, pw->pw_uid, pw->pw_gid);
}

// Null means success, but also that the caller is not superuser and nothing was tried. Only the
// logs directory itself changes hands, not the files in it.
const char* chownlogs(const char* instanceDir, const char* user)
{
    if (!superuser())
        return nullptr;
    passwd* pw = user ? getpwnam(user) : nullptr;
    if (!pw)
        return formatError("Could not get system info about user %s...", user ? user : "");
    return chownPath(std::string(instanceDir ? instanceDir : "") + "/logs", *pw);
}

const char* chownacl(const char* serverRoot, const char* serverId, const char* user)
{
    if (!superuser())
        return nullptr;
    passwd* pw = user ? getpwnam(user) : nullptr;
    if (!pw)
        return formatError("Could not get system info about user %s...", user ? user : "");
    // getpwnam answers a pointer to storage that a later lookup may overwrite, so the record is
    // copied. Its strings still point there; only the numeric ids are used below.
    passwd copy = *pw;
    std::string base = std::string(serverRoot ? serverRoot : "") + "/httpacl/";
    std::string id = serverId ? serverId : "";
    // An id of "web1" gives generated.https-web1.acl and genwork.https-web1.acl. An absent file is
    // skipped, and the first failure ends the loop with its message.
    for (const char* kind : {"generated", "genwork"}) {
        std::string path = base + kind + ".https-" + id + ".acl";
        if (!httpconf_exists(path.c_str()))
            continue;
        if (const char* msg = chownPath(path, copy))
            return msg;
    }
    return nullptr;
}

void chownfolvane(const char* serverRoot, const char* user, const char* serverId)
{
    if (!superuser() || !user)
        return;
    passwd* pw = getpwnam(user);
    if (!pw)
        return;
    // The ids are taken out at once because the record belongs to the C library and may be
    // overwritten.
    uid_t uid = pw->pw_uid;
    gid_t gid = pw->pw_gid;
    std::string root = serverRoot ? serverRoot : "";
    std::string inst = root + "/https-" + (serverId ? serverId : "");
    // An item with tree set is walked with everything below it; for the others only the directory
    // itself changes owner.
    struct Item {
        std::string path;
        bool tree;
    } items[] = {
        {inst + "/search/collections", false},
        {inst + "/search/admin", true},
        {root + "/plugins/search/common/style", true},
        {root + "/plugins/content_mgr/archive", false},
        {root + "/plugins/content_mgr/tmp", false},
        {root + "/plugins/content_mgr/logs", false},
    };
    for (const Item& item : items) {
        if (!httpconf_exists(item.path.c_str()))
            continue;
        if (item.tree) {
            chown_recursive(item.path.c_str(), uid, gid);
        } else if (chown(item.path.c_str(), uid, gid) != 0) {
            // failures are ignored
        }
    }
}
