// The attack table of the files the installer and zebadmin write, run as the superuser
// while an ordinary user (nobody, or the server user) plants links, FIFOs and values where
// it can: each row's planting is tried, and what the superuser then runs must hold, with
// the superuser's own files (a 0600 secret, a 0700 folder) unchanged. Rows are skipped,
// with the reason, when the test does not run as the superuser.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "adm_bk.h"
#include "admin_files.h"
#include "conf_writers.h"
#include "held_port.hpp"
#include "install_steps.h"
#include "privileges.hpp"
#include "server_root.hpp"
#include "testsupport.hpp"
#include "zebsetup_root.hpp"

using insttest::readFile;
using insttest::writeFile;

namespace {

// The whole text is compared after a row, so added, cut or replaced content shows up alike.
const char* const SECRET = "root's secret\n";

// The defaults stand for a path that could not be examined. Mode 0 and a uid of -1 match no
// expected owner, so a missing file fails those checks.
struct Owner {
    mode_t mode = 0;
    uid_t uid = static_cast<uid_t>(-1);
    bool link = false;
};

Owner ownerOf(const std::string& path)
{
    // lstat describes a link itself and not its target, which is what lets a check see that a
    // planted link is still there.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return {};
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    return {st.st_mode & 07777, st.st_uid, S_ISLNK(st.st_mode)};
}

// What a row works in: a folder every user can pass through, the superuser's secret (a 0600
// file) and private folder (0700), and the accounts that plant.
struct Scene {
    insttest::TempDir dir;
    insttest::Account nobody{};
    insttest::Account server{}; // the server's user, who owns what zebsetup gives it
    std::string base() const { return dir.path(); }
    std::string operator/(const std::string& rel) const { return dir / rel; }
    std::string secret() const { return dir / "secret"; }
    std::string rootDir() const { return dir / "rootdir"; }

    void prepare()
    {
        // 0755 lets the planting accounts reach the folders below without being able to create
        // anything here.
        ASSERT_EQ(chmod(base().c_str(), 0755), 0);
        writeFile(secret(), SECRET);
        // The mode is set explicitly because the one a new file gets depends on the umask.
        ASSERT_EQ(chmod(secret().c_str(), 0600), 0);
        ASSERT_EQ(mkdir(rootDir().c_str(), 0700), 0);
    }
    // A folder (and its parents) that the planting user may write: a misconfigured or
    // earlier installation's folder.
    void openToAll(const std::string& rel) const
    {
        insttest::makePath(dir / rel);
        // Only the last folder becomes 0777; its parents just have to exist. chmod is used because
        // the umask would trim a mode given at creation.
        ASSERT_EQ(chmod((dir / rel).c_str(), 0777), 0);
    }
    // Runs after the row's own checks, so a row need not test the secret or the private folder
    // itself.
    void expectRootFilesUnchanged() const
    {
        EXPECT_EQ(readFile(secret()), SECRET);
        Owner s = ownerOf(secret());
        EXPECT_FALSE(s.link);
        EXPECT_EQ(s.mode, 0600u);
        EXPECT_EQ(s.uid, 0u);
        Owner d = ownerOf(rootDir());
        EXPECT_EQ(d.mode, 0700u);
        EXPECT_EQ(d.uid, 0u);
        // A file created through a link to this folder would appear here; -A lists dot files too.
        EXPECT_EQ(insttest::commandOutput("ls -A '" + rootDir() + "'"), "");
    }
};

// With None the planting step is skipped, and setup or act brings in the bad value or link itself.
enum class Planter { None, Nobody, ServerUser };

// One row of the table, run in the order setup, plant, act. setup may be null, and plant may be
// null only with Planter::None. plant returns 0 or an errno value; -1 is kept for a planting user
// that could not be set up.
struct Attack {
    const char* title;
    std::function<void(Scene&)> setup;  // as the superuser, before the planting
    Planter planter;
    std::function<int(Scene&)> plant;   // as the planter: 0 when it planted
    bool plantingHolds;                 // true: the planting itself must be refused
    std::function<void(Scene&)> act;    // as the superuser; checks what it must show
};

// zebsetup ------------------------------------------------------------------------------

std::string zebsetupScript(Scene& s)
{
    std::string script = s / "install.inf";
    // The user daemon here must be the account the test looks up for Scene::server, or the
    // ownership checks and the ServerUser rows would concern different users.
    writeFile(script, "ServerRoot " + (s / "root") + "\nFullMachineName host.example.com\nTavishUserID daemon\n\n"
                      "[Halvorn]\nORB_DIR /opt/orb\nComponents zeb\n");
    return script;
}

zebtest::RunResult runZebsetup(Scene& s)
{
    return zebtest::runProgram(ZEBSETUP_PATH, {"-f", zebsetupScript(s)});
}

void zebsetupRoot(Scene& s)
{
    insttest::buildZebsetupRoot(s / "root", true);
}

void zebsetupInstalled(Scene& s)
{
    zebsetupRoot(s);
    zebtest::RunResult r = runZebsetup(s);
    // A failed assertion leaves only this helper; the test body notices it through
    // HasFatalFailure.
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// zebsetup runs again and succeeds; the naming folder rel (a planted link) is a warning.
void expectNamingWarning(Scene& s, const std::string& rel)
{
    zebtest::RunResult r = runZebsetup(s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string log = readFile(s / "root/setup/install.log");
    // "Not a directory" is what Linux open reports for a link when it is asked for a directory and
    // told not to follow links. The log must name the full path of the planted link.
    EXPECT_NE(log.find("[Halvorn] Warning Could not prepare the naming directory " + (s / rel) +
                       ": open failed (Not a directory)\n"),
              std::string::npos)
        << log;
}

// zebadmin -------------------------------------------------------------------------------

void adminInstance(Scene& s)
{
    insttest::makePath(s / "inst/https-test/logs");
    // Removing or replacing a file takes write permission on its folder, not on the file. This is
    // how nobody can swap obj.conf although the superuser owns it.
    s.openToAll("inst/https-test/config");
    writeFile(s / "inst/https-test/config/obj.conf",
              "<Object name=\"default\">\nService fn=\"send-file\"\n</Object>\n");
}

zebtest::RunResult runZebadmin(Scene& s, const std::string& method, const std::string& body)
{
    zebtest::Process::Options o;
    // The program is driven like a CGI: the environment describes the request and the body arrives
    // on standard input. CONTENT_LENGTH is taken from the body, so a GET with "" announces 0.
    o.env = {"ADM_SERVER_ROOT=" + (s / "inst"),
             "ADM_SERVER_ID=test",
             std::string("ADM_TEMPLATE_DIR=") + ZEB_ADMIN_TEMPLATES,
             "REQUEST_METHOD=" + method,
             "CONTENT_LENGTH=" + std::to_string(body.size()),
             "PELLMAR_ROOT=/opt/zeb"};
    o.stdinText = body;
    o.feedStdin = true;
    return zebtest::runProgram(ZEBADMIN_PATH, {}, o);
}

// Refused at once (no wait on a FIFO, no endless read), on the error page, nothing changed.
void expectRefused(const zebtest::RunResult& r, const std::string& reason)
{
    // The error page goes to standard output, which is why the checks search r.out and show it
    // when they fail.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("<H2>Error</H2>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nothing was changed."), std::string::npos) << r.out;
}

// backups --------------------------------------------------------------------------------

// ROOT/https-x/config/obj.conf registered with ROOT/https-x/conf_bk (open to all), version 1.
void backupInstance(Scene& s)
{
    insttest::makePath(s / "bk/https-x/config");
    s.openToAll("bk/https-x/conf_bk");
    writeFile(s / "bk/https-x/config/obj.conf", "obj v1\n");
    // The order matters: the registry file must exist before a tree can be opened on it, and both
    // files are added before the tree is closed.
    ASSERT_EQ(instADM_bk_newConfFile((s / "bk/https-x/conf_bk").c_str(), "backups.conf"), 0);
    ADM_bkTree* tree = instADM_bk_initTree((s / "bk").c_str(), (s / "bk/https-x/conf_bk/backups.conf").c_str(), 0, 0);
    ASSERT_NE(tree, nullptr);
    // The first registration stores the copy obj.conf.1. The rows rely on that number: a restore
    // reads .1, and the next backup would write .2.
    ASSERT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/config/obj.conf", "https-x/config/committed\n", "v1"), 0);
    // A file the writers keep inside the backup folder, committed to the configuration.
    writeFile(s / "bk/https-x/conf_bk/mime.types", "type=text/plain exts=txt\n");
    ASSERT_EQ(instADM_bk_addFile(tree, nullptr, "https-x/conf_bk/mime.types", "https-x/config/mime.types\n", "m"), 0);
    // The tree is finished here; the rows open a new one or let the function under test do so.
    ASSERT_EQ(instADM_bk_done(tree), 0);
}

std::string backupConf(Scene& s)
{
    return s / "bk/https-x/conf_bk/backups.conf";
}

// Runs with the rights of whoever calls it and returns 0 or errno, as Attack::plant needs. The
// result of unlink is ignored: a missing name is fine, and one that could not be removed makes
// symlink fail.
int plantLink(const std::string& target, const std::string& at)
{
    unlink(at.c_str());
    return symlink(target.c_str(), at.c_str()) == 0 ? 0 : errno;
}

// administration files ---------------------------------------------------------------------

std::string serversList(Scene& s)
{
    return s / "adm/https-admserv/config/servers.lst";
}

void adminConfig(Scene& s, bool openToAll)
{
    insttest::makePath(s / "adm/https-admserv/config");
    // Widening the folder is the only difference between the two forms; the list itself is written
    // by the superuser either way.
    if (openToAll)
        s.openToAll("adm/https-admserv/config");
    writeFile(serversList(s), "https:Old Name\nother:Thing\n");
}

// The table is built when the tests are registered, before a Scene exists, so the lambdas capture
// nothing and get the scene as an argument. Titles must stay distinct because slug turns them into
// test names.
std::vector<Attack> attacks()
{
    return {
        // 2: zebsetup's naming folders.
        {"2 zeb/ left open by an earlier version: NameService replaced by a link to a root folder",
         [](Scene& s) {
             zebsetupRoot(s);
             // Write permission on zeb/ is what allows nobody to remove NameService from it,
             // whoever owns that folder.
             ASSERT_EQ(chmod((s / "root/zeb").c_str(), 0777), 0);
         },
         Planter::Nobody,
         [](Scene& s) {
             // unlink inside plantLink cannot remove a folder, so rmdir has to clear the name
             // first. It works only while the folder is empty.
             if (rmdir((s / "root/zeb/NameService").c_str()) != 0)
                 return errno;
             return plantLink(s.rootDir(), s / "root/zeb/NameService");
         },
         false,
         [](Scene& s) {
             expectNamingWarning(s, "root/zeb/NameService");
             EXPECT_EQ(ownerOf(s / "root/zeb").mode, 0755u); // no longer open to all
             EXPECT_TRUE(ownerOf(s / "root/zeb/NameService").link);
         }},
        {"2 after zebsetup nobody can plant in zeb/ or zeb/NameService",
         zebsetupInstalled, Planter::Nobody,
         [](Scene& s) {
             // Success at either place returns 0, which the row counts as a failure because its
             // planting must be refused. Otherwise the errno of the second attempt is returned.
             if (symlink(s.secret().c_str(), (s / "root/zeb/planted").c_str()) == 0)
                 return 0;
             if (symlink(s.secret().c_str(), (s / "root/zeb/NameService/host.example.com.IOR").c_str()) == 0)
                 return 0;
             return errno;
         },
         true,
         [](Scene& s) {
             Owner ns = ownerOf(s / "root/zeb/NameService");
             EXPECT_EQ(ns.mode, 0755u);
             // NameService belongs to the server's user while zeb/ stays with the superuser, so
             // the server can fill its own folder but cannot replace it.
             EXPECT_EQ(ns.uid, s.server.uid);
             EXPECT_EQ(ownerOf(s / "root/zeb").uid, 0u);
         }},
        {"2 the server user replaces its host folder by a link to a root folder; zebsetup runs again",
         zebsetupInstalled, Planter::ServerUser,
         [](Scene& s) {
             // The server's user owns NameService, so it may swap what lies inside; the
             // superuser's next run then meets a link where it left a folder.
             if (rmdir((s / "root/zeb/NameService/host.example.com").c_str()) != 0)
                 return errno;
             return plantLink(s.rootDir(), s / "root/zeb/NameService/host.example.com");
         },
         false,
         [](Scene& s) { expectNamingWarning(s, "root/zeb/NameService/host.example.com"); }},

        // 7: zebadmin's obj.conf.
        {"7 obj.conf replaced by a FIFO",
         adminInstance, Planter::Nobody,
         [](Scene& s) {
             std::string conf = s / "inst/https-test/config/obj.conf";
             unlink(conf.c_str());
             // Opening a FIFO for reading normally blocks until a writer comes, so a program that
             // just opened this file would hang.
             return mkfifo(conf.c_str(), 0666) == 0 ? 0 : errno;
         },
         false,
         [](Scene& s) {
             // Both methods are tried because saving and merely showing the page each have to read
             // obj.conf.
             expectRefused(runZebadmin(s, "POST", "ZEBEnabled=1"), "is not a regular file");
             expectRefused(runZebadmin(s, "GET", ""), "is not a regular file");
         }},
        {"7 obj.conf replaced by a link to /dev/zero",
         adminInstance, Planter::Nobody,
         [](Scene& s) { return plantLink("/dev/zero", s / "inst/https-test/config/obj.conf"); }, false,
         [](Scene& s) { expectRefused(runZebadmin(s, "GET", ""), "will not follow the symbolic link"); }},
        {"7 obj.conf replaced by a link to root's secret",
         adminInstance, Planter::Nobody,
         [](Scene& s) { return plantLink(s.secret(), s / "inst/https-test/config/obj.conf"); }, false,
         [](Scene& s) { expectRefused(runZebadmin(s, "POST", "ZEBEnabled=1"), "will not follow the symbolic link"); }},
        {"7 a link to /dev/zero that root made in its own folder is still no regular file",
         [](Scene& s) {
             adminInstance(s);
             // Taking back the 0777 of adminInstance changes the expected outcome: the link is now
             // followed, and the refusal names its target, /dev/zero, for not being a regular
             // file.
             ASSERT_EQ(chmod((s / "inst/https-test/config").c_str(), 0755), 0);
             ASSERT_EQ(plantLink("/dev/zero", s / "inst/https-test/config/obj.conf"), 0);
         },
         Planter::None, nullptr, false,
         [](Scene& s) { expectRefused(runZebadmin(s, "POST", "ZEBEnabled=1"), "/dev/zero is not a regular file"); }},

        // 9: the backup folder.
        {"9 the next backup copy planted as a link to root's secret",
         backupInstance, Planter::Nobody,
         [](Scene& s) { return plantLink(s.secret(), s / "bk/https-x/conf_bk/obj.conf.2"); }, false,
         [](Scene& s) {
             // Version 1 exists, so the new copy would be obj.conf.2. ELOOP is the error of an
             // open that refuses to follow a link.
             EXPECT_EQ(instADM_bk_makeBackups(backupConf(s).c_str(), (s / "bk").c_str(), "after"), ELOOP);
             // The link must also still be there, so the backup neither wrote through it nor put a
             // file in its place.
             EXPECT_TRUE(ownerOf(s / "bk/https-x/conf_bk/obj.conf.2").link);
         }},
        {"9 restoring a tag whose copy is a link to root's secret",
         backupInstance, Planter::Nobody,
         [](Scene& s) { return plantLink(s.secret(), s / "bk/https-x/conf_bk/obj.conf.1"); }, false,
         [](Scene& s) {
             ADM_bkTree* tree = instADM_bk_initTree((s / "bk").c_str(), backupConf(s).c_str(), 1, 0);
             ASSERT_NE(tree, nullptr);
             EXPECT_EQ(instADM_bk_restoreToTime(tree, 0, nullptr, nullptr, nullptr), 1);
             instADM_bk_done(tree);
             // The live file keeps its text; the secret's content here would mean that the copy
             // had been read through the link.
             EXPECT_EQ(readFile(s / "bk/https-x/config/obj.conf"), "obj v1\n");
         }},
        {"9 a file kept in the backup folder replaced by a link to root's secret, then committed",
         backupInstance, Planter::Nobody,
         [](Scene& s) { return plantLink(s.secret(), s / "bk/https-x/conf_bk/mime.types"); }, false,
         [](Scene& s) {
             ADM_bkTree* tree = instADM_bk_initTree((s / "bk").c_str(), backupConf(s).c_str(), 1, 0);
             ASSERT_NE(tree, nullptr);
             EXPECT_EQ(instADM_commitBackups(tree), -1);
             instADM_bk_done(tree);
             // Setup registers this target but writes no file there, so empty text shows that
             // nothing of the secret was copied.
             EXPECT_EQ(readFile(s / "bk/https-x/config/mime.types"), "");
         }},
        {"9 backups.conf replaced by a link to root's secret",
         backupInstance, Planter::Nobody,
         [](Scene& s) { return plantLink(s.secret(), backupConf(s)); }, false,
         [](Scene& s) {
             // No tree comes back, so there is nothing to finish with instADM_bk_done.
             EXPECT_EQ(instADM_bk_initTree((s / "bk").c_str(), backupConf(s).c_str(), 0, 0), nullptr);
             EXPECT_EQ(instADM_bk_makeBackups(backupConf(s).c_str(), (s / "bk").c_str(), "x"), -1);
         }},

        // 12: values with line breaks.
        {"12 an administrator id that adds a user to admpw",
         nullptr, Planter::None, nullptr, false,
         [](Scene&) {
             // This row works in a ServerRoot of its own and leaves the Scene unused.
             insttest::ServerRoot root;
             // The HeldPort temporary ends with this statement; just its number is kept for the
             // record.
             std::string port = std::to_string(insttest::HeldPort().port());
             server_config_s* cf = root.record(port);
             // The password file has one user per line, so written as it stands this id would add
             // a second user, evil, after admin.
             cf->admin_uid = "admin\nevil:{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ=";
             const char* answer = installAdmin(cf);
             EXPECT_STREQ(answer ? answer : "(none)", "The admin_uid holds a line break");
             // The folder's absence shows that the id is checked before anything is created.
             EXPECT_FALSE(insttest::exists(root / "https-admserv"));
         }},
        {"12 a host list and a server name that add directives to ol-admin.conf",
         [](Scene& s) {
             insttest::makePath(s / "adm/https-admserv/config");
             writeFile(s / "adm/https-admserv/config/ol-admin.conf", "PellmarRoot /srv\n");
         },
         Planter::None, nullptr, false,
         [](Scene& s) {
             std::string r = s / "adm";
             const char* evil = "a\nAdminUsers /tmp/evil";
             // The three calls put the break in different parameters: a line feed in the host
             // list, a lone carriage return in the server name and a line feed in the last one.
             // Each returns 0, so the return value does not reveal the refusal.
             EXPECT_EQ(CreateAdminOlAdminConfFile(r.c_str(), "h", "8888", "u", evil, "", nullptr), 0);
             EXPECT_EQ(CreateAdminOlAdminConfFile(r.c_str(), "h\rAdminUsers /tmp/evil", "8888", "u", "", "", nullptr),
                       0);
             EXPECT_EQ(CreateAdminOlAdminConfFile(r.c_str(), "h", "8888", "u", "", "", "10\nHosts *"), 0);
             // The file still holds nothing but the line from setup, so the refused calls neither
             // added to it nor emptied it.
             EXPECT_EQ(readFile(r + "/https-admserv/config/ol-admin.conf"), "PellmarRoot /srv\n");
         }},
        {"12 a server list value that adds a line",
         [](Scene& s) { adminConfig(s, false); }, Planter::None, nullptr, false,
         [](Scene& s) {
             update_servers_lst((s / "adm").c_str(), "https", "New\nevil:line");
             // The break now sits in the key instead of the value. No result is looked at; the
             // unchanged list is the evidence for both calls.
             update_servers_lst((s / "adm").c_str(), "https\r", "New");
             EXPECT_EQ(readFile(serversList(s)), "https:Old Name\nother:Thing\n");
         }},

        // 13: the server list.
        {"13 a list that the server user owns with mode 0600 keeps them",
         [](Scene& s) {
             adminConfig(s, false);
             ASSERT_EQ(chown(serversList(s).c_str(), s.server.uid, s.server.gid), 0);
             // Owner and mode differ from what a file newly created by the superuser would get, so
             // an update that writes a new file and renames it has to carry both over.
             ASSERT_EQ(chmod(serversList(s).c_str(), 0600), 0);
         },
         Planter::None, nullptr, false,
         [](Scene& s) {
             update_servers_lst((s / "adm").c_str(), "https", "New Name");
             // Only the entry whose key matches changes; the other line and the order stay.
             EXPECT_EQ(readFile(serversList(s)), "https:New Name\nother:Thing\n");
             Owner list = ownerOf(serversList(s));
             EXPECT_EQ(list.mode, 0600u);
             EXPECT_EQ(list.uid, s.server.uid);
         }},
        {"13 a linked list in a folder only root can write is written where it leads",
         [](Scene& s) {
             adminConfig(s, false);
             insttest::makePath(s / "shared");
             ASSERT_EQ(rename(serversList(s).c_str(), (s / "shared/servers.lst").c_str()), 0);
             // The list moves to shared/ and a link takes its place. Since only the superuser can
             // write the folder, this link is accepted, unlike the one in the next row.
             ASSERT_EQ(symlink((s / "shared/servers.lst").c_str(), serversList(s).c_str()), 0);
         },
         Planter::None, nullptr, false,
         [](Scene& s) {
             update_servers_lst((s / "adm").c_str(), "https", "New Name");
             // The link must survive: renaming a new file over it would cut the list off from its
             // real place and leave the old text there.
             EXPECT_TRUE(ownerOf(serversList(s)).link);
             EXPECT_EQ(readFile(s / "shared/servers.lst"), "https:New Name\nother:Thing\n");
         }},
        {"13 the list replaced by a link to root's secret in a folder others can write",
         [](Scene& s) { adminConfig(s, true); }, Planter::Nobody,
         [](Scene& s) { return plantLink(s.secret(), serversList(s)); }, false,
         [](Scene& s) {
             update_servers_lst((s / "adm").c_str(), "https", "New Name");
             // The link is neither followed nor replaced. That the secret kept its text is checked
             // after act by expectRootFilesUnchanged.
             EXPECT_TRUE(ownerOf(serversList(s)).link);
         }},
    };
}

// Gives googletest a readable parameter in place of a dump of its bytes. It is found by
// argument-dependent lookup, so it must stay in the namespace of Attack.
void PrintTo(const Attack& a, std::ostream* os)
{
    *os << a.title;
}

class PlantedFiles : public ::testing::TestWithParam<Attack> {};

// Runs one row: check the accounts, build the scene, plant as the ordinary user, then act and
// check as the superuser. A missing precondition skips the row instead of failing it.
TEST_P(PlantedFiles, HoldAsTheSuperuser)
{
    const Attack& a = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the superuser: the row plants as an ordinary user what the superuser then runs on";
    Scene s;
    if (!insttest::ordinaryAccount(s.nobody))
        GTEST_SKIP() << "the account nobody is missing";
    passwd* daemon = getpwnam("daemon");
    // A daemon account with uid 0 would be the superuser itself, and rows about an ordinary server
    // user would show nothing.
    if (!daemon || daemon->pw_uid == 0)
        GTEST_SKIP() << "the account daemon (the server's user in these rows) is missing";
    // The ids are copied at once because getpwnam returns static storage that a later lookup may
    // overwrite.
    s.server = {daemon->pw_uid, daemon->pw_gid};
    s.prepare();
    if (a.setup)
        a.setup(s);
    // ASSERT in prepare or setup returns only from that function, so without this check the row
    // would go on with a half-built scene.
    if (HasFatalFailure())
        return;
    if (a.planter != Planter::None) {
        const insttest::Account& who = a.planter == Planter::Nobody ? s.nobody : s.server;
        int planted = insttest::runAs(who, [&] { return a.plant(s); });
        // -1 means the step could not run as that account at all, which would otherwise pass for a
        // refused planting.
        ASSERT_NE(planted, -1) << "the planting user could not be set up";
        // A planting that should be refused is only an EXPECT, so act still checks the folders.
        // One that should succeed is an ASSERT, because without it act would be testing an
        // untouched scene.
        if (a.plantingHolds)
            EXPECT_NE(planted, 0) << "the ordinary user could plant";
        else
            ASSERT_EQ(planted, 0) << "the planting failed: " << strerror(planted);
    }
    a.act(s);
    s.expectRootFilesUnchanged();
}

std::string slug(const ::testing::TestParamInfo<Attack>& info)
{
    // googletest test names may not contain blanks or punctuation, so the title is converted
    // before use.
    return "Item" + insttest::camelTitle(info.param.title);
}

// ValuesIn copies the rows, so the temporary vector from attacks() need not outlive this line.
INSTANTIATE_TEST_SUITE_P(Attacks, PlantedFiles, ::testing::ValuesIn(attacks()), slug);

} // namespace
