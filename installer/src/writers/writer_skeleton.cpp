// The configuration writers' shared sequence and shared directive lines.
#include "writers/writer_skeleton.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include "replace_file.h"
#include "zebsetup.h"

namespace confw {

const char ADMIN_DIR[] = "https-admserv";

// Lets a record field that may be null be built into a path or passed to a %s argument: null
// becomes the empty string. With a null server_id, instanceDir therefore answers "https-" and
// nothing after it.
std::string text(const char* s)
{
    return s ? s : "";
}

// Both null and "" count as not set here, unlike the plain pointer tests in writeOr and
// writeServerDirectives, where an empty text still counts as set.
bool nonEmpty(const char* s)
{
    return s && *s;
}

std::string serverRoot(const server_config_s* cf)
{
    return text(cf->server_root);
}

std::string instanceDir(const server_config_s* cf)
{
    return "https-" + text(cf->server_id);
}

const char* writeTextFile(const std::string& path, bool period, const std::function<void(FILE*)>& body,
                          bool followLinks)
{
    const char* format = period ? "Cannot write to %s (%s)." : "Cannot write to %s (%s)";
    ReplaceOptions options;
    options.followLinks = followLinks;
    // replaceFile's result is read as an errno value, with 0 for success. body returns nothing, so
    // the wrapper answers true on its behalf, and the message is built from replaceFile's result
    // alone.
    int err = replaceFile(
        path,
        [&body](FILE* f) {
            body(f);
            return true;
        },
        options);
    return err ? formatError(format, path.c_str(), strerror(err)) : nullptr;
}

const char* writeConfigFile(const ConfSpec& spec, ADM_bkTree* tree, const std::function<void(FILE*)>& body)
{
    // With root "/srv", dir "https-a" and file "obj.conf" this is /srv/https-a/config/obj.conf.
    // The steps below run in a fixed order and the first failure ends them, so files written
    // before it stay in place.
    std::string config = spec.root + "/" + spec.dir + "/config/" + spec.file;
    if (spec.filter) {
        const char* msg = writeTextFile(config + ".clfilter", spec.filterPeriod, [&](FILE* f) {
            fprintf(f, "#\n# Filter specification for receiving cluster file transfer\n#\n");
            // The doubled percent signs come out single: the line ends in %OLDFILE% %NEWFILE%,
            // literal text for whoever reads the filter file, while the one %s takes the filter
            // name.
            fprintf(f, "FILTER=%s %%OLDFILE%% %%NEWFILE%%\n", spec.filter);
        });
        if (msg)
            return msg;
    }
    if (const char* msg = writeTextFile(config, spec.period, body))
        return msg;
    // The backup is copied from the file just written rather than by running body a second time,
    // so this step has to follow the successful write above.
    std::string backup = spec.root + "/" + spec.dir + "/conf_bk/" + spec.file;
    if (const char* msg = httpconf_copy(config.c_str(), backup.c_str(), 0644))
        return msg;
    // The tree is given paths relative to the server root, unlike the absolute ones used for
    // writing and copying. The target also carries its own newline, which must be kept when this
    // text is changed.
    std::string path = spec.dir + "/conf_bk/" + spec.file;
    std::string target = spec.dir + "/config/" + spec.file + "\n";
    if (instADM_bk_addFile(tree, nullptr, path.c_str(), target.c_str(), nullptr) != 0)
        return spec.addFailure;
    return nullptr;
}

const char* installMimeTypes(const std::string& root, const std::string& dir, ADM_bkTree* tree)
{
    std::string source = root + "/bin/https/install/misc/mime.types";
    // Both copies come from the same installed source, the live one in config first. If the second
    // copy fails, the first stays and nothing is registered with the tree.
    for (const char* sub : {"/config/mime.types", "/conf_bk/mime.types"})
        if (const char* msg = httpconf_copy(source.c_str(), (root + "/" + dir + sub).c_str(), 0644))
            return msg;
    std::string path = dir + "/conf_bk/mime.types";
    std::string target = dir + "/config/mime.types\n";
    if (instADM_bk_addFile(tree, nullptr, path.c_str(), target.c_str(), nullptr) != 0)
        return "Could not create backup for mime.types";
    return nullptr;
}

std::string writeGeneratedAcl(const std::string& root, const std::string& name, ADM_bkTree* tree,
                              const char* mkdirWarning, const std::function<void(FILE*)>& body)
{
    std::string dir = root + "/httpacl";
    std::string generated = dir + "/generated." + name + ".acl";
    // An ACL that already exists is left as it is and body is not called, so running the installer
    // again keeps its contents.
    if (!httpconf_exists(generated.c_str())) {
        // A failed mkdir does not end the function; the open below is still tried and prints its
        // own warning if it fails. mkdirWarning is used as a format string, so it must hold
        // exactly one %s, for the directory.
        if (httpconf_mkdir(dir.c_str(), 0755) != 0)
            printWarning(mkdirWarning, dir.c_str());
        if (FILE* f = fopen(generated.c_str(), "w")) {
            body(f);
            fclose(f);
        } else {
            printWarning("failed open  ACLFile %s\n", generated.c_str());
        }
    }
    std::string work = dir + "/genwork." + name + ".acl";
    // Comes after the generated file has been dealt with because that file is the source. An
    // existing working copy is kept, even when the generated file has just been written anew.
    if (!httpconf_exists(work.c_str()))
        copy_file(generated.c_str(), work.c_str(), 0644);
    std::string backupName = name + ".acl";
    std::string path = "httpacl/genwork." + name + ".acl";
    std::string target = "httpacl/generated." + name + ".acl\n";
    instADM_bk_addFile(tree, backupName.c_str(), path.c_str(), target.c_str(), nullptr);
    return generated;
}

void writeErrorLog(FILE* f, const server_config_s* cf, const std::string& root, const std::string& dir)
{
    // Without error_log, root "/srv" and dir "https-a" give the line "ErrorLog
    // /srv/https-a/logs/errors".
    writeOr(f, "ErrorLog ", cf->error_log, "ErrorLog " + root + "/" + dir + "/logs/errors\n");
}

void writeServerDirectives(FILE* f, const server_config_s* cf)
{
    if (cf->mta_host)
        fprintf(f, "MtaHost %s\n", cf->mta_host);
    // The value "nolog" is written as "on"; other values go out unchanged. The null test must come
    // before strcmp, and text() keeps a null from reaching %s in the other branch.
    if (cf->dns && strcmp(cf->dns, "nolog") == 0)
        fputs("DNS on\n", f);
    else
        fprintf(f, "DNS %s\n", text(cf->dns).c_str());
    // The certificate and key lines are left out when their fields are null, whereas Security,
    // Ciphers and SSL3Ciphers below are written in every case.
    if (cf->cert_file)
        fprintf(f, "Certfile %s\n", cf->cert_file);
    if (cf->key_file)
        fprintf(f, "Keyfile %s\n", cf->key_file);
    fprintf(f, "Security %s\n", text(cf->security).c_str());
    writeOr(f, "Ciphers ", cf->ciphers, "Ciphers +rc4,+rc4export,+rc2,+rc2export,+des,+desede3\n");
    writeOr(f, "SSL3Ciphers ", cf->ssl3_ciphers,
            "SSL3Ciphers +rsa_rc4_128_md5,+rsa_3des_sha,+rsa_des_sha,+rsa_rc4_40_md5,+rsa_rc2_40_md5,-rsa_null_md5\n");
}

void writeLogInit(FILE* f, const server_config_s* cf, const std::string& root, const std::string& dir)
{
    // The first field that is set wins: init_clf, then flex_init, then the built-in format. When
    // both are set, flex_init is not written.
    if (cf->init_clf) {
        fprintf(f, "\nInit fn=init-clf %s\n", cf->init_clf);
    } else if (cf->flex_init) {
        fprintf(f, "Init fn=\"flex-init\" %s\n", cf->flex_init);
    } else {
        // The access format is passed as an argument, not as part of the format string, so its
        // percent signs need no doubling. The escaped quotes reach the file as \" and so stay
        // inside the quoted format.access value.
        fprintf(f, "\nInit fn=flex-init access=\"%s/%s/logs/access\" format.access=\"%s\"\n", root.c_str(),
                dir.c_str(),
                "%Ses->client.ip% - %Req->vars.auth-user% [%SYSDATE%] \\\"%Req->reqpb.clf-request%\\\" "
                "%Req->srvhdrs.clf-status% %Req->srvhdrs.content-length%");
    }
}

void writeExtra(FILE* f, const char* s)
{
    // fputs rather than fprintf keeps percent signs in the text from being read as conversions. No
    // newline is added, so the text must bring its own.
    if (s)
        fputs(s, f);
}

void writeOr(FILE* f, const std::string& prefix, const char* field, const std::string& fallback)
{
    // Only null selects the fallback; an empty field writes the prefix alone. The fallback is a
    // complete line including its newline, while a set field gets its newline here.
    if (field)
        fprintf(f, "%s%s\n", prefix.c_str(), field);
    else
        fputs(fallback.c_str(), f);
}

const char* withBackupTree(ADM_bkTree* tree, const std::function<const char*(ADM_bkTree*)>& configure)
{
    if (!tree)
        return "Cannot create backup tree.";
    const char* msg = configure(tree);
    // The path is copied before the tree is closed, because the message below needs it and the
    // tree must not be read after instADM_bk_done.
    std::string conf = tree->confPath ? tree->confPath : "";
    int err = instADM_bk_done(tree);
    // A message from configure takes precedence; an error on closing is reported only when
    // configure itself succeeded.
    if (!msg && err != 0)
        msg = formatError("Cannot write to %s (%s)", conf.c_str(), strerror(err));
    return msg;
}

const char* refuseRecordLineBreaks(const server_config_s* cf, const char* serverRoot)
{
    // A line break inside one of these values would start a new line in the written configuration,
    // so a record field newly written on a line belongs in this table too. The table's order
    // decides which value is named when several hold a break, the serverRoot argument coming
    // first.
    const std::pair<const char*, const char*> values[] = {
        {"server root", serverRoot},
        {"product_id", cf->product_id},
        {"product_name", cf->product_name},
        {"server_root", cf->server_root},
        {"machine_name", cf->machine_name},
        {"server_id", cf->server_id},
        {"bind_addr", cf->bind_addr},
        {"port", cf->port},
        {"user", cf->user},
        {"admin_uid", cf->admin_uid},
        {"jre_dir", cf->jre_dir},
        {"jdk_dir", cf->jdk_dir},
        {"orb_dir", cf->orb_dir},
        {"dns", cf->dns},
        {"mta_host", cf->mta_host},
        {"security", cf->security},
        {"cert_file", cf->cert_file},
        {"key_file", cf->key_file},
        {"ciphers", cf->ciphers},
        {"ssl3_ciphers", cf->ssl3_ciphers},
        {"acl_file", cf->acl_file},
        {"doc_root", cf->doc_root},
        {"error_log", cf->error_log},
        {"ugdir_suffix", cf->ugdir_suffix},
        {"ugdir_url", cf->ugdir_url},
        {"ugdir_bind_dn", cf->ugdir_bind_dn},
        {"load_objects", cf->load_objects},
        {"root_object", cf->root_object},
        {"init_clf", cf->init_clf},
        {"flex_init", cf->flex_init},
        {"load_types", cf->load_types},
        {"icons_pfx", cf->icons_pfx},
        {"px_icons_pfx", cf->px_icons_pfx},
        {"find_pathinfo", cf->find_pathinfo},
        {"find_index", cf->find_index},
        {"type_by_ext", cf->type_by_ext},
        {"force_type", cf->force_type},
        {"imagemap", cf->imagemap},
        {"index_common", cf->index_common},
        {"send_file", cf->send_file},
        {"common_log", cf->common_log},
        {"flex_log", cf->flex_log},
        {"cgi_force_type", cf->cgi_force_type},
        {"send_cgi", cf->send_cgi},
    };
    for (const auto& [what, value] : values)
        if (const char* msg = refuseLineBreak(what, value))
            return msg;
    return nullptr;
}

const char* refuseShellText(const char* what, const char* value)
{
    // A negative answer means that no such character was found; otherwise it is the character's
    // code.
    int bad = zebUnsafeOrbDirChar(value);
    if (bad < 0)
        return nullptr;
    // Printable ASCII is shown as itself, so ';' appears as (';'). A space, a control character or
    // a byte from 0x7f up is shown in hex instead, such as byte 0x0a for a newline, to keep the
    // message readable.
    if (bad > 0x20 && bad < 0x7f)
        return formatError("The %s holds a character that a shell treats specially ('%c')", what, bad);
    return formatError("The %s holds a character that a shell treats specially (byte 0x%02x)", what, bad);
}

} // namespace confw
