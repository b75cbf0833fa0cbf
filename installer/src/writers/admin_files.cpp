// The administration server's configuration file, password file, server list and logs
// directory, and the text helpers they use.
#include "admin_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "instconf.h"
#include "replace_file.h"

namespace {

// Fills the administration server's directory, https-admserv below the server root, with its
// password file, ol-admin.conf, servers.lst and logs directory. The functions that write files
// build the path with adminDir, gather the content and replace the file through the replace_file
// helpers; they return 1 for success and 0 for failure. Null strings are read as empty through
// text, declared here. Host and address lists pass through make_shexp on their way into
// ol-admin.conf.
const char* text(const char* s)
{
    return s ? s : "";
}

// A null root gives "/https-admserv", a path from the top of the file system.
std::string adminDir(const char* serverRoot)
{
    return std::string(text(serverRoot)) + "/https-admserv";
}

// The newline is part of the text because CreateAdminServersLstFile both compares whole lines with
// it and appends it.
const char serversLine[] = "https:Ostrel Halvorn Server\n";

} // namespace

// The target needs room for the source and its terminating null. Source and target may be the same
// buffer, since each character is read before its own position is written. A null source gives an
// empty string, and the result is 0 in every case.
int ConvertNtSlashesToUnix(const char* source, char* target)
{
    if (!target)
        return 0;
    size_t i = 0;
    for (; source && source[i]; ++i)
        target[i] = source[i] == '\\' ? '/' : source[i];
    target[i] = 0;
    return 0;
}

// Turns a comma-separated list into one pattern, dropping spaces: "a.com, b.com" becomes
// "(a.com|b.com)". The caller owns the result and releases it with free; null comes back for a
// null source or when memory runs out.
char* make_shexp(const char* source)
{
    if (!source)
        return nullptr;
    // Room for every character and the parentheses.
    auto* result = static_cast<char*>(malloc(strlen(source) + 3));
    if (!result)
        return nullptr;
    // Writing starts one byte in, which keeps room for an opening parenthesis before it is known
    // whether there is a comma.
    char* out = result + 1;
    bool list = false;
    for (const char* p = source; *p; ++p) {
        if (*p == ' ')
            continue;
        if (*p == ',') {
            list = true;
            *out++ = '|';
        } else {
            *out++ = *p;
        }
    }
    *out = 0;
    if (list) {
        result[0] = '(';
        *out++ = ')';
        *out = 0;
    } else {
        // Without a comma the text moves back over the unused first byte. The length takes in the
        // terminating null: for "10.*" it is 5 bytes.
        memmove(result, result + 1, static_cast<size_t>(out - result));
    }
    return result;
}

int CreateAdminAdmpwFile()
{
    return 1;
}

int CopyAdminAdmpwFile(const char* serverRoot, const char* dir)
{
    std::string from = std::string(text(dir)) + "/admpw";
    std::string to = adminDir(serverRoot) + "/config/admpw";
    FILE* in = fopen(from.c_str(), "r");
    if (!in)
        return 0;
    char line[1024];
    // Just the first line is taken over, with its newline if it has one; an empty source gives an
    // empty password file.
    std::string first = fgets(line, sizeof line, in) ? line : "";
    fclose(in);
    // The password file is the administrator's secret: 0600 whatever it was.
    ReplaceOptions options;
    options.mode = 0600;
    return replaceFileText(to, first, options) == 0 ? 1 : 0;
}

int CreateAdminOlAdminConfFile(const char* serverRoot, const char* serverName, const char* port,
                               const char* user, const char* hosts, const char* addresses,
                               const char* backups)
{
    // A line break would add directives of its own.
    for (const char* value : {serverRoot, serverName, port, user, hosts, addresses, backups})
        if (holdsLineBreak(value))
            return 0;
    std::string path = adminDir(serverRoot) + "/config/ol-admin.conf";
    int err = replaceFile(path, [&](FILE* f) {
        const char* root = text(serverRoot);
        const char* admserv = "https-admserv";
        fprintf(f, "PellmarRoot %s\n", root);
        fprintf(f, "Port %s\n", text(port));
        fprintf(f, "User %s\n", text(user));
        fprintf(f, "ErrorLog %s/%s/logs/errors\n", root, admserv);
        fprintf(f, "AccessLog %s/%s/logs/access\n", root, admserv);
        fprintf(f, "PidLog %s/%s/logs/pid\n", root, admserv);
        fprintf(f, "ServerName %s\n", text(serverName));
        fprintf(f, "Backups %s\n", backups ? backups : "10");
        fprintf(f, "AdminUsers %s/%s/config/admpw\n", root, admserv);
        if (hosts && *hosts) {
            // make_shexp allocates the pattern, so it is freed after printing. A null result
            // prints as empty, and free accepts null.
            char* expression = make_shexp(hosts);
            fprintf(f, "Hosts %s\n", text(expression));
            free(expression);
        }
        if (addresses && *addresses) {
            char* expression = make_shexp(addresses);
            fprintf(f, "Addresses %s\n", text(expression));
            free(expression);
        }
        return true;
    });
    return err == 0 ? 1 : 0;
}

// Can be run again without adding a second entry: the list is searched first and left untouched if
// the product line is there.
int CreateAdminServersLstFile(const char* serverRoot)
{
    std::string path = adminDir(serverRoot) + "/config/servers.lst";
    std::string list;
    int err = readUnderLinkRule(path, true, list);
    // A missing list is the normal first run and leaves list empty; other read errors stop here,
    // so that an unreadable list is not overwritten.
    if (err != 0 && err != ENOENT)
        return 0;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        size_t next = end == std::string::npos ? list.size() : end + 1;
        // The compared piece includes its newline, so a longer line that merely begins with the
        // product text is no match.
        if (list.compare(at, next - at, serversLine) == 0)
            return 1;
        at = next;
    }
    // A last line without its newline is ended first, so the product gets a line of its own.
    if (!list.empty() && list.back() != '\n')
        list += '\n';
    return replaceFileText(path, list + serversLine) == 0 ? 1 : 0;
}

int CreateAdminLogsDirectory(const char* serverRoot)
{
    std::string path = adminDir(serverRoot) + "/logs";
    // httpconf_mkdir_p returns null on success and a message otherwise.
    if (httpconf_mkdir_p(path.c_str(), 0755)) {
        fprintf(stderr, "ERROR: httpconf_mkdir failed [%s]\n", path.c_str());
        return 0;
    }
    return 1;
}
