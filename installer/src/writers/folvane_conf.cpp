// The web-publishing component's files of an instance: folvane.conf, the content-store
// and search directories, the search languages and the collection list.
#include <cerrno>
#include <cstring>
#include <string>

#include "conf_writers.h"
#include "writers/writer_skeleton.h"

using namespace confw;

namespace {

// Creates the web-publishing configuration of an instance. createFolvaneConfig runs inside
// withBackupTree: it writes folvane.conf first, then makes the directories, adds the language and
// collection lists where they are absent, and sets ownership last. The function declared here
// prints folvane.conf, and the paths in it have to agree with the directories and files that
// createFolvaneConfig makes. Some lie below the shared plugins directory and others below the
// instance's own directory. A step that returns a message ends the sequence.
void writeFolvane(FILE* f, const std::string& root, server_config_s* cf)
{
    std::string cm = root + "/plugins/content_mgr";
    std::string search = root + "/plugins/search";
    std::string inst = root + "/" + instanceDir(cf);
    std::string adm = root + "/" + ADMIN_DIR;
    // These pointers stay valid only while cm and search are unchanged, which holds to the end of
    // the function.
    const char* c = cm.c_str();
    const char* s = search.c_str();

    // The content manager directory fills all six placeholders. Its archive and tmp directories
    // are made by createFolvaneConfig.
    fprintf(f,
            "[OL-content-store]\n"
            "FVS-verctl-archDir = %s/archive\n"
            "FVS-ui-dir = %s/ui\n"
            "FVS-folvane-admin = %s/admin\n"
            "FVS-verctl-image-dir = %s\n"
            "FVS-field-map = %s/admin/field.map\n"
            "OL-tmp-dir = %s/tmp\n"
            "FVS-verctl-state = off\n"
            "FVS-access-state = off\n"
            "FVS-folvane-state = off\n"
            "FVS-folvane-stopped-agents = true\n"
            "\n",
            c, c, c, c, c, c);
    // This block has no placeholders and goes through fputs, so a percent sign added here would be
    // printed as it is, not doubled as in the fprintf blocks.
    fputs("[OL-content-store-ps]\n"
          "FVS-ps-list = /text/list.pat\n"
          "FVS-ps-item = /text/item.pat\n"
          "FVS-ps-error = /text/error.pat\n"
          "\n"
          "[FVS-collections]\n"
          "FVS-webhtm-coll = web_htm\n"
          "\n",
          f);
    // The arguments go by position: the collection root and the error file belong to the instance,
    // the document converter lies below the server root, and the others use the search plugin. A
    // line added with a placeholder needs its argument at the same place in the list.
    fprintf(f,
            "[OL-loader]\n"
            "OL-loader-lib = %s/bin/libseldr.so\n"
            "OL-collection-root = %s/search/collections\n"
            "OL-style-path = %s/common/style\n"
            "OL-style-html = %s/common/style/html\n"
            "OL-style-news = %s/common/style/news\n"
            "OL-style-mail = %s/common/style/mail\n"
            "OL-style-pdf = %s/common/style/pdf\n"
            "OL-filter-path = %s/keyview\n"
            "OL-filter-lib = kvhtml.so\n"
            "OL-doctype-file = %s/admin/oldoctyp.ini\n"
            "OL-loader-messages = %s/admin/olloader.err\n"
            "OL-error-file = %s/logs/olloader.log\n"
            "OL-doc-converter = %s/bin/https/admin/bin/fvsdoccnvt\n"
            "OL-max-idx-file = 1500000\n"
            "OL-max-text-attr = 30\n"
            "OL-max-numeric-attr = 5\n"
            "OL-max-date-attr = 5\n"
            "\n",
            s, inst.c_str(), s, s, s, s, s, s, s, s, inst.c_str(), root.c_str());
    // The doubled percent signs in the date format come out single, as "%b-%d-%Y %H:%M"; written
    // singly, fprintf would take them as conversions and read the wrong arguments. dblist.ini and
    // language.conf must keep the paths that createFolvaneConfig uses for them. The machine name
    // and port together form the referer, and the last two arguments put the cron logs in the
    // administration server's logs directory.
    fprintf(f,
            "[OL-search]\n"
            "; Search settings of the instance. Paths are absolute; the pattern\n"
            "; files are read from the search user interface directory.\n"
            "OL-initparms = %s/common\n"
            "OL-dblist-ini = %s/search/admin/dblist.ini\n"
            "OL-ui-dir = %s/ui\n"
            "OL-max-sessions = 20\n"
            "OL-max-records = 20\n"
            "OL-largest-set = 5000\n"
            "OL-max-attribute-size = 255\n"
            "OL-query-pattern = /text/query.pat\n"
            "OL-toc-pattern = /text/toc.pat\n"
            "OL-date-time = %%b-%%d-%%Y %%H:%%M\n"
            "OL-default-title = Untitled\n"
            "OL-query-type = boolean\n"
            "OL-language-file = %s/admin/language.conf\n"
            "OL-language-lock = %s/admin/language.lock\n"
            "OL-userdefs-ini = %s/admin/userdefs.ini\n"
            "OL-search-messages = %s/admin/olir.err\n"
            "; Access checks: Y checks the ACL, N does not.\n"
            "OL-acl-check-toc = Y\n"
            "OL-acl-check-collections = N\n"
            "OL-description-pattern = /text/description.pat\n"
            "OL-coll-description-pattern = /text/colldesc.pat\n"
            "OL-coll-state-on = Enabled\n"
            "OL-coll-state-off = Disabled\n"
            "OL-result-show-score = Y\n"
            "OL-result-show-size = Y\n"
            "OL-result-show-date = Y\n"
            "OL-rdm-description = Ostrel Halvorn Server Search Plugin\n"
            "OL-rdm-referer = http://%s:%s\n"
            "OL-content-types = text/html,text/plain\n"
            "OL-date-input-format = MDY\n"
            "OL-use-system-stat = Y\n"
            "OL-default-pre-width = 132\n"
            "OL-html-debug = Y\n"
            "OL-search-state = off\n"
            "OL-reindex-cron-log = %s/logs/reindexCron.log\n"
            "OL-update-cron-log = %s/logs/updateCron.log\n"
            "\n",
            s, inst.c_str(), s, s, s, s, s, text(cf->machine_name).c_str(), text(cf->port).c_str(), adm.c_str(),
            adm.c_str());
    fprintf(f,
            "[FolvaneSearch]\n"
            "OL-record-pattern = /text/record.pat\n"
            "OL-max-toc-records = 20\n"
            "OL-toc-pattern = /text/toc.pat\n"
            "OL-highlight-start = <B>\n"
            "OL-highlight-end = </B>\n"
            "OL-doc-root = %s\n"
            "OL-url-base = /\n"
            "\n",
            text(cf->doc_root).c_str());
    // The two log directories differ: the first is the administration server's, the second is the
    // content manager's, which createFolvaneConfig makes.
    fprintf(f,
            "[FVS-admin]\n"
            "FVS-admin-log-dir = %s/logs\n"
            "FVS-folvane-log-dir = %s/logs\n"
            "\n",
            adm.c_str(), c);
}

// English is the one active section, and the name under [default] refers to it. The French section
// is commented out line by line as a pattern for further languages.
void writeLanguages(FILE* f)
{
    fputs("# Languages of the search collections\n"
          "[en]\n"
          "name = English (ISO-8859-1)\n"
          "lang = english;8859\n"
          "charset = iso-8859-1\n"
          "cjk = N\n"
          "\n"
          "#[fr]\n"
          "#name = French (ISO-8859-1)\n"
          "#lang = french;8859\n"
          "#charset = iso-8859-1\n"
          "#cjk = N\n"
          "\n"
          "[default]\n"
          "name = en\n",
          f);
}

// Writes path with body unless it exists.
const char* writeUnlessPresent(const std::string& path, const std::function<void(FILE*)>& body)
{
    // An existing file counts as success and is not touched, so settings made since an earlier
    // installation survive another run.
    if (httpconf_exists(path.c_str()))
        return nullptr;
    return writeTextFile(path, true, body);
}

} // namespace

// Writes folvane.conf alone. createFolvaneConfig calls it with its own tree, while other callers
// can pass theirs.
const char* create_folvane_conf(const char* serverRoot, server_config_s* cf, ADM_bkTree* tree)
{
    // Machine name, port and document root are printed into single lines of the file, so the
    // record is checked before anything is written.
    if (const char* msg = refuseRecordLineBreaks(cf, serverRoot))
        return msg;
    std::string root = text(serverRoot);
    ConfSpec spec{root, instanceDir(cf), "folvane.conf", "filterfolvane", true, false,
                  "Could not add folvane.conf to backups"};
    return writeConfigFile(spec, tree, [&](FILE* f) { writeFolvane(f, root, cf); });
}

// Returns null when all steps went through, otherwise the message of the step that failed. Steps
// already done are not undone here.
const char* createFolvaneConfig(server_config_s* cf)
{
    // The return type is spelled out because the callback returns both const char* and nullptr,
    // from which the compiler could not deduce one type.
    return withBackupTree(getBackupTree(cf), [cf](ADM_bkTree* tree) -> const char* {
        std::string root = serverRoot(cf);
        std::string inst = root + "/" + instanceDir(cf);
        if (const char* msg = create_folvane_conf(cf->server_root, cf, tree))
            return msg;
        // These directories are shared, as they lie below the server root and not in the instance.
        // The search admin directory has to exist before language.conf is written into it.
        for (const char* dir : {"/plugins/content_mgr/archive", "/plugins/content_mgr/tmp",
                                "/plugins/content_mgr/logs", "/plugins/search/admin"})
            if (const char* msg = httpconf_mkdir_p((root + dir).c_str(), 0755))
                return msg;
        if (const char* msg = writeUnlessPresent(root + "/plugins/search/admin/language.conf", writeLanguages))
            return msg;
        // The instance's own search directories; the second one must be there for dblist.ini.
        for (const char* dir : {"/search/collections", "/search/admin"})
            if (const char* msg = httpconf_mkdir_p((inst + dir).c_str(), 0755))
                return msg;
        // The list starts with a comment line and no collections.
        if (const char* msg = writeUnlessPresent(inst + "/search/admin/dblist.ini", [](FILE* f) {
                fputs("# This file has configuration information for search collections\n", f);
            }))
            return msg;
        // Ownership comes last, when the files and directories above exist. An early return skips
        // it.
        chownfolvane(cf->server_root, cf->user, cf->server_id);
        return nullptr;
    });
}
