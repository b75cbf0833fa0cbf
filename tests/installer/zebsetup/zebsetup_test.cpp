// Install runs of zebsetup on a temporary server root, as the superuser and as an ordinary
// user: exit status, standard error, log, fragment, package file, directories, index calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <ftw.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "child_process.hpp"
#include "privileges.hpp"
#include "test_util.hpp"
#include "zebsetup_root.hpp"

using insttest::readFile;
using insttest::TempDir;
using insttest::writeFile;

namespace {

// The user zebsetup runs as. In the table, a test process without root skips the Superuser rows
// and runs the Ordinary rows as itself; with root, the Ordinary rows hand the whole tree to nobody
// and the child drops to that account.
enum class Mode { Superuser, Ordinary };

// The search goes on behind the inserted text, so a replacement that itself holds the searched
// text is not expanded again. The searched text must not be empty: it would be found at each
// position and the loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// A status of -1 means there was no exit status to report: the pipe could not be made or a signal
// ended the child. No row expects it, so such a run fails its test.
struct Result {
    int status = -1;
    std::string err;
};

// Runs zebsetup with the arguments (as nobody when an account is given); collects its
// standard error and exit status.
Result runZebsetup(const std::vector<std::string>& args, const insttest::Account* as)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        dup2(pipefd[1], 2);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        // A fixed umask keeps the modes of what zebsetup creates independent of the shell that
        // started the tests; the table compares them exactly.
        umask(022);
        // Privileges are dropped after the fork, so the test process keeps its own for the checks
        // that follow. Exit status 99 means the drop failed and 98 that the program could not be
        // started; no row expects either.
        if (as && !insttest::dropTo(*as))
            _exit(99);
        // The pointers refer to the strings in args, which stay alive until execv replaces the
        // process. The list starts with the program's own path and must end with a null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ZEBSETUP_PATH));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZEBSETUP_PATH, argv.data());
        _exit(98);
    }
    // The parent has to give up its copy of the write end, or the read loop below would never see
    // the end of the pipe.
    close(pipefd[1]);
    Result r;
    char buf[512];
    ssize_t n;
    // The pipe is drained before the child is waited for. The other way round, a child with more
    // output than the pipe holds would block in its write while the parent blocked in waitpid.
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        r.err.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A complete script that installs. Rows derive their variants by replacing pieces of this text, so
// a change here must be carried over to the edit() calls: a piece that is no longer found leaves
// the script as it is, and the row would run a plain installation.
const char* const BASE_SCRIPT =
    "# install script\n"
    "ServerRoot @ROOT@\n"
    "FullMachineName host.example.com\n"
    "TavishUserID nobody\n"
    "\n"
    "[Halvorn]\n"
    "ORB_DIR /opt/orb\n"
    "Components svrcore, zeb\n";

// The opening of the log on its own, for a test that expects other lines between it and the
// closing Info line.
const char* const START_LINE = "\n[Halvorn] Start Installing OHS ZEB Support...\n";
const char* const OK_ERR = "OHS ZEB Support installed successfully.\n";
const char* const OK_LOG =
    "\n[Halvorn] Start Installing OHS ZEB Support...\n[Halvorn] Info OHS ZEB Support installed successfully.\n";
// The inner expansion yields a colon and the old value only if the variable is set and not empty.
// An old value of /usr/local/lib gives /opt/orb/lib:/usr/local/lib; without one the result is just
// /opt/orb/lib.
const char* const FRAGMENT = "LD_LIBRARY_PATH=/opt/orb/lib${LD_LIBRARY_PATH:+:${LD_LIBRARY_PATH}}; export LD_LIBRARY_PATH\n";
using insttest::PKG_BEFORE;
// Differs from PKG_BEFORE in the eighth field alone, which goes from 0 to 1.
const char* const PKG_AFTER = "1:0:0:0:0:0:0:1:";

// One command line with its script and what it must leave behind. The exit status and the
// installed flag are separate because a run can succeed without installing: the row without the
// gateway among its components expects status 0 and the success log, yet an unchanged server root.
struct InstallRun {
    const char* title;
    std::string script;              // text of @BASE@/install.inf ("" = no file written)
    std::vector<std::string> args;   // @SCRIPT@, @BASE@ and @ROOT@ are filled in
    int status;
    std::string err;
    const char* log;      // text of the log, or null when there is none
    const char* logPath;  // where the log is, relative to @BASE@
    bool installed;       // fragment, package record, index calls (and, as superuser, the directories)
    // These two leave out https-admserv/ or setup/ when the root is built. They default to false
    // so that rows needing a complete root can omit them.
    bool noAdmserv = false;
    bool noSetup = false;
};

// Replaces each occurrence in BASE_SCRIPT; edit("svrcore, zeb", "ZEB") turns the last line into
// "Components ZEB". Placeholders stay in place and are filled in by the test, once the temporary
// folder is known.
std::string edit(const std::string& from, const std::string& to)
{
    return replaceAll(BASE_SCRIPT, from, to);
}

// Titles become part of the test names, and gtest demands distinct names within a suite, so no two
// rows may have titles that end up as the same name.
std::vector<InstallRun> runs()
{
    const std::vector<std::string> plain = {"-f", "@SCRIPT@"};
    // The rows show where logging starts: failures up to and including the server root checks
    // reach standard error only and have a null log, later ones appear in both places. Texts are
    // compared exactly, including the final dot that the log adds to some messages. Option parsing
    // stops at the first plain argument: "extra" after the options does no harm, while "x" before
    // -f hides the script.
    return {
        {"success", BASE_SCRIPT, plain, 0, OK_ERR, OK_LOG, "root/setup/install.log", true},
        {"log option, -r, the last -f counts", BASE_SCRIPT,
         {"-r", "-f", "@BASE@/none.inf", "-l", "@BASE@/custom.log", "-f", "@SCRIPT@", "extra"}, 0, OK_ERR,
         OK_LOG, "custom.log", true},
        {"gateway in capitals", edit("svrcore, zeb", "ZEB"), plain, 0, OK_ERR, OK_LOG, "root/setup/install.log", true},
        {"no -f", BASE_SCRIPT, {"-r"}, 1, "ERROR: No installation script specified.\n", nullptr, "root/setup/install.log", false},
        {"missing file", "", plain, 1, "ERROR: Installation script [@SCRIPT@] not found or invalid.\n", nullptr,
         "root/setup/install.log", false},
        {"no Halvorn section", edit("[Halvorn]", "[Other]"), plain, 1,
         "ERROR: Installation script [@SCRIPT@] not found or invalid.\n", nullptr, "root/setup/install.log", false},
        {"root without entries", "[Halvorn]\nORB_DIR /opt/orb\n", plain, 1,
         "ERROR: Server root not specified in installation script [@SCRIPT@].\n", nullptr, "root/setup/install.log", false},
        {"empty server root", edit("ServerRoot @ROOT@", "ServerRoot"), plain, 1,
         "ERROR: Server root not specified in installation script [@SCRIPT@].\n", nullptr, "root/setup/install.log", false},
        {"relative server root", edit("ServerRoot @ROOT@", "ServerRoot root"), plain, 1,
         "ERROR: Server root in installation script [@SCRIPT@] is not an absolute path.\n", nullptr,
         "root/setup/install.log", false},
        {"no machine name", edit("FullMachineName host.example.com\n", ""), plain, 1,
         "ERROR: Machine name not specified in installation script [@SCRIPT@].",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal Machine name not specified in installation script [@SCRIPT@].\n",
         "root/setup/install.log", false},
        {"machine name ..", edit("host.example.com", ".."), plain, 1,
         "ERROR: Machine name in installation script [@SCRIPT@] cannot name a directory.\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal Machine name in installation script [@SCRIPT@] cannot name a directory.\n",
         "root/setup/install.log", false},
        {"machine name with a slash", edit("host.example.com", "a/b"), plain, 1,
         "ERROR: Machine name in installation script [@SCRIPT@] cannot name a directory.\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal Machine name in installation script [@SCRIPT@] cannot name a directory.\n",
         "root/setup/install.log", false},
        {"no user", edit("TavishUserID nobody\n", ""), plain, 1,
         "ERROR: User ID not specified in installation script [@SCRIPT@]\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal User ID not specified in installation script [@SCRIPT@]\n",
         "root/setup/install.log", false},
        {"unknown user", edit("TavishUserID nobody", "TavishUserID nosuchzebuser"), plain, 1,
         "ERROR: The server can't find user nosuchzebuser, please create it.\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal The server can't find user nosuchzebuser, please create it..\n",
         "root/setup/install.log", false},
        {"no ORB_DIR", edit("ORB_DIR /opt/orb\n", ""), plain, 1,
         "ERROR: ORB directory not specified in installation script [@SCRIPT@]\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal ORB directory not specified in installation script [@SCRIPT@]\n",
         "root/setup/install.log", false},
        {"unsafe ORB_DIR", edit("/opt/orb", "/opt/orb;touch @BASE@/owned"), plain, 1,
         "ERROR: The ORB directory holds a character that a shell treats specially (';')\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal The ORB directory holds a character that a shell treats specially (';').\n",
         "root/setup/install.log", false},
        {"ORB_DIR with a command substitution", edit("/opt/orb", "/opt/$(id)"), plain, 1,
         "ERROR: The ORB directory holds a character that a shell treats specially ('$')\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal The ORB directory holds a character that a shell treats specially ('$').\n",
         "root/setup/install.log", false},
        {"ORB_DIR adding a path element", edit("/opt/orb", "/opt/orb:"), plain, 1,
         "ERROR: The ORB directory holds a character that a shell treats specially (':')\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal The ORB directory holds a character that a shell treats specially (':').\n",
         "root/setup/install.log", false},
        {"relative ORB_DIR", edit("/opt/orb", "opt/orb"), plain, 1,
         "ERROR: The ORB directory is not an absolute path (opt/orb)\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal The ORB directory is not an absolute path (opt/orb).\n",
         "root/setup/install.log", false},
        {"machine name with a blank", edit("host.example.com", "host name.example.com"), plain, 1,
         "ERROR: You used a shell-specific character in your server id (the character was  ).\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal You used a shell-specific character in your server id (the character was  )..\n",
         "root/setup/install.log", false},
        {"components without the gateway", edit("svrcore, zeb", "svrcore, jre"), plain, 0, OK_ERR, OK_LOG,
         "root/setup/install.log", false},
        {"missing https-admserv", BASE_SCRIPT, plain, 1,
         "ERROR: Cannot install into @ROOT@/https-admserv (No such file or directory)\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal Cannot install into @ROOT@/https-admserv (No such file or directory).\n",
         "root/setup/install.log", false, true},
        {"missing setup", BASE_SCRIPT, {"-f", "@SCRIPT@", "-l", "@BASE@/install.log"}, 1,
         "ERROR: Cannot install into @ROOT@/setup (No such file or directory)\n",
         "\n[Halvorn] Start Installing OHS ZEB Support...\n"
         "[Halvorn] Fatal Cannot install into @ROOT@/setup (No such file or directory).\n",
         "install.log", false, false, true},
        {"arguments after the options end them", BASE_SCRIPT, {"x", "-f", "@SCRIPT@"}, 1,
         "ERROR: No installation script specified.\n", nullptr, "root/setup/install.log", false},
    };
}

struct Param {
    InstallRun run;
    Mode mode;
};

// gtest finds this function through the namespace of Param, so it has to stay beside that type.
// Failure messages then show the row's title instead of the raw bytes of the object.
void PrintTo(const Param& p, std::ostream* os)
{
    *os << p.run.title << (p.mode == Mode::Superuser ? " (superuser)" : " (ordinary user)");
}

// Crosses the modes with the rows, so a row added to runs() is tested for both kinds of user
// without further work.
std::vector<Param> params()
{
    std::vector<Param> out;
    for (Mode m : {Mode::Superuser, Mode::Ordinary})
        for (const InstallRun& r : runs())
            out.push_back({r, m});
    return out;
}

// Returns 0 when the whole tree has changed hands. A failing lchown returns -1, which ends the
// walk and becomes the result. With FTW_PHYS and lchown, symbolic links are changed themselves and
// not followed out of the tree.
int chownTree(const std::string& path, const insttest::Account& a)
{
    std::vector<char> p(path.begin(), path.end());
    p.push_back('\0');
    // nftw takes a plain function pointer and passes no user data, so the callback cannot capture
    // and reads the account from here. Two calls must therefore not run at the same time.
    static insttest::Account target;
    target = a;
    return nftw(p.data(),
                [](const char* f, const struct stat*, int, struct FTW*) {
                    return lchown(f, target.uid, target.gid);
                },
                16, FTW_PHYS);
}

// Permission bits without the file type, and the owning user. The group is not kept; a test that
// needs it calls stat itself.
struct Owner {
    mode_t mode;
    uid_t uid;
};

// Every entry below root, one a line: path, type and mode, owner, size, and for what is
// not a folder its modification time. The install log is left out: it is written on every
// run (which changes its folder's time).
std::string listing(const std::string& root)
{
    // Static for the same reason as in chownTree: the callback cannot capture. The pointer refers
    // to a local string and is valid only while this call runs.
    static std::string* out;
    static size_t skip;
    std::string text;
    out = &text;
    // Cutting off the root's own path leaves names such as /setup/installed.pkg, and an empty name
    // for the root itself.
    skip = root.size();
    nftw(root.c_str(),
         [](const char* f, const struct stat* st, int, struct FTW*) {
             std::string rel = std::string(f).substr(skip);
             if (rel == "/setup/install.log")
                 return 0;
             char line[512];
             // Folders get a time of 0.000000000, because creating the log in setup/ would
             // otherwise make two listings differ. For files the nanoseconds count too, so a file
             // rewritten with the same content and size still shows as a change.
             snprintf(line, sizeof line, " %o %u:%u %lld %lld.%09ld\n", static_cast<unsigned>(st->st_mode),
                      static_cast<unsigned>(st->st_uid), static_cast<unsigned>(st->st_gid),
                      static_cast<long long>(st->st_size),
                      S_ISDIR(st->st_mode) ? 0LL : static_cast<long long>(st->st_mtim.tv_sec),
                      S_ISDIR(st->st_mode) ? 0L : st->st_mtim.tv_nsec);
             *out += rel + line;
             return 0;
         },
         16, FTW_PHYS);
    return text;
}

// Uses lstat, so a symbolic link reports its own owner and not its target's. A missing path gives
// mode 0 and user -1, which match none of the expected values, so the comparison fails without a
// separate check.
Owner ownerOf(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return {0, static_cast<uid_t>(-1)};
    return {st.st_mode & 07777, st.st_uid};
}

class ZebsetupRuns : public ::testing::TestWithParam<Param> {};

// Builds a root, runs zebsetup on it once, then compares everything it could have touched. The
// script is written and ownership settled before the first listing, since that records owners and
// times and would otherwise report the test's own preparation as a change.
TEST_P(ZebsetupRuns, Table)
{
    const InstallRun& run = GetParam().run;
    const Mode mode = GetParam().mode;
    insttest::Account nobody;
    if (!insttest::ordinaryAccount(nobody))
        GTEST_SKIP() << "the account nobody is missing";
    // Run by an ordinary user, the ordinary rows run as that user.
    bool superuser = geteuid() == 0;
    if (!superuser && mode == Mode::Superuser)
        GTEST_SKIP() << "the superuser rows need the superuser";

    TempDir base;
    std::string root = base / "root";
    insttest::buildZebsetupRoot(root, !run.noAdmserv, !run.noSetup);
    std::string scriptPath = base / "install.inf";
    // Applied to the script, the arguments and the expected texts alike, so a message that quotes
    // a path is compared with the real temporary path.
    auto fill = [&](const std::string& s) {
        return replaceAll(replaceAll(replaceAll(s, "@SCRIPT@", scriptPath), "@ROOT@", root), "@BASE@", base.path());
    };
    // An empty script means that install.inf is not created, which is how the "missing file" row
    // works.
    if (!run.script.empty())
        writeFile(scriptPath, fill(run.script));
    const insttest::Account* as = nullptr;
    uid_t rootOwner = geteuid();
    if (mode == Mode::Ordinary && superuser) {
        // The whole temporary folder goes to nobody, not just the server root, since the log may
        // be written beside the root and the ordinary user needs write access there.
        ASSERT_EQ(chownTree(base.path(), nobody), 0);
        as = &nobody;
        rootOwner = nobody.uid;
    }

    std::vector<std::string> args;
    for (const auto& a : run.args)
        args.push_back(fill(a));
    std::string before = listing(root);
    Result r = runZebsetup(args, as);
    // Keyed on the installed flag and not on the exit status, so it also covers the run that
    // succeeds with nothing to install.
    if (!run.installed) {
        EXPECT_EQ(listing(root), before) << "the server root changed";
    }

    EXPECT_EQ(r.status, run.status);
    EXPECT_EQ(r.err, fill(run.err));
    std::string logPath = base / run.logPath;
    if (run.log)
        EXPECT_EQ(readFile(logPath), fill(run.log));
    else
        EXPECT_FALSE(insttest::exists(logPath));
    // The row with the command in ORB_DIR would create this file if any shell ran the value. The
    // check costs nothing in the other rows, where the file has no reason to exist.
    EXPECT_FALSE(insttest::exists(base / "owned"));

    std::string fragment = root + "/https-admserv/start-zeb";
    std::string calls = root + "/bin/https/perl/calls";
    std::string hostDir = root + "/zeb/NameService/host.example.com";
    if (run.installed) {
        EXPECT_EQ(readFile(fragment), FRAGMENT);
        EXPECT_EQ(readFile(root + "/setup/installed.pkg"), PKG_AFTER);
        std::string script = root + "/bin/https/bin/createIndex";
        // The stub ends each argument with a bar and each call with a newline. Two lines in this
        // order mean createIndex was called first with -a and then with -s, each time with the
        // server root, and not a third time.
        EXPECT_EQ(readFile(calls), script + "|-a|" + root + "|\n" + script + "|-s|" + root + "|\n");
    } else {
        EXPECT_FALSE(insttest::exists(fragment));
        // Without setup/ there is no package record, and the missing file is expected to read as
        // empty text.
        EXPECT_EQ(readFile(root + "/setup/installed.pkg"), run.noSetup ? "" : PKG_BEFORE);
        EXPECT_FALSE(insttest::exists(calls));
    }

    // zeb/ stays as installed; zeb/NameService goes to the server user, never open to all.
    bool dirsChanged = run.installed && mode == Mode::Superuser;
    Owner zeb = ownerOf(root + "/zeb");
    Owner ns = ownerOf(root + "/zeb/NameService");
    EXPECT_EQ(zeb.mode, 0755u);
    EXPECT_EQ(ns.mode, 0755u);
    EXPECT_EQ(zeb.uid, rootOwner);
    EXPECT_EQ(ns.uid, dirsChanged ? nobody.uid : rootOwner);
    if (dirsChanged) {
        Owner host = ownerOf(hostDir);
        // The mask removes the directory bit, leaving 0755 to compare with the permission bits
        // from ownerOf. That the path is a directory is checked separately below.
        EXPECT_EQ(host.mode, 040755u & 07777);
        EXPECT_EQ(host.uid, nobody.uid);
        struct stat st;
        ASSERT_EQ(stat(hostDir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_gid, nobody.gid);
    } else {
        EXPECT_FALSE(insttest::exists(hostDir));
    }
}

// The suffix keeps the two runs of a row apart, as both share one title.
std::string slug(const Param& p)
{
    return insttest::camelTitle(p.run.title) + (p.mode == Mode::Superuser ? "_Superuser" : "_OrdinaryUser");
}

INSTANTIATE_TEST_SUITE_P(Installer, ZebsetupRuns, ::testing::ValuesIn(params()),
                         [](const ::testing::TestParamInfo<Param>& info) { return slug(info.param); });

// A symbolic link planted where the per-host directory goes is neither followed nor given
// away; the installation still succeeds (the directory results are ignored).
TEST(InstallerZebsetup, PlantedLinkIsNotFollowed)
{
    insttest::Account nobody;
    if (geteuid() != 0 || !insttest::ordinaryAccount(nobody))
        GTEST_SKIP() << "needs the superuser and the account nobody";
    TempDir base;
    std::string root = base / "root";
    insttest::buildZebsetupRoot(root, true);
    // Mode 0700 and root as owner both differ from the 0755 and nobody that the host directory
    // normally gets, so either change made through the link would show.
    ASSERT_EQ(mkdir((base / "victim").c_str(), 0700), 0);
    ASSERT_EQ(symlink((base / "victim").c_str(), (root + "/zeb/NameService/host.example.com").c_str()), 0);
    writeFile(base / "install.inf", replaceAll(BASE_SCRIPT, "@ROOT@", root));
    Result r = runZebsetup({"-f", base / "install.inf"}, nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, OK_ERR);
    Owner victim = ownerOf(base / "victim");
    EXPECT_EQ(victim.uid, 0u);
    EXPECT_EQ(victim.mode, 0700u);
    // Asks about the link itself, so handing over the link instead of its target would be noticed
    // as well.
    Owner link = ownerOf(root + "/zeb/NameService/host.example.com");
    EXPECT_EQ(link.uid, 0u);
}

// As superuser, a naming directory that cannot be prepared is a Warning line in the install
// log naming the path, the call and its error; the installation still succeeds.
TEST(InstallerZebsetup, NamingDirectoryThatCannotBePreparedIsAWarning)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser prepares the naming directories";
    // The damage is done to a finished root just before the run. The path and failure text then
    // form the expected Warning line.
    struct Row {
        const char* title;
        std::function<void(const std::string& root)> damage;
        const char* path; // below the root
        const char* failure;
    } rows[] = {
        {"no zeb/", [](const std::string& r) { insttest::commandOutput("rm -r '" + r + "/zeb'"); }, "/zeb",
         "open failed (No such file or directory)"},
        {"no zeb/NameService", [](const std::string& r) { rmdir((r + "/zeb/NameService").c_str()); },
         "/zeb/NameService", "open failed (No such file or directory)"},
        {"a file where the host's directory goes",
         [](const std::string& r) { writeFile(r + "/zeb/NameService/host.example.com", ""); },
         "/zeb/NameService/host.example.com", "open failed (Not a directory)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // A new root for each row, so that one row's damage does not carry over to the next.
        TempDir base;
        std::string root = base / "root";
        insttest::buildZebsetupRoot(root, true);
        row.damage(root);
        writeFile(base / "install.inf", replaceAll(BASE_SCRIPT, "@ROOT@", root));
        Result r = runZebsetup({"-f", base / "install.inf"}, nullptr);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, OK_ERR);
        // The whole log is compared, so exactly one warning is allowed. With zeb/ gone the
        // directories below it cannot be prepared either, but only the topmost one is reported.
        EXPECT_EQ(readFile(root + "/setup/install.log"),
                  std::string(START_LINE) + "[Halvorn] Warning Could not prepare the naming directory " + root +
                      row.path + ": " + row.failure + "\n[Halvorn] Info OHS ZEB Support installed successfully.\n");
        EXPECT_EQ(readFile(root + "/setup/installed.pkg"), PKG_AFTER);
    }
}

// start-zeb and installed.pkg are replaced whole with the mode and owner they had; no work
// file is left beside them.
TEST(InstallerZebsetup, RewrittenFilesKeepModeAndOwner)
{
    insttest::Account nobody{};
    // True only if the account was also found, since its ids are used below. Otherwise the test
    // still runs and checks the mode, with the current user as owner.
    bool superuser = geteuid() == 0 && insttest::ordinaryAccount(nobody);
    TempDir base;
    std::string root = base / "root";
    insttest::buildZebsetupRoot(root, true);
    std::string fragment = root + "/https-admserv/start-zeb";
    std::string pkg = root + "/setup/installed.pkg";
    writeFile(fragment, "old fragment\n");
    // As root the files are given to nobody, an owner that a file newly created by this run would
    // not have. A replacement that failed to carry over the old owner would therefore show.
    for (const std::string& f : {fragment, pkg}) {
        ASSERT_EQ(chmod(f.c_str(), 0640), 0);
        if (superuser) {
            ASSERT_EQ(chown(f.c_str(), nobody.uid, nobody.gid), 0);
        }
    }
    writeFile(base / "install.inf", replaceAll(BASE_SCRIPT, "@ROOT@", root));
    Result r = runZebsetup({"-f", base / "install.inf"}, nullptr);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(fragment), FRAGMENT);
    EXPECT_EQ(readFile(pkg), PKG_AFTER);
    for (const std::string& f : {fragment, pkg}) {
        Owner o = ownerOf(f);
        EXPECT_EQ(o.mode, 0640u) << f;
        EXPECT_EQ(o.uid, superuser ? nobody.uid : geteuid()) << f;
    }
    // Lists both folders including hidden names and keeps those that begin with a dot; empty
    // output means no such work file remained.
    EXPECT_EQ(insttest::commandOutput("ls -A '" + root + "/https-admserv' '" + root + "/setup' | grep '^\\.'"), "");
}

// The fragment, sourced by a shell, puts the ORB's library directory first and adds no
// empty element when the library path was unset or empty.
TEST(InstallerZebsetup, FragmentSourcedByAShell)
{
    TempDir base;
    std::string root = base / "root";
    insttest::buildZebsetupRoot(root, true);
    writeFile(base / "install.inf", replaceAll(BASE_SCRIPT, "@ROOT@", root));
    Result r = runZebsetup({"-f", base / "install.inf"}, nullptr);
    ASSERT_EQ(r.status, 0) << r.err;

    // A null entry leaves the variable unset, while an empty string sets it to nothing. The shell
    // can tell these apart, so both are tried and must give the same result.
    struct { const char* env; const char* expected; } rows[] = {
        {nullptr, "/opt/orb/lib"},
        {"", "/opt/orb/lib"},
        {"/usr/local/lib", "/opt/orb/lib:/usr/local/lib"},
    };
    for (const auto& row : rows) {
        std::string out = base / "out";
        pid_t pid = fork();
        // The variable is changed in the child, so neither the test process nor the next row sees
        // it.
        if (pid == 0) {
            if (row.env)
                setenv("LD_LIBRARY_PATH", row.env, 1);
            else
                unsetenv("LD_LIBRARY_PATH");
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            // printf adds no newline, so the file holds exactly the value. The && keeps it from
            // being printed when sourcing the fragment fails.
            std::string prog = ". '" + root + "/https-admserv/start-zeb' && printf '%s' \"$LD_LIBRARY_PATH\"";
            execl("/bin/sh", "sh", "-c", prog.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(readFile(out), row.expected) << (row.env ? row.env : "(unset)");
    }
}

// The package record cannot be written although the checks before the first change passed
// (its folder is full): the message names the file. The superuser runs zebsetup in a
// mount namespace of its own with a full tmpfs over setup/.
TEST(InstallerZebsetup, RegistrationFailureNamesTheFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the superuser for a private mount namespace";
    TempDir base;
    std::string root = base / "root";
    insttest::buildZebsetupRoot(root, true);
    std::string script = base / "install.inf";
    writeFile(script, replaceAll(BASE_SCRIPT, "@ROOT@", root));
    std::string err = base / "err";
    std::string log = base / "install.log";
    std::string setup = root + "/setup";
    pid_t pid = fork();
    if (pid == 0) {
        // The mounts are made private first; where the system shares them, the tmpfs would
        // otherwise also appear outside this namespace. It disappears with the child, so nothing
        // needs unmounting. Exit status 77 reports that the system does not permit this, and the
        // parent then skips the test.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("zebtest", setup.c_str(), "tmpfs", 0, "size=4k") != 0)
            _exit(77);
        int fill = open((setup + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        char block[4096] = {};
        // Writes 4 KiB blocks until one fails, which leaves the 4 KiB file system without room for
        // the new package record.
        while (fill >= 0 && write(fill, block, sizeof block) > 0) {
        }
        // Standard error and the log go to the temporary folder outside setup/, as the full file
        // system could not take them.
        int efd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fill < 0 || efd < 0 || dup2(efd, 2) != 2)
            _exit(97);
        execl(ZEBSETUP_PATH, ZEBSETUP_PATH, "-f", script.c_str(), "-l", log.c_str(), static_cast<char*>(nullptr));
        _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The path is the one under the server root, and the reason is the system's text for a full
    // device, so the message tells which file failed and why.
    EXPECT_EQ(readFile(err), "ERROR: Cannot register package " + setup + "/installed.pkg (No space left on device)\n");
}

} // namespace
