// The administration server's drevin.conf with its ACL files, its obj.conf, its
// "Permission Denied" page and its server list.
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "conf_writers.h"
#include "replace_file.h"
#include "writers/writer_skeleton.h"

using namespace confw;

const char* adminHostPattern = "*";

namespace {

// The deny page named here is the one installAdmin writes, ROOT/httpacl/admin-denymsg.html.
void writeAdminAcl(FILE* f, const server_config_s* cf, const std::string& root)
{
    // The two placeholders take admin_uid and then the root. The ACL names admin-defaults and
    // user-environment are repeated in the check-acl lines of writeAdminObj, so a rename has to be
    // made in both places.
    fprintf(f,
            "version 3.0;\n"
            "acl \"admin-defaults\";\n"
            "authenticate (user, group) {\n"
            "  method = \"basic\";\n"
            "  database = \"default\";\n"
            "};\n"
            "deny absolute (all) uri = \"/user-environment/bin/index\";\n"
            "allow absolute (all) user = \"%s\";\n"
            "\n"
            "acl \"user-environment\";\n"
            "authenticate (user, group) {\n"
            "  method = \"basic\";\n"
            "  database = \"default\";\n"
            "};\n"
            "deny (all) (user = \"anyone\") {\n"
            "  respond-with = \"%s/httpacl/admin-denymsg.html\";\n"
            "};\n"
            "allow (all) user = \"all\";\n",
            text(cf->admin_uid).c_str(), root.c_str());
}

// The tree is passed in because an ACL file may have to be generated while drevin.conf is still
// being written.
void writeAdminDrevin(FILE* f, const std::string& root, server_config_s* cf, ADM_bkTree* tree)
{
    const char* r = root.c_str();
    fprintf(f, "#ServerRoot %s/%s\nPellmarRoot %s\n", r, ADMIN_DIR, r);
    fprintf(f, "ServerID %s\n", ADMIN_DIR);
    fprintf(f, "ServerName %s\n", text(cf->machine_name).c_str());
    fprintf(f, "Port %s\nLoadObjects %s\nRootObject %s\n", text(cf->port).c_str(), text(cf->load_objects).c_str(),
            text(cf->root_object).c_str());
    writeErrorLog(f, cf, root, ADMIN_DIR);
    fprintf(f, "PidLog %s/%s/logs/pid\nUser %s\n", r, ADMIN_DIR, text(cf->user).c_str());
    fprintf(f, "AdminUsers %s/%s/config/admpw\n", r, ADMIN_DIR);
    writeServerDirectives(f, cf);
    // A given acl_file is named as it stands and no ACL is generated. The test is for null, not
    // for an empty string.
    if (cf->acl_file) {
        fprintf(f, "ACLFile %s\n", cf->acl_file);
    } else {
        // The ACL text goes to its own stream, out, and not to f. The path that comes back is what
        // ties drevin.conf to the generated file.
        std::string acl = writeGeneratedAcl(root, ADMIN_DIR, tree, "httpconf_mkdir:  failed %s\n",
                                            [&](FILE* out) { writeAdminAcl(out, cf, root); });
        fprintf(f, "ACLFile %s\n", acl.c_str());
    }
    writeExtra(f, cf->conf_extra);
    fputs("ClientLanguage en\nAdminLanguage en\nDefaultLanguage en\nAcceptLanguage off\n", f);
    fprintf(f, "RqThrottle %d\n", 512);
}

void writeAdminObj(FILE* f, const std::string& root, server_config_s* cf)
{
    const char* r = root.c_str();
    writeLogInit(f, cf, root, ADMIN_DIR);
    // The extra init lines belong before the first Object, next to the log setup, so that they
    // stand outside every object.
    writeExtra(f, cf->init_extra);
    // The four placeholders are filled in order by the root, ADMIN_DIR, the host pattern and the
    // root again. A null host pattern falls back to "*". The name given by assign-name has to
    // equal the name of the second Object, or requests under /user-environment/ would not reach
    // its ACL check.
    fprintf(f,
            "\n<Object name=default>\n"
            "AuthTrans fn=\"admin-check-admpw\" admpwfile=\"%s/%s/config/admpw\" admdns=\"%s\" admip=\"*\" "
            "final=\"false\"\n"
            "NameTrans fn=\"assign-name\" from=\"/user-environment/*\" name=\"user-environment\"\n"
            "NameTrans fn=\"admin-uri2path\" root=\"%s/https-admserv/config\"\n"
            "PathCheck fn=\"check-acl\" acl=\"admin-defaults\"\n"
            "PathCheck fn=\"unix-uri-clean\"\n"
            "PathCheck fn=\"find-index\" index-names=\"index.html\"\n"
            "ObjectType fn=\"admin-ftype\"\n"
            "Service fn=\"send-cgi\" type=\"drevin-internal/cgi\"\n"
            "Service fn=\"imagemap\" method=\"GET\" type=\"drevin-internal/imagemap\"\n"
            "Service fn=\"send-file\" method=\"GET\"\n"
            "Error fn=\"admin-error\" reason=\"server error\"\n"
            "AddLog fn=\"flex-log\" name=\"access\"\n"
            "</Object>\n"
            "\n"
            "<Object name=user-environment>\n"
            "PathCheck fn=\"check-acl\" acl=\"user-environment\"\n"
            "</Object>\n",
            r, ADMIN_DIR, adminHostPattern ? adminHostPattern : "*", r);
}

} // namespace

const char* create_admin_drevin(const char* serverRoot, server_config_s* cf, ADM_bkTree* tree)
{
    // The check comes before any output, because a value with a line break could add directives to
    // the file.
    if (const char* msg = refuseRecordLineBreaks(cf, serverRoot))
        return msg;
    std::string root = text(serverRoot);
    ConfSpec spec{root, ADMIN_DIR, "drevin.conf", "filterdrevin", true, true, "Could not add drevin.conf to backups."};
    return writeConfigFile(spec, tree, [&](FILE* f) { writeAdminDrevin(f, root, cf, tree); });
}

// Works like create_admin_drevin, except that the body needs no backup tree: obj.conf only names
// ACLs and generates none.
const char* create_admin_obj(const char* serverRoot, server_config_s* cf, ADM_bkTree* tree)
{
    if (const char* msg = refuseRecordLineBreaks(cf, serverRoot))
        return msg;
    std::string root = text(serverRoot);
    ConfSpec spec{root, ADMIN_DIR, "obj.conf", "filterobj", true, true, "Could not add obj.conf to backups"};
    return writeConfigFile(spec, tree, [&](FILE* f) { writeAdminObj(f, root, cf); });
}

// A null path opens nothing and takes the same warning branch as a failed fopen. The installer
// goes on in both cases, since nothing is returned.
void create_admin_denymsg(const char* path)
{
    FILE* f = path ? fopen(path, "w") : nullptr;
    if (!f) {
        printWarning("Could not write file %s\n", text(path).c_str());
        return;
    }
    fputs("<HTML>\n"
          "<BODY bgcolor=\"#C0C0C0\">\n"
          "<CENTER><HR><FONT size=+2>Permission Denied</FONT><HR></CENTER>\n"
          "<P>You do not have permission to access this part of the admin server.</P>\n"
          "</BODY>\n",
          f);
    fclose(f);
}

// Sets the line "key:value", replacing the lines that already have this key or adding one at the
// end. The returned pointer is the key on every path and not an error message, unlike the results
// of the create functions above; failures are reported as warnings.
const char* update_servers_lst(const char* serverRoot, const char* key, const char* value)
{
    std::string path = text(serverRoot) + "/" + ADMIN_DIR + "/config/servers.lst";
    if (holdsLineBreak(key) || holdsLineBreak(value)) {
        printWarning("Could not rewrite %s (a line break in %s)\n", path.c_str(),
                     holdsLineBreak(key) ? "the key" : "the value");
        return key;
    }
    // The list is written where a link that may be followed leads, keeping its mode and owner.
    std::string target;
    std::string list;
    int err = replaceTarget(path, true, target);
    if (err == 0) {
        // Links were already resolved into target, so this read is told not to follow any. A list
        // that does not exist yet counts as empty and will hold just the new line.
        err = readUnderLinkRule(target, false, list);
        if (err == ENOENT)
            err = 0;
    }
    if (err == 0) {
        std::string newLine = text(key) + ":" + text(value) + "\n";
        // The colon is part of the prefix so that the key "https-a" does not match a line starting
        // with "https-ab:".
        std::string prefix = text(key) + ":";
        std::string lines;
        bool replaced = false;
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find('\n', at);
            std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // Steps past the newline, or to the end when the last line has none, which ends the
            // loop.
            at = end == std::string::npos ? list.size() : end + 1;
            bool matches = line.compare(0, prefix.size(), prefix) == 0;
            // Lines keep their order, and each one is ended with a newline even if the last had
            // none. With key "a" and value "2", the list "a:1\nb:1" becomes "a:2\nb:1\n".
            lines += matches ? newLine : line + "\n";
            replaced = replaced || matches;
        }
        if (!replaced)
            lines += newLine;
        ReplaceOptions options;
        // The rewrite goes to the resolved target under the same rule as the read, so both deal
        // with the same file.
        options.followLinks = false;
        err = replaceFileText(target, lines, options);
    }
    // The list stays as it was.
    if (err != 0)
        printWarning("Could not rewrite %s (%s)\n", path.c_str(), strerror(err));
    return key;
}
