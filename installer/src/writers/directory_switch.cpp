// The user-directory switch files: the default directory lines of dbswitch.conf and the
// local directory's lcache.conf, with LDAP URL escaping and the base64 of the bind password.
#include "admin_files.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base64.h"
#include "instconf.h"

namespace {

// Sets up the user-directory switch: CreateLdapDefaultSwitch creates the userdb directories and
// lcache.conf below the server root, and CreateDbswitch prints the default directory lines into a
// stream that its caller opened. The suffix is percent-escaped by escape_ldap_uri, which asks the
// test declared here which bytes may stay, and the bind password goes through do_uuencode. Both
// encoders write into buffers that CreateDbswitch sizes beforehand, as neither is told how much
// room there is.
bool keptInLdapUrl(unsigned char c)
{
    return c == '-' || c == '.' || c == '/' || (c >= '0' && c <= '9') || c == '@' ||
           (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
}

const char lcacheBody[] =
    "#############################\n"
    "# local database definition #\n"
    "#############################\n"
    "suffix\t\t\"\"\n"
    "\n"
    "index\t\tentrydn\t\teq\n"
    "index\t\tcn,sn\t\teq,sub,approx\n"
    "index\t\tmail\t\teq,sub\n"
    "index\t\tuid\t\teq\n"
    "index\t\tdefault\t\tnone\n"
    "\n";

} // namespace

// Appends to the string already in target, so target must be null-terminated on entry and have
// room for three bytes per source byte plus the null. "o=Acme, c=US" is added as
// "o%3DAcme%2C%20c%3DUS".
void escape_ldap_uri(char* target, const char* source)
{
    if (!target || !source)
        return;
    static const char hex[] = "0123456789ABCDEF";
    char* out = target + strlen(target);
    // The bytes are read as unsigned so that the shift gives an index from 0 to 15; a negative
    // char would index outside hex. The byte 0xC3 becomes "%C3".
    for (auto p = reinterpret_cast<const unsigned char*>(source); *p; ++p) {
        if (keptInLdapUrl(*p)) {
            *out++ = static_cast<char>(*p);
        } else {
            *out++ = '%';
            *out++ = hex[*p >> 4];
            *out++ = hex[*p & 15];
        }
    }
    *out = 0;
}

int do_uuencode(const unsigned char* source, unsigned char* target, int length)
{
    // A negative length is treated as zero, since the cast would turn it into a huge count.
    return base64_encode(source, target, length > 0 ? static_cast<unsigned>(length) : 0, -1);
}

int CreateLdapDefaultSwitch(const char* serverRoot)
{
    std::string root = serverRoot ? serverRoot : "";
    // The root is written into lines of lcache.conf.
    if (holdsLineBreak(serverRoot)) {
        fprintf(stderr, "ERROR: the server root holds a line break\n");
        return 0;
    }
    // Parents come before their children, because each directory is made on its own.
    for (const char* sub : {"/userdb", "/userdb/ldap", "/userdb/ldap/config", "/userdb/ldap/db"}) {
        std::string dir = root + sub;
        if (httpconf_mkdir(dir.c_str(), 0755) != 0) {
            fprintf(stderr, "ERROR: httpconf_mkdir failed [%s]\n", dir.c_str());
            return 0;
        }
    }
    std::string path = root + "/" + "userdb/ldap/config/lcache.conf";
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        fprintf(stderr, "ERROR: fopen failed [%s]\n", path.c_str());
        return 0;
    }
    fputs(lcacheBody, f);
    fprintf(f, "directory\t%s/%s\n", root.c_str(), "userdb/ldap/db");
    fprintf(f, "lockfile\t%s/%s/lock\n", root.c_str(), "userdb/ldap/db");
    fputs("dbcachesize\t100000\n", f);
    fputs("lookthrough\t10\n", f);
    // The error flag has to be read while the stream is still open. fclose is checked too, since
    // buffered text may fail to reach the disk only then; it runs whatever ok holds.
    bool ok = !ferror(f);
    return fclose(f) == 0 && ok ? 1 : 0;
}

// Prints up to three lines, each needing the one before: the directory, the bind name, then the
// encoded password. The suffix is not tested for line breaks because escaping turns a newline into
// "%0A".
void CreateDbswitch(const char*, FILE* file, const char* directoryUrl, const char* suffix,
                    const char* bindName, const char* bindPassword)
{
    // A line break would add lines of its own: such values are refused, nothing is written.
    if (!file || holdsLineBreak(directoryUrl) || holdsLineBreak(bindName))
        return;
    // Without a URL or with a null suffix the default becomes the null directory. An empty suffix
    // is accepted and leaves the URL ending in "/".
    if (!directoryUrl || !*directoryUrl || !suffix) {
        fputs("directory default null:///none\n", file);
        return;
    }
    // Room for the worst case, where every byte grows to three. The zero fill also makes it an
    // empty string, which escape_ldap_uri needs because it appends.
    std::string escaped(3 * strlen(suffix) + 1, '\0');
    escape_ldap_uri(&escaped[0], suffix);
    fprintf(file, "directory default %s/%s\n", directoryUrl, escaped.c_str());
    if (!bindName || !*bindName)
        return;
    fprintf(file, "default:binddn %s\n", bindName);
    if (!bindPassword || !*bindPassword)
        return;
    size_t length = strlen(bindPassword);
    // Base64 gives four characters for each started group of three bytes, plus a null: a password
    // of 5 bytes needs 4 * 2 + 1 = 9.
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    do_uuencode(reinterpret_cast<const unsigned char*>(bindPassword),
                reinterpret_cast<unsigned char*>(&encoded[0]), static_cast<int>(length));
    fprintf(file, "default:encoded bindpw %s\n", encoded.c_str());
}
