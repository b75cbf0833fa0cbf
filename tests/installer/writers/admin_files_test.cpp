// Administration-server files: ol-admin.conf, admpw, servers.lst, the logs directory,
// dbswitch.conf lines, lcache.conf and their text helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "admin_files.h"
#include "test_util.hpp"
#include "testsupport.hpp"

using insttest::readFile;
using insttest::TempDir;
using insttest::writeFile;

namespace {

// A server root with ROOT/https-admserv/config.
struct AdminRoot {
    // The temporary folder member is already built when this body runs, since members are
    // initialised before it, so paths under it can be used here.
    AdminRoot()
    {
        // One mkdir makes one level only, so the parent has to come first. In the other order
        // config would be missing, and the writers that put a file into it would answer 0.
        mkdir((dir / "https-admserv").c_str(), 0755);
        mkdir(config().c_str(), 0755);
    }
    std::string config() const { return dir / "https-admserv/config"; }
    TempDir dir;
};

std::string shexp(const char* text)
{
    // make_shexp hands over a string that the caller must free, or null. The "<null>" text keeps a
    // null answer apart from an empty expression, and free accepts the null.
    char* made = make_shexp(text);
    std::string s = made ? made : "<null>";
    free(made);
    return s;
}

// Collects what CreateDbswitch writes to its stream in memory, so the cases can compare whole
// lines without a file on disk.
std::string dbswitch(const char* url, const char* suffix, const char* bindName, const char* password)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    CreateDbswitch("/root", f, url, suffix, bindName, password);
    // The stream sets buffer and size for certain only at a flush or close, so it is closed before
    // they are read. The buffer then belongs to this function and is freed once copied.
    fclose(f);
    std::string s(buffer, size);
    free(buffer);
    return s;
}

TEST(AdminFiles, ConvertNtSlashesToUnix)
{
    struct Case {
        const char* source;
        const char* target;
    } cases[] = {
        {"C:\\Ostrel\\server\\https-x", "C:/Ostrel/server/https-x"},
        {"already/unix", "already/unix"},
        {"\\", "/"},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        char target[64];
        // The filler makes a missing terminator visible: without one, "/" would be followed by X
        // characters. A zeroed buffer would hide that.
        memset(target, 'X', sizeof target);
        EXPECT_EQ(ConvertNtSlashesToUnix(c.source, target), 0);
        EXPECT_STREQ(target, c.target); // terminated right after the characters
    }
}

TEST(AdminFiles, MakeShexp)
{
    // Blanks are dropped wherever they stand, even inside " host one ". Each comma becomes "|",
    // and the parentheses come only with a comma, so a single pattern stays bare and "," gives two
    // empty alternatives, "(|)".
    struct Case {
        const char* text;
        const char* expression;
    } cases[] = {
        {"a, b", "(a|b)"},
        {"a, b, c", "(a|b|c)"},
        {"*.example.com", "*.example.com"},
        {" host one ", "hostone"},
        {"10.0.0.1,10.0.0.2", "(10.0.0.1|10.0.0.2)"},
        {",", "(|)"},
        {"", ""},
        {nullptr, "<null>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shexp(c.text), c.expression) << (c.text ? c.text : "null");
}

TEST(AdminFiles, OlAdminConfLines)
{
    AdminRoot root;
    const std::string& r = root.dir.path();
    // The writers of this header that make files answer 1 for success and 0 for failure, while
    // ConvertNtSlashesToUnix answers 0 when it is done. The two lists must come out in the form
    // make_shexp gives.
    ASSERT_EQ(CreateAdminOlAdminConfFile(r.c_str(), "admin.example.com", "8888", "nobody",
                                         "*.example.com, admin.local", "10.0.0.1, 10.0.0.2", "5"),
              1);
    EXPECT_EQ(readFile(root.config() + "/ol-admin.conf"),
              "PellmarRoot " + r + "\n"
              "Port 8888\n"
              "User nobody\n"
              "ErrorLog " + r + "/https-admserv/logs/errors\n"
              "AccessLog " + r + "/https-admserv/logs/access\n"
              "PidLog " + r + "/https-admserv/logs/pid\n"
              "ServerName admin.example.com\n"
              "Backups 5\n"
              "AdminUsers " + r + "/https-admserv/config/admpw\n"
              "Hosts (*.example.com|admin.local)\n"
              "Addresses (10.0.0.1|10.0.0.2)\n");

    // Empty lists write no Hosts and Addresses lines; no backups text writes 10.
    ASSERT_EQ(CreateAdminOlAdminConfFile(r.c_str(), "a", "81", "www", "", nullptr, nullptr), 1);
    std::string text = readFile(root.config() + "/ol-admin.conf");
    // The newlines on both sides make this a whole-line match, so "Backups 100" would not pass.
    // The second call replaced the first file, otherwise its Hosts and Addresses lines would still
    // be found below.
    EXPECT_NE(text.find("\nBackups 10\n"), std::string::npos);
    EXPECT_EQ(text.find("Hosts"), std::string::npos);
    EXPECT_EQ(text.find("Addresses"), std::string::npos);
    const std::string last = "AdminUsers " + r + "/https-admserv/config/admpw\n";
    // Guards the subtraction in the next check: with a shorter text the unsigned difference would
    // wrap and substr would throw.
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);

    TempDir bare; // no https-admserv/config
    EXPECT_EQ(CreateAdminOlAdminConfFile(bare.path().c_str(), "a", "81", "www", "", "", nullptr), 0);
}

TEST(AdminFiles, AdmpwFile)
{
    AdminRoot root;
    const std::string& r = root.dir.path();
    EXPECT_EQ(CreateAdminAdmpwFile(), 1);
    std::string source = root.dir / "setup";
    mkdir(source.c_str(), 0755);
    // Two lines go in so that the comparison shows only the first one, with its newline, reaching
    // the server root.
    writeFile(source + "/admpw", "admin:{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ=\nsecond:line\n");
    // The mask is process-wide and is pinned so the result does not depend on the caller's. Under
    // 022 a file made with the usual 0666 would end as 0644, so 0600 has to come from the copy
    // itself.
    mode_t mask = umask(022);
    ASSERT_EQ(CopyAdminAdmpwFile(r.c_str(), source.c_str()), 1);
    EXPECT_EQ(readFile(root.config() + "/admpw"), "admin:{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ=\n");
    // The administrator's password file is private, new or not.
    struct stat st;
    ASSERT_EQ(stat((root.config() + "/admpw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A creation mode applies only to a new file. Opening up the existing one shows that a second
    // copy narrows it again.
    chmod((root.config() + "/admpw").c_str(), 0644);
    ASSERT_EQ(CopyAdminAdmpwFile(r.c_str(), source.c_str()), 1);
    ASSERT_EQ(stat((root.config() + "/admpw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    umask(mask);

    // An empty source gives an empty file.
    writeFile(source + "/admpw", "");
    // An empty source counts as success and replaces the line copied before, whereas a missing
    // source, below, answers 0.
    ASSERT_EQ(CopyAdminAdmpwFile(r.c_str(), source.c_str()), 1);
    EXPECT_EQ(readFile(root.config() + "/admpw"), "");

    EXPECT_EQ(CopyAdminAdmpwFile(r.c_str(), (root.dir / "missing").c_str()), 0);
    TempDir bare;
    EXPECT_EQ(CopyAdminAdmpwFile(bare.path().c_str(), source.c_str()), 0);
}

TEST(AdminFiles, ServersListWrittenTwice)
{
    AdminRoot root;
    const std::string& r = root.dir.path();
    const std::string list = root.config() + "/servers.lst";
    ASSERT_EQ(CreateAdminServersLstFile(r.c_str()), 1);
    EXPECT_EQ(readFile(list), "https:Ostrel Halvorn Server\n");
    // A second call finds the product line and must leave the list as it is.
    ASSERT_EQ(CreateAdminServersLstFile(r.c_str()), 1);
    EXPECT_EQ(readFile(list), "https:Ostrel Halvorn Server\n");

    // Other lines stay; a line without its newline is not the product line, and is ended
    // before the product's line is added (never merged with it).
    writeFile(list, "other:Thing\nhttps:Ostrel Halvorn Server");
    ASSERT_EQ(CreateAdminServersLstFile(r.c_str()), 1);
    EXPECT_EQ(readFile(list), "other:Thing\nhttps:Ostrel Halvorn Server\nhttps:Ostrel Halvorn Server\n");
    writeFile(list, "other:Thing");
    ASSERT_EQ(CreateAdminServersLstFile(r.c_str()), 1);
    EXPECT_EQ(readFile(list), "other:Thing\nhttps:Ostrel Halvorn Server\n");
    // The product line is recognised in the middle of the list too, so nothing is appended after
    // "last:One".
    writeFile(list, "other:Thing\nhttps:Ostrel Halvorn Server\nlast:One\n");
    ASSERT_EQ(CreateAdminServersLstFile(r.c_str()), 1);
    EXPECT_EQ(readFile(list), "other:Thing\nhttps:Ostrel Halvorn Server\nlast:One\n");

    TempDir bare;
    EXPECT_EQ(CreateAdminServersLstFile(bare.path().c_str()), 0);
}

TEST(AdminFiles, LogsDirectory)
{
    TempDir dir;
    // The root is empty here, so the call has to make https-admserv as well as logs.
    ASSERT_EQ(CreateAdminLogsDirectory(dir.path().c_str()), 1);
    struct stat st;
    ASSERT_EQ(stat((dir / "https-admserv/logs").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(CreateAdminLogsDirectory(dir.path().c_str()), 1); // already there

    // A plain file in place of the root makes mkdir fail for the superuser too, which a folder
    // without write permission would not.
    writeFile(dir / "file", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateAdminLogsDirectory((dir / "file").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: httpconf_mkdir failed [" + dir.path() + "/file/https-admserv/logs]\n");
}

TEST(AdminFiles, EscapeLdapUri)
{
    // The escaped text is appended to what target holds, and the "://" already there is left
    // alone. The caller provides the room: an escaped byte takes three characters, so these 20
    // bytes with 5 escapes add 30.
    char target[128] = "ldap://h/";
    escape_ldap_uri(target, "o=Example Corp, c=US");
    EXPECT_STREQ(target, "ldap://h/o%3DExample%20Corp%2C%20c%3DUS");

    // Holds both ends of the digit and letter ranges, so a range check that is off by one would
    // show.
    char all[16] = "";
    escape_ldap_uri(all, "-./09@AZ_az");
    EXPECT_STREQ(all, "-./09@AZ_az");
    // Bytes above 0x7f are negative where char is signed. They must still give two hex digits
    // each, such as %C3, and not a sign-extended value.
    char high[16] = "";
    escape_ldap_uri(high, "\xc3\xbc~\x7f");
    EXPECT_STREQ(high, "%C3%BC%7E%7F");

    char untouched[8] = "same";
    escape_ldap_uri(untouched, nullptr);
    escape_ldap_uri(nullptr, "x");
    EXPECT_STREQ(untouched, "same");
}

TEST(AdminFiles, Uuencode)
{
    // The output is base64, whatever the function's name says. Three bytes become four characters:
    // "A" is padded with "==", "AB" with "=", and "ABC" needs none. The last two rows reach the
    // "/" and "+" characters.
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"},
        {"\xff\xfe", "//4="}, {"\x80\xc3\xbc\xfa\xfb\xfc\xfd", "gMO8+vv8/Q=="},
    };
    for (const Case& c : cases) {
        unsigned char out[32];
        memset(out, 'X', sizeof out);
        int n = do_uuencode(reinterpret_cast<const unsigned char*>(c.bytes.data()), out,
                            static_cast<int>(c.bytes.size()));
        // The answer counts the characters without the terminator. The string built next stops at
        // the first zero byte, so leftover X filler would make it differ.
        EXPECT_EQ(n, static_cast<int>(c.text.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), c.text);
        zebtest::Process::Options options;
        options.stdinText = c.bytes;
        options.feedStdin = true;
        // The system's base64 encodes the same bytes as an independent check on the table. The -w0
        // option stops line wrapping and the final newline, so its output compares directly.
        zebtest::RunResult r = zebtest::runProgram("/usr/bin/base64", {"-w0"}, options);
        EXPECT_EQ(r.out, c.text);
    }
}

TEST(AdminFiles, DbswitchCases)
{
    // A null or empty url, or a null suffix, gives the null directory line alone, but an empty
    // suffix is accepted and leaves the address ending in "/". The password line needs both a bind
    // name and a password: "secret" without a name writes neither line.
    struct Case {
        const char* url;
        const char* suffix;
        const char* bindName;
        const char* password;
        const char* lines;
    } cases[] = {
        {nullptr, "o=x", "cn=a", "pw", "directory default null:///none\n"},
        {"", "o=x", "cn=a", "pw", "directory default null:///none\n"},
        {"ldap://h:389", nullptr, "cn=a", "pw", "directory default null:///none\n"},
        {"ldap://h:389", "o=Example Corp, c=US", "cn=Directory Manager", nullptr,
         "directory default ldap://h:389/o%3DExample%20Corp%2C%20c%3DUS\n"
         "default:binddn cn=Directory Manager\n"},
        {"ldap://h:389", "o=x", "cn=a", "", "directory default ldap://h:389/o%3Dx\ndefault:binddn cn=a\n"},
        {"ldap://h:389", "o=x", "", "secret", "directory default ldap://h:389/o%3Dx\n"},
        {"ldap://h:389", "o=x", nullptr, "secret", "directory default ldap://h:389/o%3Dx\n"},
        {"ldap://h:389", "", "cn=a", "secret",
         "directory default ldap://h:389/\ndefault:binddn cn=a\ndefault:encoded bindpw c2VjcmV0\n"},
        {"ldap://h:389", "o=x", "cn=a", "s3cr\xc3\xa9t!",
         "directory default ldap://h:389/o%3Dx\ndefault:binddn cn=a\ndefault:encoded bindpw czNjcsOpdCE=\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dbswitch(c.url, c.suffix, c.bindName, c.password), c.lines);
    // There is nothing to compare here: the check is that the call returns with a null stream.
    CreateDbswitch("/root", nullptr, "ldap://h", "o=x", "cn=a", "pw"); // no file: nothing
}

TEST(AdminFiles, LcacheConf)
{
    TempDir dir;
    const std::string& r = dir.path();
    ASSERT_EQ(CreateLdapDefaultSwitch(r.c_str()), 1);
    // The call started from an empty root, so each level has to be made by it, parents included.
    for (const char* sub : {"userdb", "userdb/ldap", "userdb/ldap/config", "userdb/ldap/db"}) {
        struct stat st;
        ASSERT_EQ(stat((dir / sub).c_str(), &st), 0) << sub;
        EXPECT_EQ(st.st_mode & 0777, 0755u) << sub;
    }
    EXPECT_EQ(readFile(dir / "userdb/ldap/config/lcache.conf"),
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
              "\n"
              "directory\t" + r + "/userdb/ldap/db\n"
              "lockfile\t" + r + "/userdb/ldap/db/lock\n"
              "dbcachesize\t100000\n"
              "lookthrough\t10\n");

    writeFile(dir / "plain", "x");
    testing::internal::CaptureStderr();
    // The first folder that cannot be made ends the work: the message names userdb, not a deeper
    // path, and comparing the whole output shows that no second error follows.
    EXPECT_EQ(CreateLdapDefaultSwitch((dir / "plain").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: httpconf_mkdir failed [" + r + "/plain/userdb]\n");

    // The configuration folder is there but lcache.conf cannot be made.
    TempDir other;
    mkdir((other / "userdb").c_str(), 0755);
    mkdir((other / "userdb/ldap").c_str(), 0755);
    mkdir((other / "userdb/ldap/config").c_str(), 0755);
    // A folder under the file's own name makes fopen fail even for the superuser. The folders
    // above it exist already and must be accepted, otherwise the error would be the mkdir one.
    mkdir((other / "userdb/ldap/config/lcache.conf").c_str(), 0755);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateLdapDefaultSwitch(other.path().c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: fopen failed [" + other.path() + "/userdb/ldap/config/lcache.conf]\n");
}

} // namespace
