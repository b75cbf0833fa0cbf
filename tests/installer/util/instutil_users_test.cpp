// Installation utilities: whether a user or group can own the server's files, as the
// superuser and as an ordinary user.
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "InstUtil.hpp"
#include "privileges.hpp"
#include "test_util.hpp"

namespace {

struct Probe {
    std::string user;
    const char* group; // null: availUser
    int answer;
};

// The probes of the table that answered otherwise; empty when all answered as expected.
std::string failures(const std::vector<Probe>& table)
{
    std::string bad;
    for (const Probe& p : table) {
        int got = p.group ? InstUtil::availGroup(p.user.c_str(), p.group) : InstUtil::availUser(p.user.c_str());
        if (got != p.answer)
            bad += " " + p.user + "/" + (p.group ? p.group : "-") + "=" + std::to_string(got);
    }
    return bad;
}

// A user listed as a member of a group that is not the user's primary group (for example
// postgres in ssl-cert), when the databases have one.
bool secondaryMember(std::string& user, std::string& groupName, std::string& groupNumber)
{
    bool found = false;
    setgrent();
    while (group* gr = getgrent()) {
        for (char** m = gr->gr_mem; m && *m; ++m) {
            passwd* pw = getpwnam(*m);
            if (pw && pw->pw_gid != gr->gr_gid && pw->pw_uid != 0) {
                user = *m;
                groupName = gr->gr_name;
                groupNumber = std::to_string(gr->gr_gid);
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    endgrent();
    return found;
}

// Points TMPDIR at a directory for the life of the object.
class TmpDirEnv {
public:
    explicit TmpDirEnv(const std::string& dir)
    {
        const char* old = getenv("TMPDIR");
        had_ = old != nullptr;
        saved_ = old ? old : "";
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpDirEnv()
    {
        if (had_)
            setenv("TMPDIR", saved_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool had_;
    std::string saved_;
};

std::string uidText(uid_t uid)
{
    return std::to_string(uid);
}

} // namespace

TEST(InstUtilUsers, AsSuperuser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the superuser";
    insttest::Account nobody;
    ASSERT_TRUE(insttest::ordinaryAccount(nobody));
    std::vector<Probe> table = {
        {"root", nullptr, 0},
        {"0", nullptr, 0},
        {"nobody", nullptr, 0},
        {uidText(nobody.uid), nullptr, 0},
        {"no-such-user-zeb", nullptr, -1},
        {"4000000000", nullptr, -1},
        {"", nullptr, -1},        // not uid 0, as atoi would make it
        {"_no_such_user", nullptr, -1}, // a name, not the number 0
        {"root", "root", 0},        // the primary group, by name and number
        {"root", "0", 0},
        {"0", "root", 0},
        {"no-such-user-zeb", "root", -1},
        {"root", "no-such-group-zeb", -2},
        {"root", "", -2},
        {"nobody", "root", -3},
    };
    EXPECT_EQ(failures(table), "");
    EXPECT_EQ(InstUtil::availUser(nullptr), -1);
    EXPECT_EQ(InstUtil::availGroup("root", nullptr), -2);
}

// A member of the group's list that is not its primary group: by name and by number, the
// user given by name or by number alike.
TEST(InstUtilUsers, MemberListOfAGroup)
{
    std::string user, name, number;
    if (!secondaryMember(user, name, number))
        GTEST_SKIP() << "no user of the group database is a listed member of a secondary group";
    std::string uid = uidText(getpwnam(user.c_str())->pw_uid);
    std::vector<Probe> asMember = {
        {user, name.c_str(), 0},
        {user, number.c_str(), 0},
        {uid, name.c_str(), 0},
    };
    std::vector<Probe> asOther = {
        {user, name.c_str(), -4},
        {uid, number.c_str(), -4},
    };
    if (geteuid() == 0) {
        EXPECT_EQ(failures(asMember), "");
        // An ordinary process that is not the member answers -4.
        insttest::Account nobody;
        if (insttest::ordinaryAccount(nobody) && user != "nobody") {
            EXPECT_EQ(insttest::runAs(nobody, [&asOther] { return failures(asOther).empty() ? 0 : 1; }), 0);
        }
    } else if (getpwuid(geteuid())->pw_name != user) {
        EXPECT_EQ(failures(asOther), "");
    }
}

// An ordinary process can answer 0 only for itself; -2 and -4 for anyone else.
TEST(InstUtilUsers, AsOrdinaryUser)
{
    std::string name, uid, gid;
    if (geteuid() != 0) {
        passwd* self = getpwuid(geteuid());
        ASSERT_NE(self, nullptr);
        name = self->pw_name;
        uid = uidText(self->pw_uid);
        gid = std::to_string(self->pw_gid);
    } else {
        insttest::Account nobody;
        if (!insttest::ordinaryAccount(nobody))
            GTEST_SKIP() << "no ordinary account to drop to";
        name = "nobody";
        uid = uidText(nobody.uid);
        gid = std::to_string(nobody.gid);
    }
    std::vector<Probe> table = {
        {name, nullptr, 0},
        {uid, nullptr, 0},
        {"root", nullptr, -2},
        {"no-such-user-zeb", nullptr, -1},
        {name, gid.c_str(), 0},
        {uid, gid.c_str(), 0},
        {"root", "root", -4},
        {name, "root", -3},
        {"root", "no-such-group-zeb", -2},
    };
    if (geteuid() != 0) {
        EXPECT_EQ(failures(table), "");
        return;
    }
    insttest::Account nobody;
    insttest::ordinaryAccount(nobody);
    EXPECT_EQ(insttest::runAs(nobody, [&table] { return failures(table).empty() ? 0 : 1; }), 0);
}

// The superuser's probes leave no file in the temporary folder (a private one, through
// TMPDIR, so probes of tests running beside this one do not count).
TEST(InstUtilUsers, ProbesLeaveNoFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the probes run only as the superuser";
    insttest::TempDir tmp;
    TmpDirEnv env(tmp.path());
    EXPECT_EQ(InstUtil::availUser("nobody"), 0);
    EXPECT_EQ(InstUtil::availGroup("root", "root"), 0);
    int left = 0;
    if (DIR* d = opendir(tmp.path().c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++left;
        closedir(d);
    }
    EXPECT_EQ(left, 0);
}

// A link planted at the old fixed probe names must not be followed: the target keeps its
// owner.
TEST(InstUtilUsers, PlantedLinkIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the probes run only as the superuser";
    insttest::Account nobody;
    if (!insttest::ordinaryAccount(nobody))
        GTEST_SKIP() << "no ordinary account";
    insttest::TempDir tmp;
    std::string victim = tmp / "victim";
    insttest::writeFile(victim, "root's file\n");
    TmpDirEnv env(tmp.path());
    std::string pid = std::to_string(getpid());
    ASSERT_EQ(symlink(victim.c_str(), (tmp / ("trychown." + pid)).c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (tmp / ("trychown_grp." + pid)).c_str()), 0);
    EXPECT_EQ(InstUtil::availUser("nobody"), 0);
    EXPECT_EQ(InstUtil::availGroup("nobody", std::to_string(nobody.gid).c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(insttest::readFile(victim), "root's file\n");
}
