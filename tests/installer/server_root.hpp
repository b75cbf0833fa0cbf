// A temporary server root as a server installation leaves it before the install steps
// run: stub programs for the script maker and the index rebuild (shell scripts standing in
// for ROOT/bin/https/perl/perl), the templates and starter files under
// ROOT/bin/https/install/misc, and the install record a step is given. Also a snapshot of
// a tree (paths, kinds, modes, contents with the root, port and times made neutral) to
// compare with a golden tree.
#ifndef ZEB_TESTS_INSTALLER_SERVER_ROOT_HPP
#define ZEB_TESTS_INSTALLER_SERVER_ROOT_HPP

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "instconf.h"
#include "test_util.hpp"

namespace insttest {

inline void makePath(const std::string& path)
{
    for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

inline void writeMode(const std::string& path, const std::string& text, mode_t mode)
{
    writeFile(path, text);
    chmod(path.c_str(), mode);
}

// The stub of ROOT/bin/https/perl/perl. For the script maker it writes the output file
// (last argument) from the template (the one before) with the name=value arguments on
// top, and fails when ROOT/fail-makeScript exists; for createIndex it appends its
// arguments to ROOT/setup/index.log.
const char* const PERL_STUB =
    "#!/bin/sh\n"
    "root=$(cd \"$(dirname \"$0\")/../../..\" && pwd)\n"
    "script=$1; shift\n"
    "case \"$script\" in\n"
    "*/makeScript)\n"
    "  [ -e \"$root/fail-makeScript\" ] && exit 3\n"
    "  n=$#; eval \"out=\\${$n}\"; eval \"tpl=\\${$((n-1))}\"\n"
    "  { echo '#!/bin/sh'; i=0; for a in \"$@\"; do i=$((i+1)); [ $i -le $((n-2)) ] && echo \"# $a\"; done;\n"
    "    cat \"$tpl\"; } > \"$out\" && chmod 755 \"$out\" ;;\n"
    "*/createIndex) echo \"createIndex $*\" >> \"$root/setup/index.log\" ;;\n"
    "*) exit 2 ;;\n"
    "esac\n";

class ServerRoot {
public:
    ServerRoot()
        : root_(dir_.path() + "/root")
    {
        makePath(misc());
        makePath(root_ + "/bin/https/perl");
        makePath(root_ + "/bin/https/bin");
        makePath(root_ + "/setup");
        makePath(root_ + "/zeb/NameService");
        writeMode(root_ + "/bin/https/perl/perl", PERL_STUB, 0755);
        writeFile(root_ + "/bin/https/bin/createIndex", "# index script of the server installation\n");
        writeFile(misc() + "/makeScript", "# script maker of the server installation\n");
        for (const char* name : {"start", "stop", "restart"})
            writeFile(misc() + "/" + name, std::string("echo ") + name + "\n");
        writeFile(misc() + "/rotate", "#!/bin/sh\necho rotate\n");
        writeFile(misc() + "/mime.types", "type=text/html exts=html,htm\ntype=text/plain exts=txt\n");
        for (const char* name : {"vornix.conf", "vornix-language.conf", "vornix-orgperson.conf", "vornixfilter.conf",
                                 "vornixsearchprefs.conf", "certmap.conf"})
            writeFile(misc() + "/" + name, std::string("# ") + name + "\n");
        writeFile(misc() + "/docs.lst", "# starter files of a new document root\n\nindex.html\nlogo.gif\n");
        writeFile(misc() + "/index.html", "<HTML><BODY>Welcome</BODY></HTML>\n");
        writeFile(misc() + "/logo.gif", "GIF89a\n");
    }

    const std::string& path() const { return root_; }
    std::string misc() const { return root_ + "/bin/https/install/misc"; }
    std::string operator/(const std::string& rel) const { return root_ + "/" + rel; }

    // A record as a setup program fills it: defaults for the machine, the current user,
    // an administrator and the given port on the loopback address.
    server_config_s* record(const std::string& port)
    {
        release();
        memset(&cf_, 0, sizeof cf_);
        set_defaults(root_.c_str(), "host.example.com", &cf_);
        port_ = port;
        cf_.port = port_.c_str();
        cf_.port_num = atoi(port_.c_str());
        cf_.bind_addr = "127.0.0.1";
        passwd* pw = getpwuid(geteuid());
        user_ = pw ? pw->pw_name : "root";
        cf_.user = user_.c_str();
        cf_.admin_uid = "admin";
        cf_.admin_pwd = "secret";
        return &cf_;
    }
    ~ServerRoot() { release(); }
    ServerRoot(const ServerRoot&) = delete;
    ServerRoot& operator=(const ServerRoot&) = delete;

private:
    void release()
    {
        free(cf_.server_id);
        free(cf_.doc_root);
        cf_.server_id = nullptr;
        cf_.doc_root = nullptr;
    }
    TempDir dir_;
    std::string root_;
    server_config_s cf_{};
    std::string port_;
    std::string user_;
};

// One entry of a tree snapshot: "d 0755" or "f 0644" and, for files, the contents.
struct Entry {
    std::string kind;
    std::string content;
    bool operator==(const Entry& o) const { return kind == o.kind && content == o.content; }
};
using Snapshot = std::map<std::string, Entry>;

inline std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    if (from.empty())
        return s;
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The root as @ROOT@, the port as @PORT@, the user as @USER@; in backups.conf the times
// of the file records and tags as 0.
inline std::string neutral(const std::string& rel, std::string text, const std::string& root,
                           const std::string& port, const std::string& user)
{
    text = replaceAll(text, root, "@ROOT@");
    if (rel.size() >= 12 && rel.compare(rel.size() - 12, 12, "backups.conf") == 0) {
        static const std::regex record(R"(^([^:]+:.*:[0-9]+:)[0-9]+:)");
        static const std::regex tag(R"(^[0-9]+:(.*::))");
        std::istringstream in(text);
        std::string line, out;
        while (std::getline(in, line)) {
            if (line.find("::") != std::string::npos)
                line = std::regex_replace(line, tag, "0:$1");
            else
                line = std::regex_replace(line, record, "$010:");
            out += line + "\n";
        }
        text = out;
    }
    text = std::regex_replace(text, std::regex(":" + port + "\\b"), ":@PORT@");
    text = std::regex_replace(text, std::regex("(^|\n)Port " + port + "\n"), "$1Port @PORT@\n");
    text = std::regex_replace(text, std::regex("(^|\n)User " + user + "\n"), "$1User @USER@\n");
    return text;
}

inline void snapshotInto(Snapshot& out, const std::string& base, const std::string& rel, const std::string& port,
                         const std::string& user)
{
    std::string dirPath = rel.empty() ? base : base + "/" + rel;
    DIR* d = opendir(dirPath.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string r = rel.empty() ? name : rel + "/" + name;
        if (r == "bin")
            continue; // the stub programs and templates
        struct stat st;
        if (lstat((base + "/" + r).c_str(), &st) != 0)
            continue;
        char mode[16];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        if (S_ISDIR(st.st_mode)) {
            out[r] = {std::string("d ") + mode, ""};
            snapshotInto(out, base, r, port, user);
        } else {
            out[r] = {std::string("f ") + mode, neutral(r, readFile(base + "/" + r), base, port, user)};
        }
    }
    closedir(d);
}

inline Snapshot snapshot(const std::string& root, const std::string& port, const std::string& user)
{
    Snapshot s;
    snapshotInto(s, root, "", port, user);
    return s;
}

// A golden tree: DIR/modes.txt lists every entry ("PATH KIND MODE"), DIR/tree holds the
// files' contents.
inline Snapshot readGolden(const std::string& dir)
{
    Snapshot s;
    std::istringstream modes(readFile(dir + "/modes.txt"));
    std::string line;
    while (std::getline(modes, line)) {
        size_t sp = line.find(' ');
        if (sp == std::string::npos)
            continue;
        std::string rel = line.substr(0, sp);
        std::string kind = line.substr(sp + 1);
        s[rel] = {kind, kind[0] == 'f' ? readFile(dir + "/tree/" + rel) : ""};
    }
    return s;
}

inline void writeGolden(const std::string& dir, const Snapshot& s)
{
    std::string modes;
    for (const auto& [rel, e] : s) {
        modes += rel + " " + e.kind + "\n";
        std::string path = dir + "/tree/" + rel;
        if (e.kind[0] == 'd') {
            makePath(path);
        } else {
            makePath(path.substr(0, path.rfind('/')));
            writeFile(path, e.content);
        }
    }
    writeFile(dir + "/modes.txt", modes);
}

} // namespace insttest

#endif
