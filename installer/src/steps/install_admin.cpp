// The administration server's install step, and the server scripts it shares with the
// instance step.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "admin_files.h"
#include "conf_writers.h"
#include "install_steps.h"
#include "pw_hash.h"
#include "replace_file.h"
#include "util/run_program.h"
#include "writers/writer_skeleton.h"

using namespace confw;

namespace {

// make_server_scripts takes makeScript and its templates from this directory and copyMiscFiles
// takes the configuration files to copy, so both depend on this one layout below the server root.
std::string miscDir(const server_config_s* cf)
{
    return serverRoot(cf) + "/bin/https/install/misc";
}

// Replaces path with what body writes, mode 0600 whatever it had before; as superuser it is
// given to the server user, who runs the administration server and must read it.
bool writePrivate(const std::string& path, const char* user, const std::function<bool(FILE*)>& body)
{
    ReplaceOptions options;
    options.mode = 0600;
    // Giving a file to another user takes superuser rights, so the owner is filled in only then.
    // With no user, or a name that getpwnam does not find, uid and gid keep their ReplaceOptions
    // defaults and the file is still written.
    if (geteuid() == 0 && user) {
        if (passwd* pw = getpwnam(user)) {
            options.uid = pw->pw_uid;
            options.gid = pw->pw_gid;
        }
    }
    return replaceFile(path, body, options) == 0;
}

// The file receives the bind DN and the bind password of the user directory, which is why it goes
// through writePrivate and not through a plain copy or text write. The userdb directory must
// already exist.
const char* writeDbswitch(server_config_s* cf)
{
    std::string path = serverRoot(cf) + "/userdb/dbswitch.conf";
    bool ok = writePrivate(path, cf->user, [cf](FILE* f) {
        CreateDbswitch(cf->server_root, f, cf->ugdir_url, cf->ugdir_suffix, cf->ugdir_bind_dn, cf->ugdir_bind_pwd);
        return true;
    });
    return ok ? nullptr : "Problem creating dbswitch.conf";
}

const char* writeAdmpw(server_config_s* cf, const std::string& admDir)
{
    // The hash is allocated memory that this function owns. It is released only after writePrivate
    // has returned, because the body still prints it. When no hash can be made, the function
    // leaves before admpw is touched.
    char* hash = https_sha1_pw_enc(cf->admin_pwd);
    if (!hash)
        return "Problem creating admpw file";
    // Writes a single record with no line break at its end: for the id "admin" the file holds
    // "admin:" followed by the hash. A failed print makes the body answer false.
    bool ok = writePrivate(admDir + "/config/admpw", cf->user,
                           [cf, hash](FILE* f) { return fprintf(f, "%s:%s", cf->admin_uid, hash) >= 0; });
    free(hash);
    return ok ? nullptr : "Problem creating admpw file";
}

// Stops at the first failure and leaves the files copied so far in place. Only installMimeTypes
// uses the backup tree; the other files are plain copies at mode 0644.
const char* copyMiscFiles(server_config_s* cf, const std::string& admDir, ADM_bkTree* tree)
{
    if (const char* msg = installMimeTypes(serverRoot(cf), ADMIN_DIR, tree))
        return msg;
    std::string misc = miscDir(cf);
    for (const char* name : {"vornix.conf", "vornix-language.conf", "vornix-orgperson.conf", "vornixfilter.conf",
                             "vornixsearchprefs.conf"}) {
        std::string source = misc + "/" + name;
        std::string target = admDir + "/config/" + name;
        if (const char* msg = httpconf_copy(source.c_str(), target.c_str(), 0644))
            return msg;
    }
    // Unlike the files above, certmap.conf goes to userdb below the server root, not to the
    // administration server's own config directory.
    std::string certmap = serverRoot(cf) + "/userdb/certmap.conf";
    return httpconf_copy((misc + "/certmap.conf").c_str(), certmap.c_str(), 0644);
}

const char* writeCron(server_config_s* cf, const std::string& admDir)
{
    std::string root = serverRoot(cf);
    // The first file points to the second by full path: with the root /opt/srv it names
    // /opt/srv/https-admserv/config/cron.conf. That path is spelled out while the second file is
    // placed through admDir, so a change of directory must be made in both.
    const char* msg = writeTextFile(admDir + "/config/ol-cron.conf", true, [&](FILE* f) {
        fprintf(f, "ConfFile %s/https-admserv/config/cron.conf\nDir /tmp\nStatus on\n", root.c_str());
    });
    if (msg)
        return msg;
    return writeTextFile(admDir + "/config/cron.conf", true, [](FILE* f) { fputs("\n", f); });
}

void writeStartconsole(server_config_s* cf)
{
    std::string root = serverRoot(cf);
    std::string path = root + "/startconsole";
    // An existing startconsole is kept, whatever it holds. lstat looks at the name itself, so a
    // link whose target is missing also counts as existing and is not written through.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        return;
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return;
    // The script starts the administration server first and the browser second; the closing "&"
    // puts the browser in the background so that the script can end. Root, machine name and port
    // go in unquoted, which is why checkAdminInput screens all three.
    fprintf(f, "#!/bin/sh\n%s/https-admserv/start\necho \"Launching browser....\"\nostrel http://%s:%s/ &\n",
            root.c_str(), text(cf->machine_name).c_str(), text(cf->port).c_str());
    // The execute bits are set through the descriptor, so this has to come before fclose.
    fchmod(fileno(f), 0755);
    fclose(f);
}

// Refuses what would make the step write a wrong or unsafe file; nothing is written yet.
const char* checkAdminInput(server_config_s* cf)
{
    // writeAdmpw prints the id with %s, so a null pointer has to be stopped here.
    if (!cf->admin_uid)
        return "Administrator id not specified.";
    if (!nonEmpty(cf->admin_pwd))
        return "Administrator password not specified.";
    // These reach the shell script startconsole.
    if (const char* msg = refuseShellText("server root", cf->server_root))
        return msg;
    if (const char* msg = refuseShellText("port", cf->port))
        return msg;
    if (const char* msg = refuseShellText("machine name", cf->machine_name))
        return msg;
    // A line break would add lines to admpw (a user of its own), the ACL or the configuration.
    return refuseRecordLineBreaks(cf);
}

// Runs inside withBackupTree, which supplies the tree. The config directory has to exist by then,
// since copyMiscFiles and writeCron put their files there. The first message ends the sequence,
// and what earlier calls wrote stays.
const char* configureAdmin(server_config_s* cf, const std::string& admDir, ADM_bkTree* tree)
{
    std::string root = serverRoot(cf);
    if (const char* msg = create_admin_drevin(cf->server_root, cf, tree))
        return msg;
    if (const char* msg = create_admin_obj(cf->server_root, cf, tree))
        return msg;
    if (const char* msg = chownacl(cf->server_root, cf->server_id, cf->user))
        return msg;
    create_admin_denymsg((root + "/httpacl/admin-denymsg.html").c_str());
    if (const char* msg = copyMiscFiles(cf, admDir, tree))
        return msg;
    return writeCron(cf, admDir);
}

} // namespace

// Builds start, stop and restart by running the makeScript Perl program once per template. With
// serverDir /opt/srv/https-www, the template misc/start becomes /opt/srv/https-www/start. The
// directory must exist, so both install steps create it before calling this.
const char* make_server_scripts(server_config_s* cf, const char* serverDir)
{
    std::string root = serverRoot(cf);
    std::string perl = root + "/bin/https/perl/perl";
    std::string misc = miscDir(cf);
    std::string maker = misc + "/makeScript";
    std::string sdir = text(serverDir);
    std::string subdir = "SUBDIR=" + sdir;
    for (const char* name : {"start", "stop", "restart"}) {
        std::string templ = misc + "/" + name;
        std::string output = sdir + "/" + name;
        int status;
        if (strcmp(name, "start") == 0) {
            // Only start is given the root, program name and library path; stop and restart need
            // just SUBDIR. The argv entries point into these strings, so the strings must live
            // until run_program returns.
            std::string rootArg = "ROOT=" + root;
            const char* argv[] = {perl.c_str(), maker.c_str(), rootArg.c_str(), "BIN=kessrun", subdir.c_str(),
                                  "NAME=https",
                                  // no empty element (the current directory) when unset
                                  "LD_LIBRARY_PATH='${SERVER_ROOT}/bin/${PRODUCT_NAME}/lib"
                                  "${LD_LIBRARY_PATH:+:${LD_LIBRARY_PATH}}'",
                                  templ.c_str(), output.c_str(), nullptr};
            status = run_program(argv);
        } else {
            const char* argv[] = {perl.c_str(), maker.c_str(), subdir.c_str(), templ.c_str(), output.c_str(), nullptr};
            status = run_program(argv);
        }
        if (status != 0)
            return formatError("Problem creating %s/%s", sdir.c_str(), name);
    }
    std::string rotate = sdir + "/rotate";
    if (const char* msg = httpconf_copy((misc + "/rotate").c_str(), rotate.c_str(), 0644))
        return msg;
    // The copy above is made at 0644, so the execute bits have to be added afterwards.
    chmod(rotate.c_str(), 0755);
    return nullptr;
}

const char* installAdmin(server_config_s* cf)
{
    // An installed core makes the whole step a successful no-op, so running the installer again
    // does not rewrite the password file or the configuration.
    if (cf->installed[INST_COMPONENT_SVRCORE])
        return nullptr;
    if (const char* msg = sanity_check(cf, 0, 0))
        return msg;
    if (const char* msg = checkAdminInput(cf))
        return msg;
    std::string root = serverRoot(cf);
    std::string admDir = root + "/" + ADMIN_DIR;
    // Parents are listed before their subdirectories. Everything below relies on this loop:
    // dbswitch.conf and certmap.conf need userdb, admpw needs config, and backups.conf needs
    // conf_bk.
    for (const std::string& dir : {root + "/alias", admDir, admDir + "/config", admDir + "/conf_bk",
                                   admDir + "/logs", root + "/userdb"})
        if (httpconf_mkdir(dir.c_str(), 0755) != 0)
            return formatError("mkdir %s failed (%s)", dir.c_str(), strerror(errno));
    if (const char* msg = writeDbswitch(cf))
        return msg;
    if (const char* msg = make_server_scripts(cf, admDir.c_str()))
        return msg;
    if (const char* msg = chownlogs(admDir.c_str(), cf->user))
        return msg;
    if (const char* msg = writeAdmpw(cf, admDir))
        return msg;
    update_servers_lst(cf->server_root, cf->product_id, cf->product_name);

    std::string conf = admDir + "/conf_bk/backups.conf";
    // Links in conf_bk are never followed.
    if (const char* msg = writeTextFile(conf, true, [](FILE*) {}, false))
        return msg;
    if (const char* msg = withBackupTree(instADM_bk_initTree(cf->server_root, conf.c_str(), 0, 1),
                                         [&](ADM_bkTree* tree) { return configureAdmin(cf, admDir, tree); }))
        return msg;
    // Registration comes after the configuration has succeeded, so a step that failed earlier is
    // not recorded as installed. startconsole is a convenience: its function returns nothing, and
    // failing to write it does not stop the installation.
    writeStartconsole(cf);
    if (const char* msg = registerPackage(cf, INST_COMPONENT_SVRCORE))
        return msg;
    createIndexList(cf);
    return nullptr;
}
