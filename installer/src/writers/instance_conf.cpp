// A server instance's drevin.conf with its default ACL, its obj.conf, its document root
// and its empty key and certificate files.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "conf_writers.h"
#include "writers/writer_skeleton.h"

using namespace confw;

namespace {

// Writes a server instance's drevin.conf and obj.conf and prepares its document root and its
// keys.conf and certs.conf. create_drevin and create_obj check the record for line breaks and then
// let writeConfigFile call the body writers. These print values of the record where it has them
// and defaults elsewhere, in an order that matters because lines belong to the Object they stand
// in. The test declared here decides, in several places of obj.conf, whether the servlet parts
// appear, so that they appear together or not at all.
bool javaOn(const server_config_s* cf)
{
    return cf->selected[3] || cf->installed[3];
}

// writeObj refers to both ACL names, "default" for the default object and "hs-internal" for the
// icons and manuals. They have to stay the same in both places.
void writeDefaultAcl(FILE* f)
{
    fputs("version 3.0;\n"
          "acl \"default\";\n"
          "authenticate (user, group) {\n"
          "  prompt = \"Halvorn Server\";\n"
          "};\n"
          "allow (read, list, execute, info) user = \"anyone\";\n"
          "allow (write, delete) user = \"all\";\n"
          "\n"
          "acl \"hs-internal\";\n"
          "allow (read, list, execute, info) user = \"anyone\";\n"
          "deny (write, delete) user = \"anyone\";\n"
          "\n",
          f);
}

// The language lines of the administration server's ol-admin.conf, with defaults for the
// kinds it does not set.
void writeLanguages(FILE* f, const std::string& root)
{
    // One entry for each kind of line: the word to look for, the line used when it is absent,
    // whether to copy from the word onward rather than the whole line, and whether it was found.
    struct Kind {
        const char* word;
        const char* fallback;
        bool fromWord;
        bool seen;
    } kinds[] = {
        {"ClientLanguage", "ClientLanguage en\n", false, false},
        {"AdminLanguage", "AdminLanguage en\n", false, false},
        {"DefaultLanguage", "DefaultLanguage en\n", false, false},
        {"AcceptLanguage", "AcceptLanguage off\n", true, false},
    };
    // If the file cannot be opened the loop does not run and all four defaults are written.
    std::ifstream in(root + "/" + ADMIN_DIR + "/config/ol-admin.conf");
    std::string line;
    while (in && std::getline(in, line)) {
        for (Kind& k : kinds) {
            size_t at = line.find(k.word);
            if (at == std::string::npos)
                continue;
            // A line "  AcceptLanguage on" is written as "AcceptLanguage on", while the other
            // kinds keep whatever stands before the word.
            fprintf(f, "%s\n", k.fromWord ? line.c_str() + at : line.c_str());
            k.seen = true;
            // A line counts for the first kind it matches, so it is not written twice.
            break;
        }
    }
    // Defaults follow the copied lines, in the order of the table.
    for (const Kind& k : kinds)
        if (!k.seen)
            fputs(k.fallback, f);
}

void writeDrevin(FILE* f, server_config_s* cf, ADM_bkTree* tree)
{
    std::string root = serverRoot(cf);
    std::string inst = instanceDir(cf);
    fprintf(f, "#ServerRoot %s/%s\n", root.c_str(), inst.c_str());
    fprintf(f, "ServerID %s\n", inst.c_str());
    fprintf(f, "ServerName %s\n", text(cf->machine_name).c_str());
    fprintf(f, "Port %s\n", text(cf->port).c_str());
    fprintf(f, "LoadObjects %s\n", text(cf->load_objects).c_str());
    fprintf(f, "RootObject %s\n", text(cf->root_object).c_str());
    writeErrorLog(f, cf, root, inst);
    fprintf(f, "PidLog %s/%s/logs/pid\n", root.c_str(), inst.c_str());
    fprintf(f, "User %s\n", text(cf->user).c_str());
    writeServerDirectives(f, cf);
    // A given acl_file is used as it is. Otherwise the default ACL is generated at this point, in
    // a file of its own, and the tree goes along for it.
    if (cf->acl_file) {
        fprintf(f, "ACLFile %s\n", cf->acl_file);
    } else {
        std::string acl = writeGeneratedAcl(root, inst, tree, "httpconf_mkdir failed %s\n", writeDefaultAcl);
        fprintf(f, "ACLFile %s\n", acl.c_str());
    }
    writeExtra(f, cf->conf_extra);
    writeLanguages(f, root);
    fprintf(f, "RqThrottle %d\n", 512);
    fprintf(f, "StackSize %u\n", 131072u);
}

// Prints the Init lines first, then the default object, then the objects that its NameTrans lines
// refer to by name. Each extra field is inserted at the end of its own group of directives, so
// moving one changes which group its lines join.
void writeObj(FILE* f, server_config_s* cf)
{
    std::string root = serverRoot(cf);
    std::string inst = instanceDir(cf);
    const char* r = root.c_str();
    writeLogInit(f, cf, root, inst);
    // The calls to writeOr carry both forms of a line: a prefix to go with the record's own value,
    // and a complete line with its newline for when there is none.
    writeOr(f, "Init fn=\"load-types\" ", cf->load_types, "Init fn=load-types mime-types=mime.types\n");
    // The module has to be loaded before the two Init lines that call functions from it.
    if (javaOn(cf)) {
        fprintf(f,
                "Init fn=\"load-modules\" shlib=\"%s/bin/https/lib/libOLServletPlugin.so\" "
                "funcs=\"OLServletEarlyInit,OLServletLateInit,OLServletNameTrans,OLServletService\" "
                "shlib_flags=\"(global|now)\"\n"
                "Init fn=\"OLServletEarlyInit\" EarlyInit=yes\n"
                "Init fn=\"OLServletLateInit\" LateInit=yes\n",
                r);
    }
    writeExtra(f, cf->init_extra);
    fputs("\n<Object name=default>\n", f);
    if (javaOn(cf)) {
        // The names "servlet" and "ServletByExt" given here select the objects printed further
        // down under the same condition.
        fputs("NameTrans fn=\"OLServletNameTrans\" name=\"servlet\"\n", f);
        fprintf(f, "NameTrans fn=\"pfx2dir\" from=\"/servlet\" dir=\"%s/servlet\" name=\"ServletByExt\"\n",
                text(cf->doc_root).c_str());
    }
    const std::string pfx2dir = "NameTrans fn=\"pfx2dir\" ";
    writeOr(f, pfx2dir, cf->icons_pfx, pfx2dir + "from=\"/ol-icons\" dir=\"" + root + "/ol-icons\" name=\"hs-internal\"\n");
    // Both icon prefixes lead to the same ol-icons directory by default; only the URL differs.
    writeOr(f, pfx2dir, cf->px_icons_pfx,
            pfx2dir + "from=\"/px-icons\" dir=\"" + root + "/ol-icons\" name=\"hs-internal\"\n");
    fprintf(f, "NameTrans fn=\"pfx2dir\" from=\"/help\" dir=\"%s/manual/https/ug\" name=\"hs-internal\"\n", r);
    fprintf(f, "NameTrans fn=\"pfx2dir\" from=\"/manual\" dir=\"%s/manual/https\" name=\"hs-internal\"\n", r);
    writeExtra(f, cf->nametrans_extra);
    // A given docroot_line replaces the whole directive and is printed verbatim, so it has to
    // bring its own newline.
    if (cf->docroot_line)
        fputs(cf->docroot_line, f);
    else
        fprintf(f, "NameTrans fn=\"document-root\" root=\"%s\"\n", text(cf->doc_root).c_str());
    fputs("PathCheck fn=unix-uri-clean\n", f);
    fputs("PathCheck fn=\"check-acl\" acl=\"default\"\n", f);
    writeOr(f, "PathCheck fn=\"find-pathinfo\" ", cf->find_pathinfo, "PathCheck fn=find-pathinfo\n");
    writeOr(f, "PathCheck fn=\"find-index\" ", cf->find_index,
            "PathCheck fn=find-index index-names=\"index.html,home.html\"\n");
    writeExtra(f, cf->pathcheck_extra);
    writeOr(f, "ObjectType fn=\"type-by-extension\" ", cf->type_by_ext, "ObjectType fn=type-by-extension\n");
    writeOr(f, "ObjectType fn=\"force-type\" ", cf->force_type, "ObjectType fn=force-type type=text/plain\n");
    writeExtra(f, cf->objecttype_extra);
    // JSP needs a JDK directory as well as the servlet parts. The line stands ahead of the general
    // Service lines.
    if (javaOn(cf) && nonEmpty(cf->jdk_dir))
        fputs("Service type=\"drevin-internal/jsp\" fn=\"OLServletService\"\n", f);
    writeExtra(f, cf->service_extra);
    writeOr(f, "Service fn=\"imagemap\" ", cf->imagemap,
            "Service method=(GET|HEAD) type=drevin-internal/imagemap fn=imagemap\n");
    writeOr(f, "Service fn=\"index-common\" ", cf->index_common,
            "Service method=(GET|HEAD) type=drevin-internal/directory fn=index-common\n");
    writeOr(f, "Service fn=\"send-file\" ", cf->send_file,
            "Service method=(GET|HEAD|POST) type=*~drevin-internal/* fn=send-file\n");
    // Exactly one of these four branches runs: common_log wins over flex_log, which wins over
    // addlog_extra, and the default comes last. In the default, dns is tested for null before
    // strcmp; the value "nolog" gives "name=\"access\" iponly=1".
    if (cf->common_log)
        fprintf(f, "AddLog fn=\"common-log\" %s\n", cf->common_log);
    else if (cf->flex_log)
        fprintf(f, "AddLog fn=\"flex-log\" %s\n", cf->flex_log);
    else if (cf->addlog_extra)
        fputs(cf->addlog_extra, f);
    else
        fprintf(f, "AddLog fn=flex-log name=\"access\"%s\n",
                cf->dns && strcmp(cf->dns, "nolog") == 0 ? " iponly=1" : "");
    // The last chance to add to the default object, just before it is closed.
    writeExtra(f, cf->default_extra);
    fputs("</Object>\n\n", f);

    fputs("<Object name=cgi>\n", f);
    writeOr(f, "ObjectType fn=\"force-type\" ", cf->cgi_force_type,
            "ObjectType fn=force-type type=drevin-internal/cgi\n");
    writeOr(f, "Service fn=\"send-cgi\" ", cf->send_cgi, "Service fn=send-cgi\n");
    writeExtra(f, cf->cgi_extra);
    fputs("</Object>\n\n", f);

    // Defines the objects for the servlet names assigned above. It needs the same condition as
    // those lines, or a name would have no object.
    if (javaOn(cf)) {
        fputs("<Object name=servlet>\n"
              "ObjectType fn=force-type type=text/html\n"
              "Service fn=\"OLServletService\"\n"
              "</Object>\n\n"
              "<Object name=jsp>\n"
              "Service fn=\"OLServletService\"\n"
              "</Object>\n\n"
              "<Object name=ServletByExt>\n"
              "ObjectType fn=force-type type=drevin-internal/servlet\n"
              "Service type=\"drevin-internal/servlet\" fn=\"OLServletService\"\n"
              "</Object>\n\n",
              f);
    }
    // Applies the "hs-internal" ACL to the icon and manual paths, whose NameTrans lines carry this
    // name. It is written with or without Java.
    fputs("<Object name=hs-internal>\n"
          "PathCheck fn=\"check-acl\" acl=\"hs-internal\"\n"
          "</Object>\n\n",
          f);
    // Comes after the last closed object, so the text can bring complete objects of its own.
    writeExtra(f, cf->trailing_extra);
}

std::string miscDir(const char* serverRoot)
{
    return text(serverRoot) + "/bin/https/install/misc";
}

} // namespace

const char* create_drevin(server_config_s* cf, ADM_bkTree* tree)
{
    if (const char* msg = refuseRecordLineBreaks(cf))
        return msg;
    // The fields are positional. The two flags are false here, while the administration server's
    // files pass true for both.
    ConfSpec spec{serverRoot(cf), instanceDir(cf), "drevin.conf", "filterdrevin", false, false,
                  "Could not add drevin.conf to backups"};
    return writeConfigFile(spec, tree, [&](FILE* f) { writeDrevin(f, cf, tree); });
}

const char* create_obj(server_config_s* cf, ADM_bkTree* tree)
{
    if (const char* msg = refuseRecordLineBreaks(cf))
        return msg;
    ConfSpec spec{serverRoot(cf), instanceDir(cf), "obj.conf", "filterobj", false, false,
                  "Could not add obj.conf to backups"};
    return writeConfigFile(spec, tree, [&](FILE* f) { writeObj(f, cf); });
}

// Takes the same name below the misc directory and below the document root, so a name with a
// subdirectory needs that directory in both. The result is the message from httpconf_copy.
const char* copy_homepage_file(const char* serverRoot, server_config_s* cf, const char* name)
{
    std::string source = miscDir(serverRoot) + "/" + text(name);
    std::string target = text(cf->doc_root) + "/" + text(name);
    return httpconf_copy(source.c_str(), target.c_str(), 0644);
}

// Fills the document root with the files listed in docs.lst, unless it already has a home page.
// Returns null when there was nothing to do or the list was worked through.
const char* make_homepage(const char* serverRoot, server_config_s* cf)
{
    std::string doc = text(cf->doc_root);
    bool created = false;
    if (!httpconf_exists(doc.c_str())) {
        if (const char* msg = httpconf_mkdir_p(doc.c_str(), 0755))
            return msg;
        created = true;
    }
    // Either file marks a site that is already in use, and nothing is copied into it.
    if (httpconf_exists((doc + "/home.html").c_str()) || httpconf_exists((doc + "/index.html").c_str()))
        return nullptr;
    std::string list = miscDir(serverRoot) + "/docs.lst";
    std::ifstream in(list);
    if (!in)
        return formatError("Cannot open %s for reading (%s)", list.c_str(), strerror(errno));
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with "#" are skipped; the others are taken whole as file
        // names.
        if (line.empty() || line[0] == '#')
            continue;
        copy_homepage_file(serverRoot, cf, line.c_str());
    }
    // Ownership is changed only for a directory made in this call, after the copying, so a
    // document root that was there before keeps its owner.
    if (created)
        chown_docroot(cf->user, doc.c_str());
    return nullptr;
}

// The body writes nothing, which leaves keys.conf empty. The record is not used, so the parameter
// has no name.
const char* create_keys(const char* serverRoot, server_config_s*)
{
    return writeTextFile(text(serverRoot) + "/Keys/keys.conf", false, [](FILE*) {});
}

const char* create_certs(const char* serverRoot, server_config_s*)
{
    return writeTextFile(text(serverRoot) + "/Certs/certs.conf", false, [](FILE*) {});
}
