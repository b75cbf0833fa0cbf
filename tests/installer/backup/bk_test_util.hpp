// A server instance with a backup directory for the backup-tree tests.
#ifndef ZEB_TESTS_INSTALLER_BK_TEST_UTIL_HPP
#define ZEB_TESTS_INSTALLER_BK_TEST_UTIL_HPP

#include <string>
#include <sys/stat.h>
#include <utime.h>

#include "adm_bk.h"
#include "test_util.hpp"

namespace insttest {

// ROOT/https-x/config holding obj.conf and magnus.conf, and ROOT/https-x/conf_bk holding
// an empty backups.conf.
struct BackupInstance {
    BackupInstance()
    {
        mkdir((dir / "https-x").c_str(), 0755);
        mkdir(config().c_str(), 0755);
        mkdir(backups().c_str(), 0755);
        setFile("obj.conf", "obj v1\n", 900000000);
        setFile("magnus.conf", "magnus v1\n", 900000100);
        instADM_bk_newConfFile(backups().c_str(), "backups.conf");
    }
    std::string root() const { return dir.path(); }
    std::string config() const { return dir / "https-x/config"; }
    std::string backups() const { return dir / "https-x/conf_bk"; }
    std::string conf() const { return backups() + "/backups.conf"; }
    // A configuration file's text and modification time.
    void setFile(const std::string& name, const std::string& text, long mtime) const
    {
        std::string path = config() + "/" + name;
        writeFile(path, text);
        struct utimbuf times = {mtime, mtime};
        utime(path.c_str(), &times);
    }
    ADM_bkTree* open(int readOnly = 0) const
    {
        return instADM_bk_initTree(root().c_str(), conf().c_str(), readOnly, 0);
    }
    TempDir dir;
};

} // namespace insttest

#endif
