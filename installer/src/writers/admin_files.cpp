// The administration server's configuration file, password file, server list and logs
// directory, and the text helpers they use.
#include "admin_files.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "instconf.h"

namespace {

const char* text(const char* s)
{
    return s ? s : "";
}

std::string adminDir(const char* serverRoot)
{
    return std::string(text(serverRoot)) + "/https-admserv";
}

const char serversLine[] = "https:Ostrel Halvorn Server\n";

} // namespace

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

char* make_shexp(const char* source)
{
    if (!source)
        return nullptr;
    // Room for every character and the parentheses.
    auto* result = static_cast<char*>(malloc(strlen(source) + 3));
    if (!result)
        return nullptr;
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
    FILE* out = fopen(to.c_str(), "w");
    if (!out) {
        fclose(in);
        return 0;
    }
    char line[1024];
    bool ok = true;
    if (fgets(line, sizeof line, in))
        ok = fputs(line, out) >= 0;
    fclose(in);
    return fclose(out) == 0 && ok ? 1 : 0;
}

int CreateAdminOlAdminConfFile(const char* serverRoot, const char* serverName, const char* port,
                               const char* user, const char* hosts, const char* addresses,
                               const char* backups)
{
    std::string path = adminDir(serverRoot) + "/config/ol-admin.conf";
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return 0;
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
        char* expression = make_shexp(hosts);
        fprintf(f, "Hosts %s\n", text(expression));
        free(expression);
    }
    if (addresses && *addresses) {
        char* expression = make_shexp(addresses);
        fprintf(f, "Addresses %s\n", text(expression));
        free(expression);
    }
    bool ok = !ferror(f);
    return fclose(f) == 0 && ok ? 1 : 0;
}

int CreateAdminServersLstFile(const char* serverRoot)
{
    std::string path = adminDir(serverRoot) + "/config/servers.lst";
    if (FILE* in = fopen(path.c_str(), "r")) {
        char line[1024];
        bool found = false;
        while (!found && fgets(line, sizeof line, in))
            found = strcmp(line, serversLine) == 0;
        fclose(in);
        if (found)
            return 1;
    }
    FILE* out = fopen(path.c_str(), "a");
    if (!out)
        return 0;
    bool ok = fputs(serversLine, out) >= 0;
    return fclose(out) == 0 && ok ? 1 : 0;
}

int CreateAdminLogsDirectory(const char* serverRoot)
{
    std::string path = adminDir(serverRoot) + "/logs";
    if (httpconf_mkdir_p(path.c_str(), 0755)) {
        fprintf(stderr, "ERROR: httpconf_mkdir failed [%s]\n", path.c_str());
        return 0;
    }
    return 1;
}
