// Reading server.conf.
#include "serverconf.hpp"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>

namespace olhttpd {

namespace {

// Reads the settings file line by line into a ServerConf and then derives whatever the file left
// empty. Each line is trimmed, split at its first blank into key and value, and matched without
// regard to case; numbers must lie within a fixed range. The first bad line ends the reading with
// an error, and the settings stored before it stay in conf. Only after the last line are the paths
// completed, since their defaults depend on configDir and on each other: the server root has to be
// final before the document root is built from it.
std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Accepts a number only when the whole text is decimal and within low..high; otherwise out keeps
// its old value. "80" passes for a port, while "80x" stops at the x and fails.
bool parseInt(const std::string &text, int low, int high, int &out)
{
    if (text.empty())
        return false;
    // strtol reports overflow only through errno and never resets it, so a stale value would
    // reject a good number.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno || *end || v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

std::string absolute(const std::string &path, const std::string &base)
{
    if (path.empty() || path[0] == '/')
        return path;
    return base + "/" + path;
}

// "/a/b/../c" -> "/a/c" lexically, so logged and reported paths stay readable.
std::string normalise(const std::string &path)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    // The bound includes path.size() so that pos, one past each slash, ends the loop just after
    // the last part.
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(pos, next - pos);
        // A ".." with nothing before it is dropped, so the result never climbs above "/". For
        // "/a/b/../c" the parts go a, a b, a, a c.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    std::string out;
    for (auto &p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

} // namespace

bool readServerConf(const std::string &path, const std::string &configDir, ServerConf &conf,
                    std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open the server configuration";
        return false;
    }
    std::set<std::string> seen;
    std::string line;
    int lineNo = 0;
    // Always answers false, so a caller can set the message and return in one statement; lineNo is
    // captured by reference and names the current line.
    auto fail = [&](const std::string &msg) {
        error = path + ":" + std::to_string(lineNo) + ": " + msg;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::string text = trim(line);
        if (text.empty() || text[0] == '#')
            continue;
        size_t sp = text.find_first_of(" \t");
        if (sp == std::string::npos)
            return fail("setting \"" + text + "\" has no value");
        std::string key = text.substr(0, sp);
        // Never empty here: text was trimmed, so something other than a blank follows the
        // separator.
        std::string value = trim(text.substr(sp + 1));
        std::string lkey = key;
        // The lowered copy serves matching and the duplicate check; messages and conf.settings
        // keep the key as written.
        for (auto &c : lkey)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        bool known = true;
        bool ok = true;
        if (lkey == "port")
            ok = parseInt(value, 0, 65535, conf.port);
        else if (lkey == "address")
            conf.address = value;
        else if (lkey == "serverid")
            conf.serverId = value;
        else if (lkey == "servername")
            conf.serverName = value;
        else if (lkey == "serverroot")
            conf.serverRoot = value;
        else if (lkey == "documentroot")
            conf.documentRoot = value;
        else if (lkey == "errorlog")
            conf.errorLog = value;
        else if (lkey == "mimetypes")
            conf.mimeTypes = value;
        else if (lkey == "logdegree")
            ok = parseInt(value, 0, 7, conf.logDegree);
        else if (lkey == "maxthreads")
            ok = parseInt(value, 1, 4096, conf.maxThreads);
        else if (lkey == "maxprocs")
            ok = parseInt(value, 1, 256, conf.maxProcs);
        else if (lkey == "readtimeout")
            ok = parseInt(value, 1, 3600, conf.readTimeout);
        else if (lkey == "requesttimeout")
            ok = parseInt(value, 1, 3600, conf.requestTimeout);
        else if (lkey == "sendtimeout")
            ok = parseInt(value, 1, 3600, conf.sendTimeout);
        else if (lkey == "keepalivetimeout")
            ok = parseInt(value, 0, 3600, conf.keepAliveTimeout);
        else if (lkey == "maxheadersize")
            ok = parseInt(value, 1024, 1 << 20, conf.maxHeaderSize);
        else if (lkey == "maxheaders")
            ok = parseInt(value, 1, 10000, conf.maxHeaders);
        else if (lkey == "listenqueue")
            ok = parseInt(value, 1, 65535, conf.listenQueue);
        else
            known = false;
        if (!ok)
            return fail("bad value \"" + value + "\" for " + key);
        // Only recognised keys must be unique. An unknown key may repeat, and each occurrence is
        // kept in settings.
        if (known && !seen.insert(lkey).second)
            return fail(key + " is set twice");
        conf.settings.emplace_back(key, value);
    }

    // Defaults that depend on where the instance lives: <root>/https-<id>/config.
    if (conf.serverRoot.empty())
        conf.serverRoot = configDir + "/../..";
    // A relative root counts from configDir. With configDir "/srv/https-web/config" and no
    // ServerRoot, this gives "/srv".
    conf.serverRoot = normalise(absolute(conf.serverRoot, configDir));
    if (conf.serverId.empty()) {
        // The id comes from the folder above configDir: "/srv/https-web/config" gives the leaf
        // "https-web" and the id "web". A leaf without that prefix is used whole.
        std::string inst = normalise(configDir + "/..");
        std::string leaf = inst.substr(inst.rfind('/') + 1);
        conf.serverId = leaf.compare(0, 6, "https-") == 0 ? leaf.substr(6) : leaf;
    }
    if (conf.serverName.empty()) {
        char host[HOST_NAME_MAX + 1] = {0};
        // The zeroed buffer and the size one short keep the name terminated. If the call fails,
        // serverName stays empty.
        if (gethostname(host, sizeof host - 1) == 0)
            conf.serverName = host;
    }
    conf.documentRoot = conf.documentRoot.empty() ? conf.serverRoot + "/docs"
                                                  : normalise(absolute(conf.documentRoot, configDir));
    conf.errorLog = normalise(absolute(conf.errorLog.empty() ? "../logs/errors" : conf.errorLog, configDir));
    // Must be noted before the next statement fills in the default, after which a chosen table and
    // the default one look alike.
    conf.mimeTypesOptional = conf.mimeTypes.empty();
    conf.mimeTypes = absolute(conf.mimeTypes.empty() ? "mime.types" : conf.mimeTypes, configDir);
    return true;
}

} // namespace olhttpd
