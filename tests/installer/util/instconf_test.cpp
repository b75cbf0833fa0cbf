// Instance-configuration helpers: record defaults, package file, validation, files,
// ownership and messages.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "instconf.h"
#include "zebsetup.h"
#include "held_port.hpp"
#include "privileges.hpp"
#include "test_util.hpp"
#include "write_faults.hpp"

using insttest::readFile;
using insttest::TempDir;
using insttest::writeFile;

namespace {

// Drives the instance-configuration helpers against throwaway server roots and checks their
// messages, return codes, file contents, modes and owners. Tests that need a configuration build
// it with record(), which zeroes the structure before set_defaults() fills it from the root and
// machine name, and end it with release(). The structure is returned by value with its pointers,
// so one release() per record() frees the strings. Ownership and privilege checks depend on the
// account running the tests: some parts need the superuser, and some then drop to an ordinary
// account.
server_config_s record(const std::string& root, const char* machine)
{
    server_config_s cf;
    memset(&cf, 0, sizeof cf);
    set_defaults(root.c_str(), machine, &cf);
    return cf;
}

// Frees just the two strings that the tests treat as heap memory. Other fields, such as user and
// port, are pointed at literals or borrowed strings by the tests and must not be freed here. A
// test that replaces server_id must therefore give it heap memory again.
void release(server_config_s& cf)
{
    free(cf.server_id);
    free(cf.doc_root);
}

TEST(InstallerConfig, ComponentTableOrder)
{
    // The position in this table is also the position of the component's flag in installed.pkg, so
    // reordering it would change the meaning of files already written. The loop runs to
    // INST_COMPONENT_COUNT, so a new component needs its entry here too.
    const char* expected[] = {"svrcore", "jre", "jdk", "java", "truvdb", "folvane", "snmp", "zeb"};
    for (int i = 0; i < INST_COMPONENT_COUNT; ++i)
        EXPECT_STREQ(instComponentNames[i], expected[i]);
    EXPECT_STREQ(instComponentNames[INST_COMPONENT_ZEB], "zeb");
}

TEST(InstallerConfig, DefaultsAndPackageFile)
{
    TempDir dir;
    mkdir((dir / "setup").c_str(), 0755);
    server_config_s cf = record(dir.path(), "www.example.com");
    EXPECT_STREQ(cf.server_id, "www");
    EXPECT_STREQ(cf.product_id, "https");
    EXPECT_STREQ(cf.product_name, "Ostrel Halvorn Server");
    EXPECT_STREQ(cf.port, "80");
    EXPECT_EQ(cf.port_num, 80);
    EXPECT_EQ(cf.admin_port, 8888);
    EXPECT_STREQ(cf.dns, "off");
    EXPECT_STREQ(cf.mta_host, "localhost");
    EXPECT_STREQ(cf.security, "off");
    EXPECT_STREQ(cf.load_objects, "obj.conf");
    EXPECT_STREQ(cf.root_object, "default");
    EXPECT_EQ(std::string(cf.doc_root), dir / "docs");
    EXPECT_EQ(cf.bind_addr, nullptr);
    for (int i = 0; i < INST_COMPONENT_COUNT; ++i) {
        EXPECT_EQ(cf.installed[i], 0);
        EXPECT_EQ(cf.selected[i], 0);
    }
    EXPECT_EQ(registerPackage(&cf, 7), nullptr);
    // One digit and a colon per component, in table order. With no earlier file, index 7 alone is
    // set.
    EXPECT_EQ(readFile(dir / "setup/installed.pkg"), "0:0:0:0:0:0:0:1:");
    release(cf);

    // The file has to be in place before record() runs, because set_defaults() loads the installed
    // flags from it. Registering index 7 then adds its flag and keeps those at 0 and 2.
    writeFile(dir / "setup/installed.pkg", "1:0:1:0:0:0:0:0:");
    cf = record(dir.path(), "plain");
    EXPECT_STREQ(cf.server_id, "plain");
    EXPECT_EQ(cf.installed[0], 1);
    EXPECT_EQ(cf.installed[2], 1);
    EXPECT_EQ(registerPackage(&cf, 7), nullptr);
    EXPECT_EQ(readFile(dir / "setup/installed.pkg"), "1:0:1:0:0:0:0:1:");
    release(cf);

    std::string missing = dir / "missing";
    cf = record(missing, "h");
    EXPECT_STREQ(registerPackage(&cf, 7), "Cannot register package");
    release(cf);
}

// Other components' records survive a registration that is cut short: a write killed or
// failing at any byte, or a full disk, leaves the earlier file whole, and a failure is
// answered with its errno.
TEST(InstallerConfig, PackageFileSurvivesACutWriteOrAFullDisk)
{
    TempDir dir;
    std::string pkg = dir / "setup/installed.pkg";
    mkdir((dir / "setup").c_str(), 0755);
    const std::string before = "1:0:1:0:0:0:0:0:";
    auto registerGateway = [&] {
        server_config_s cf = record(dir.path(), "host");
        const char* msg = registerPackage(&cf, INST_COMPONENT_ZEB);
        // Saved before release(), since freeing memory may change errno and the caller needs the
        // value left by the failed write.
        int err = errno;
        release(cf);
        return msg ? err : 0;
    };
    writeFile(pkg, before);
    // An unlimited run comes first to prove that registration works and to produce the complete
    // file, whose 16 bytes give the size passed to the cut-write check below.
    ASSERT_EQ(insttest::withSizeLimit(RLIM_INFINITY, insttest::Cut::Failed, registerGateway), 0);
    ASSERT_EQ(readFile(pkg), "1:0:1:0:0:0:0:1:");
    insttest::expectCutWritesKeepTheFile(pkg, before, readFile(pkg).size(), 1, registerGateway);
}

TEST(InstallerConfig, PortChecks)
{
    // Two different refusals. The first six texts are not the plain decimal form of an int: "080"
    // would print back as "80", and 99999999999 does not fit 32 bits. The last three are plain
    // integers outside 1 to 65535, and get the "port number" wording.
    struct { const char* text; const char* message; } rows[] = {
        {"080", "080 is not a valid port."},
        {" 80", " 80 is not a valid port."},
        {"80x", "80x is not a valid port."},
        {"", " is not a valid port."},
        {"+80", "+80 is not a valid port."},
        {"99999999999", "99999999999 is not a valid port."},
        {"0", "0 is not a valid port number."},
        {"70000", "70000 is not a valid port number."},
        {"-1", "-1 is not a valid port number."},
    };
    for (const auto& r : rows) {
        const char* msg = httpconf_checkport("127.0.0.1", r.text);
        ASSERT_NE(msg, nullptr) << r.text;
        EXPECT_STREQ(msg, r.message);
    }

    // A port somebody listens on is in use; once free it passes.
    insttest::HeldPort held;
    // The number is kept because the same port is tried twice: while held it must be refused, and
    // after release() both the full check and the bare bind must succeed.
    int port = held.port();
    std::string text = std::to_string(port);
    EXPECT_STREQ(httpconf_checkport("127.0.0.1", text.c_str()),
                 ("Port " + text + " is already in use").c_str());
    held.release();
    EXPECT_EQ(httpconf_checkport("127.0.0.1", text.c_str()), nullptr);
    EXPECT_EQ(trybind("127.0.0.1", port), 0);

    insttest::Account nobody;
    if (geteuid() == 0 && insttest::ordinaryAccount(nobody)) {
        // Port 81 is a valid number, so the refusal can come only from the missing privilege. The
        // lambda turns the comparison into 0 or 1, which the caller checks as the result of
        // runAs().
        int rc = insttest::runAs(nobody, [] {
            const char* msg = httpconf_checkport("127.0.0.1", "81");
            return msg && strcmp(msg, "Ports below 1024 require super user access.  You must run the "
                                      "installation as root to install on that port.") == 0 ? 0 : 1;
        });
        EXPECT_EQ(rc, 0);
    }
}

TEST(InstallerConfig, Numbers)
{
    EXPECT_TRUE(httpconf_numbers("0123"));
    // An empty string has no character that is not a digit, so it passes; callers that need a
    // number must check for emptiness themselves.
    EXPECT_TRUE(httpconf_numbers(""));
    EXPECT_FALSE(httpconf_numbers("12a"));
    EXPECT_FALSE(httpconf_numbers("-1"));
}

TEST(InstallerConfig, SanityCheck)
{
    TempDir dir;
    struct { const char* id; char bad; } rows[] = {
        {"host name", ' '}, {"a$b", '$'}, {"a/b", '/'}, {"x;y", ';'}, {"q'", '\''}, {"b\\", '\\'},
        {"t~", '~'}, {"c{", '{'}, {"w*", '*'}, {"e!", '!'}, {"g`", '`'},
    };
    for (const auto& r : rows) {
        server_config_s cf = record(dir.path(), "h");
        // The default id is freed and replaced by a strdup() copy, so that release() still frees
        // heap memory exactly once.
        free(cf.server_id);
        cf.server_id = strdup(r.id);
        const char* msg = sanity_check(&cf, 1, 7);
        ASSERT_NE(msg, nullptr) << r.id;
        EXPECT_EQ(std::string(msg), std::string("You used a shell-specific character in your server id (the character was ") +
                                        r.bad + ").");
        release(cf);
    }

    // Exactly the 23 characters a shell treats specially are refused; the first one met is named.
    const std::string special = "/ &;`'\"|*!?~<>^()[]{}$\\";
    ASSERT_EQ(special.size(), 23u);
    // The trailing '$' makes every id invalid, so the message tells how the character before it
    // was judged. "id;$" must name ';', the first one met, while "ida$" must name '$' because 'a'
    // is allowed. The loop starts at 1 since a zero byte would end the string.
    for (int c = 1; c < 256; ++c) {
        server_config_s cf = record(dir.path(), "h");
        free(cf.server_id);
        cf.server_id = strdup((std::string("id") + static_cast<char>(c) + "$").c_str());
        const char* msg = sanity_check(&cf, 1, 7);
        ASSERT_NE(msg, nullptr) << c;
        char named = special.find(static_cast<char>(c)) != std::string::npos ? static_cast<char>(c) : '$';
        EXPECT_EQ(std::string(msg),
                  std::string("You used a shell-specific character in your server id (the character was ") + named + ").")
            << c;
        release(cf);
    }

    // With further checks skipped a valid id passes even for an unknown user.
    server_config_s cf = record(dir.path(), "good.example.com");
    cf.user = "no-such-user-zeb";
    EXPECT_EQ(sanity_check(&cf, 1, 7), nullptr);
    // The same record with 0 as the last argument goes on to the checks that 7 skips, and the
    // unknown user is now reported.
    EXPECT_STREQ(sanity_check(&cf, 1, 0), "The server can't find user no-such-user-zeb, please create it.");

    // Full checks: port, existing instance directory, document root.
    cf.user = "root";
    cf.bind_addr = "127.0.0.1";
    cf.port = "80x";
    EXPECT_STREQ(sanity_check(&cf, 1, 0), "80x is not a valid port.");
    cf.port = "0";
    EXPECT_STREQ(sanity_check(&cf, 0, 0), "0 is not a valid port number.");
    release(cf);
}

TEST(InstallerConfig, SanityCheckInstanceDirectoryAndDocRoot)
{
    TempDir dir;
    // A free port for the bind probe.
    insttest::HeldPort held;
    // Holding a port and letting it go yields a number that was free a moment ago; the probe
    // inside sanity_check() must be able to bind it, so it cannot stay held.
    held.release();
    std::string port = std::to_string(held.port());

    server_config_s cf = record(dir.path(), "inst");
    // The account running the test certainly exists, so the user check passes whether or not this
    // is the superuser.
    cf.user = getpwuid(geteuid())->pw_name;
    cf.bind_addr = "127.0.0.1";
    cf.port = port.c_str();
    // The baseline: nothing is wrong yet, so each later refusal comes from the one change made
    // just before it.
    EXPECT_EQ(sanity_check(&cf, 1, 0), nullptr);
    mkdir((dir / "https-inst").c_str(), 0755);
    EXPECT_STREQ(sanity_check(&cf, 1, 0), "Server root identifier already exists.");
    // The second argument selects the directory name that counts as taken. With 1 it is
    // "https-inst"; with 0 that directory is ignored and a plain "inst" is refused instead.
    EXPECT_EQ(sanity_check(&cf, 0, 0), nullptr);
    mkdir((dir / "inst").c_str(), 0755);
    EXPECT_STREQ(sanity_check(&cf, 0, 0), "Server root identifier already exists.");
    // Removed so that the document root is the only thing left to refuse.
    rmdir((dir / "inst").c_str());
    // Overwriting the leading slash in place makes the path relative and keeps the pointer that
    // release() frees.
    cf.doc_root[0] = 'x';
    EXPECT_STREQ(sanity_check(&cf, 0, 0), "Document root must be an absolute path.");
    release(cf);
}

TEST(InstallerConfig, UserChecks)
{
    EXPECT_EQ(tryuser("no-such-user-zeb"), -1);
    EXPECT_STREQ(httpconf_checkuser("no-such-user-zeb"), "The server can't find user no-such-user-zeb, please create it.");
    EXPECT_EQ(tryuser("root"), 0);
    EXPECT_EQ(httpconf_checkuser("root"), nullptr);
    insttest::Account nobody;
    if (insttest::ordinaryAccount(nobody)) {
        EXPECT_EQ(tryuser("nobody"), 0);
        if (geteuid() == 0) { // an ordinary user: success without probing
            EXPECT_EQ(insttest::runAs(nobody, [] { return tryuser("root") == 0 ? 0 : 1; }), 0);
        }
    }
}

// The superuser's ownership probe leaves no file behind in the temporary folder (a private
// one here, through TMPDIR, so probes of tests running beside this one do not count).
TEST(InstallerConfig, UserProbeLeavesNoFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the probe runs only as the superuser";
    TempDir tmp;
    const char* oldTmp = getenv("TMPDIR");
    // The text is copied because setenv() may invalidate what getenv() returned. The old pointer
    // is used later only to tell an unset variable, which must be unset again, from one that was
    // set, even to an empty value.
    std::string saved = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    // Counts the directory entries whose names begin with the nine characters "trychown.", the
    // prefix of the probe's file.
    auto probes = [&tmp] {
        int n = 0;
        if (DIR* d = opendir(tmp.path().c_str())) {
            while (dirent* e = readdir(d))
                if (strncmp(e->d_name, "trychown.", 9) == 0)
                    ++n;
            closedir(d);
        }
        return n;
    };
    EXPECT_EQ(tryuser("nobody"), 0);
    EXPECT_EQ(probes(), 0);
    if (oldTmp)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(InstallerConfig, CopyFile)
{
    TempDir dir;
    std::string big(10000, 'z');
    writeFile(dir / "src", big);
    writeFile(dir / "empty", "");
    // The source comes first and the target second, the reverse of InstUtil::copyFile().
    EXPECT_EQ(copy_file((dir / "src").c_str(), (dir / "dst").c_str(), 0600), 0);
    EXPECT_EQ(readFile(dir / "dst"), big);
    struct stat st;
    stat((dir / "dst").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(copy_file((dir / "none").c_str(), (dir / "x").c_str(), 0644), -1);
    // A directory as source counts as success for copy_file() but creates no target.
    // httpconf_copy() below refuses the same source with a message.
    EXPECT_EQ(copy_file(dir.path().c_str(), (dir / "x").c_str(), 0644), 0);
    EXPECT_FALSE(insttest::exists(dir / "x"));
    EXPECT_EQ(copy_file((dir / "src").c_str(), (dir / "no/dir").c_str(), 0644), -1);

    EXPECT_EQ(httpconf_copy((dir / "empty").c_str(), (dir / "e2").c_str(), 0644), nullptr);
    EXPECT_TRUE(insttest::exists(dir / "e2"));
    EXPECT_EQ(readFile(dir / "e2"), "");
    EXPECT_EQ(std::string(httpconf_copy(dir.path().c_str(), (dir / "x").c_str(), 0644)),
              dir.path() + " is not a regular file");
    EXPECT_EQ(std::string(httpconf_copy((dir / "none").c_str(), (dir / "x").c_str(), 0644)),
              "Cannot open " + (dir / "none") + " for reading (No such file or directory)");
    EXPECT_EQ(std::string(httpconf_copy((dir / "src").c_str(), (dir / "no/dir").c_str(), 0644)),
              "Cannot open file " + (dir / "no/dir") + " for writing (No such file or directory)");
    // The group copiers answer null, meaning no error, even for these made-up names.
    EXPECT_EQ(copy_group_files("g", "a", "b"), nullptr);
    EXPECT_EQ(copy_group_bins("g", "a", "b"), nullptr);
    EXPECT_EQ(copy_group_files_using_mode("g", "a", "b", 0600), nullptr);
}

TEST(InstallerConfig, Directories)
{
    TempDir dir;
    std::string c = dir / "a/b/c";
    // Made beforehand with a narrower mode than the one requested, to show that httpconf_mkdir_p()
    // sets the mode on the directories it creates and not on those it finds.
    mkdir((dir / "a").c_str(), 0700);
    EXPECT_EQ(httpconf_mkdir_p(c.c_str(), 0755), nullptr);
    struct stat st;
    ASSERT_EQ(stat(c.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    stat((dir / "a").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u); // an existing directory is left alone by the walk

    EXPECT_EQ(httpconf_mkdir((dir / "a").c_str(), 0750), 0); // exists: the mode is set again
    stat((dir / "a").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    writeFile(dir / "file", "x");
    EXPECT_EQ(httpconf_mkdir((dir / "file/sub").c_str(), 0755), -1);
    // The message names the first directory that could not be made, "file/sub", and not the full
    // path requested; the walk stops there.
    EXPECT_EQ(std::string(httpconf_mkdir_p((dir / "file/sub/deeper").c_str(), 0755)),
              "mkdir " + (dir / "file/sub") + " failed (Not a directory)");
    EXPECT_TRUE(httpconf_exists(dir.path().c_str()));
    EXPECT_FALSE(httpconf_exists((dir / "none").c_str()));
}

TEST(InstallerConfig, GenScript)
{
    TempDir dir;
    // The text is a printf format: "%s" takes "/srv" and "%%" becomes a single percent sign. The
    // interpreter line and an empty line are put in front of it, so callers pass only the body.
    EXPECT_EQ(gen_script(dir.path().c_str(), "start", "cd %s\n./run 100%%\n", "/srv"), nullptr);
    EXPECT_EQ(readFile(dir / "start"), "#!/bin/sh\n\ncd /srv\n./run 100%\n");
    struct stat st;
    stat((dir / "start").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(std::string(gen_script((dir / "none").c_str(), "s", "x")),
              "Could not write to " + (dir / "none/s") + " (No such file or directory).");
}

TEST(InstallerConfig, ForceUseLdap)
{
    TempDir dir;
    mkdir((dir / "setup").c_str(), 0755);
    mkdir((dir / "setup/Halvorn").c_str(), 0755);
    std::string inf = dir / "setup/Halvorn/Halvorn.inf";
    // The setting has leading blanks and spaces around its equals sign, and still has to be
    // recognised and rewritten in the compact form. The line with "%s" shows that other lines are
    // copied as data, not used as formats.
    writeFile(inf, "[General]\n   UseLdap = FALSE\nRate 100%s\nLast\n");
    force_useLdap(dir.path().c_str());
    EXPECT_EQ(readFile(inf), "[General]\nUseLdap=TRUE\nRate 100%s\nLast\n");

    testing::internal::CaptureStderr();
    force_useLdap((dir / "none").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot locate " + (dir / "none/setup/Halvorn/Halvorn.inf") + "\n");
}

TEST(InstallerConfig, Messages)
{
    const char* a = formatError("first %d", 1);
    EXPECT_STREQ(a, "first 1");
    const char* b = formatError("second %s", "x");
    // Because the buffer is shared, a message is good only until the next formatError() call; a
    // caller that wants to keep it has to copy it first.
    EXPECT_EQ(a, b); // one static buffer
    EXPECT_STREQ(a, "second x");
    std::string huge(10000, 'm');
    // Longer text is cut to 8191 characters, which with the terminating zero fill 8192 bytes.
    EXPECT_EQ(strlen(formatError("%s", huge.c_str())), 8191u);

    testing::internal::CaptureStderr();
    printError("ERROR: %s\n", "text");
    printWarning("warn %d", 2);
    // Neither function adds a newline: the one in the output comes from the first format, and the
    // warning ends without one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: text\nwarn 2");
}

TEST(InstallerConfig, OwnershipAsSuperuser)
{
    insttest::Account nobody;
    // The order matters: nobody is filled in by ordinaryAccount(), and its uid and gid are
    // compared throughout the test.
    if (geteuid() != 0 || !insttest::ordinaryAccount(nobody))
        GTEST_SKIP() << "needs the superuser and the account nobody";
    TempDir dir;
    std::string inst = dir / "https-h";
    mkdir(inst.c_str(), 0755);
    mkdir((inst + "/logs").c_str(), 0755);
    // The caller passes the instance directory and chownlogs() itself appends "/logs", as the path
    // in the failure message below shows.
    EXPECT_EQ(chownlogs(inst.c_str(), "nobody"), nullptr);
    struct stat st;
    stat((inst + "/logs").c_str(), &st);
    EXPECT_EQ(st.st_uid, nobody.uid);
    EXPECT_STREQ(chownlogs(inst.c_str(), "no-such-user-zeb"), "Could not get system info about user no-such-user-zeb...");
    EXPECT_EQ(std::string(chownlogs((dir / "none").c_str(), "nobody")),
              "Could not change ownership of " + (dir / "none/logs") + " (No such file or directory)...");

    mkdir((dir / "httpacl").c_str(), 0755);
    // chownacl() gets only the server root and the id "h", and derives this file name from them,
    // so the name here must match that pattern exactly.
    writeFile(dir / "httpacl/generated.https-h.acl", "x");
    EXPECT_EQ(chownacl(dir.path().c_str(), "h", "nobody"), nullptr);
    stat((dir / "httpacl/generated.https-h.acl").c_str(), &st);
    EXPECT_EQ(st.st_gid, nobody.gid);

    // A docroot tree changes whole; a link inside it is changed itself, not its target.
    std::string docs = dir / "docs";
    mkdir(docs.c_str(), 0755);
    mkdir((docs + "/sub").c_str(), 0755);
    writeFile(docs + "/sub/page.html", "p");
    writeFile(dir / "outside", "secret");
    symlink((dir / "outside").c_str(), (docs + "/link").c_str());
    // Here the user comes first and the path second, unlike in chownlogs().
    chown_docroot("nobody", docs.c_str());
    for (const char* p : {"", "/sub", "/sub/page.html"}) {
        stat((docs + p).c_str(), &st);
        EXPECT_EQ(st.st_uid, nobody.uid) << p;
    }
    // lstat() looks at the link itself, while stat() on the target proves that the file outside
    // the tree still belongs to uid 0. Following links would hand over files beyond the document
    // root.
    lstat((docs + "/link").c_str(), &st);
    EXPECT_EQ(st.st_uid, nobody.uid);
    stat((dir / "outside").c_str(), &st);
    EXPECT_EQ(st.st_uid, 0u);
    // A relative path is refused outright, and a missing absolute one fails with the same -1.
    EXPECT_EQ(chown_recursive("relative", 0, 0), -1);
    EXPECT_EQ(chown_recursive((dir / "none").c_str(), 0, 0), -1);

    mkdir((dir / "plugins").c_str(), 0755);
    mkdir((dir / "plugins/content_mgr").c_str(), 0755);
    mkdir((dir / "plugins/content_mgr/tmp").c_str(), 0755);
    chownfolvane(dir.path().c_str(), "nobody", "h");
    stat((dir / "plugins/content_mgr/tmp").c_str(), &st);
    EXPECT_EQ(st.st_uid, nobody.uid);
}

TEST(InstallerConfig, OwnershipAsOrdinaryUserTouchesNothing)
{
    insttest::Account nobody;
    if (geteuid() != 0 || !insttest::ordinaryAccount(nobody))
        GTEST_SKIP() << "needs the superuser (to become nobody) and the account nobody";
    TempDir dir;
    std::string inst = dir / "https-h";
    mkdir(inst.c_str(), 0755);
    mkdir((inst + "/logs").c_str(), 0755);
    std::string root = dir.path();
    // Each call has its own return code, so a failure of the final comparison tells which one
    // misbehaved. As an ordinary user these functions report success even for an unknown account,
    // since they do not attempt the change.
    int rc = insttest::runAs(nobody, [&] {
        if (chownlogs(inst.c_str(), "root") != nullptr)
            return 1;
        if (chownlogs(inst.c_str(), "no-such-user-zeb") != nullptr)
            return 2;
        if (chownacl(root.c_str(), "h", "no-such-user-zeb") != nullptr)
            return 3;
        if (tryuser("root") != 0)
            return 4;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    struct stat st;
    stat((inst + "/logs").c_str(), &st);
    // Success was reported, yet the directory must still belong to the superuser who made it.
    EXPECT_EQ(st.st_uid, 0u);
}

TEST(InstallerConfig, IndexListRunsTheScriptTwice)
{
    TempDir dir;
    std::string perlDir = dir / "bin/https/perl";
    ASSERT_EQ(httpconf_mkdir_p(perlDir.c_str(), 0755), nullptr);
    writeFile(perlDir + "/perl", "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$(dirname \"$0\")/calls\"\necho >> \"$(dirname \"$0\")/calls\"\nexit 3\n");
    // writeFile() does not make a file executable, so the mode has to be set separately.
    chmod((perlDir + "/perl").c_str(), 0755);
    server_config_s cf = record(dir.path(), "h");
    createIndexList(&cf);
    std::string script = dir / "bin/https/bin/createIndex";
    // One line per run, in order: first with "-a", then with "-s", each time with the script path
    // before the option and the server root after it. The script need not exist, because the fake
    // interpreter only records its name.
    EXPECT_EQ(readFile(perlDir + "/calls"),
              script + "|-a|" + dir.path() + "|\n" + script + "|-s|" + dir.path() + "|\n");
    release(cf);

    // A server root without the program: nothing happens, nothing fails.
    TempDir other;
    cf = record(other.path(), "h");
    createIndexList(&cf);
    release(cf);
}

TEST(InstallerConfig, OrbDirectoryCharacters)
{
    // The answer -1 means that no character is refused. Slashes are fine in this path, although
    // sanity_check() refuses them in a server id, and so are bytes above 0x7f such as the two of a
    // UTF-8 letter.
    for (const char* safe : {"/opt/orb", "/opt/omniORB-4.2_x/+v,1@2%3", "/opt/a=b", "relative/dir", "/opt/\xC3\xA9"})
        EXPECT_EQ(zebUnsafeOrbDirChar(safe), -1) << safe;
    // Wider than the set for server ids: control characters, '#' and ':' are refused as well. The
    // function returns the offending character's value, so "/opt/orb;x" gives the code of ';'.
    const std::string unsafe = " \t\n\r\x01\x7f&;`'\"|*!?~<>^()[]{}$\\#:";
    for (char c : unsafe) {
        std::string dir = std::string("/opt/orb") + c + "x";
        EXPECT_EQ(zebUnsafeOrbDirChar(dir.c_str()), static_cast<unsigned char>(c)) << static_cast<int>(c);
    }
}

} // namespace
