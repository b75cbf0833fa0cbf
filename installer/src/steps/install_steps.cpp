// The install steps of a server instance, the Java environment, the Java servlet and
// web-publishing components and of registration-only components.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <prio.h>
#include <string>

#include "conf_writers.h"
#include "install_steps.h"
#include "writers/writer_skeleton.h"
#include "zebsetup.h"

using namespace confw;

namespace {

// Runs inside withBackupTree, which supplies the tree that the drevin, obj and MIME type calls
// share. The first message ends the sequence, so the home page is made only when everything before
// it succeeded.
const char* configureInstance(server_config_s* cf, ADM_bkTree* tree)
{
    if (const char* msg = create_drevin(cf, tree))
        return msg;
    if (const char* msg = create_obj(cf, tree))
        return msg;
    if (const char* msg = chownacl(cf->server_root, cf->server_id, cf->user))
        return msg;
    if (const char* msg = installMimeTypes(serverRoot(cf), instanceDir(cf), tree))
        return msg;
    return make_homepage(cf->server_root, cf);
}

// The document root of an obj.conf: the first document-root line that names no address=
// (a virtual server's) and holds "root="; the text after it and its opening quote, up to
// the next quote or the end of the line. Empty when there is none.
std::string documentRootOf(std::ifstream& in)
{
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("document-root") == std::string::npos || line.find("address=") != std::string::npos)
            continue;
        // The function name "document-root" cannot match here, because in fn="document-root" the
        // word root is followed by a quote and not by "=".
        size_t at = line.find("root=");
        if (at == std::string::npos)
            continue;
        // Skips the five characters of "root=" and then an opening quote if there is one. For
        // root="/srv/docs" the search for the closing quote starts at the slash and the answer is
        // /srv/docs; for root=/srv/docs with no later quote it runs to the end of the line.
        at += 5;
        if (at < line.size() && line[at] == '"')
            ++at;
        size_t end = line.find('"', at);
        return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return {};
}

// Called by addConfig with server_id and doc_root already switched to one instance. A component
// other than these two gets a message, which addConfig treats as a failure and which ends its walk
// over the instances.
const char* configureComponent(server_config_s* cf, int component)
{
    if (component == INST_COMPONENT_JAVA)
        return createJavaConfig(cf);
    if (component == INST_COMPONENT_FOLVANE)
        return createFolvaneConfig(cf);
    return "Package does not have anything that needs to be added.";
}

// A selected component is configured for every instance and registered; otherwise (an
// installed component for a further instance) for this instance only. Then the index.
const char* applyComponent(server_config_s* cf, int component, const char* (*forInstance)(server_config_s*))
{
    // A message from the configuration returns before registerPackage, so a component that failed
    // for one instance is not recorded as installed. Instances configured before the failure keep
    // their new settings.
    bool selected = cf->selected[component] != 0;
    if (const char* msg = selected ? addConfig(cf, component) : forInstance(cf))
        return msg;
    if (selected)
        if (const char* msg = registerPackage(cf, component))
            return msg;
    createIndexList(cf);
    return nullptr;
}

// Runs each step in turn; the first message is answered.
template <typename... Steps>
const char* firstMessage(Steps... steps)
{
    // The comma fold below works from left to right, and the conditional skips the call once msg
    // is set. With three steps of which the second fails, the third is not run.
    const char* msg = nullptr;
    ((msg = msg ? msg : steps()), ...);
    return msg;
}

} // namespace

const char* installServer(server_config_s* cf)
{
    if (!cf->installed[INST_COMPONENT_SVRCORE])
        return "Server core not installed!";
    // The core being installed is not enough: the run must either have selected it or be adding a
    // further instance. Otherwise there is nothing to do, which counts as success.
    if (!cf->selected[INST_COMPONENT_SVRCORE] && !cf->instance_only)
        return nullptr;
    if (const char* msg = sanity_check(cf, 1, 0))
        return msg;
    if (const char* msg = refuseRecordLineBreaks(cf))
        return msg;
    std::string instDir = serverRoot(cf) + "/" + instanceDir(cf);
    // The instance directory comes first because the other three lie inside it. errno is read at
    // once, before another call can change it.
    for (const std::string& dir : {instDir, instDir + "/config", instDir + "/conf_bk", instDir + "/logs"})
        if (httpconf_mkdir(dir.c_str(), 0755) != 0)
            return formatError("Could not create directory %s (%s).", dir.c_str(), strerror(errno));
    if (const char* msg = make_server_scripts(cf, instDir.c_str()))
        return msg;
    if (const char* msg = chownlogs(instDir.c_str(), cf->user))
        return msg;
    std::string conf = instDir + "/conf_bk/backups.conf";
    // Links in conf_bk are never followed.
    if (const char* msg = writeTextFile(conf, false, [](FILE*) {}, false))
        return msg;
    const char* msg = withBackupTree(instADM_bk_initTree(cf->server_root, conf.c_str(), 0, 1),
                                     [&](ADM_bkTree* tree) { return configureInstance(cf, tree); });
    if (msg || !cf->instance_only)
        return msg;
    // A further instance also gets the components already present. installJava and installFolvane
    // check the installed flags themselves, and installZEB checks whether it was selected.
    // installJC is left out because start-jre is one file for the whole server root, not one per
    // instance.
    return firstMessage([cf] { return installJava(cf); }, [cf] { return installFolvane(cf); },
                        [cf] { return installZEB(cf); });
}

const char* installJC(server_config_s* cf)
{
    if (cf->instance_only)
        return nullptr;
    // Either directory is enough; the message appears only when both are missing or empty.
    if (!nonEmpty(cf->jre_dir) && !nonEmpty(cf->jdk_dir))
        return "JRE directory not specified.";
    // These reach the shell fragment start-jre.
    if (const char* msg = firstMessage([cf] { return refuseShellText("JDK directory", cf->jdk_dir); },
                                       [cf] { return refuseShellText("JRE directory", cf->jre_dir); },
                                       [cf] { return refuseShellText("server root", cf->server_root); },
                                       [cf] { return refuseRecordLineBreaks(cf); }))
        return msg;
    // The fragment is rewritten from scratch on each run. Opening it does not create
    // https-admserv, so that directory has to exist already.
    std::string fragment = serverRoot(cf) + "/https-admserv/start-jre";
    FILE* f = fopen(fragment.c_str(), "w");
    if (!f)
        return formatError("Could not write %s (%s).", fragment.c_str(), strerror(errno));
    if (nonEmpty(cf->jdk_dir))
        fprintf(f, "OLHS_JDK=%s; export OLHS_JDK\n", cf->jdk_dir);
    fprintf(f, "OLHS_JRE=%s; export OLHS_JRE\n", get_olhsjre(cf));
    fprintf(f, "OLHS_CLASSPATH=%s; export OLHS_CLASSPATH\n", get_olhsclasspath(cf));
    // An unset or empty LD_LIBRARY_PATH adds no empty element (the current directory).
    std::string classic = std::string("${OLHS_JRE}/lib/") + "sparc" + "/classic";
    // ${OLHS_JRE} is left for the shell to expand, so the line that sets it must stay above this
    // one. The search order is lib, lib/sparc, its native_threads, its classic directory, and last
    // whatever the variable held before.
    fprintf(f,
            "LD_LIBRARY_PATH=${OLHS_JRE}/lib:${OLHS_JRE}/lib/%s:${OLHS_JRE}/lib/%s/native_threads:%s"
            "${LD_LIBRARY_PATH:+:${LD_LIBRARY_PATH}}; export LD_LIBRARY_PATH\n",
            "sparc", "sparc", classic.c_str());
    // The error flag has to be read before fclose ends the stream. fclose is checked as well,
    // because it flushes buffered text and may be the first call to meet a full disk. EIO stands
    // in when errno is zero, so the message does not report success as its reason.
    bool failed = ferror(f) != 0;
    if (fclose(f) != 0 || failed)
        return formatError("Could not write %s (%s).", fragment.c_str(), strerror(errno ? errno : EIO));
    if (cf->selected[INST_COMPONENT_JRE])
        if (const char* msg = registerPackage(cf, INST_COMPONENT_JRE))
            return msg;
    createIndexList(cf);
    return nullptr;
}

const char* addConfig(server_config_s* cf, int component)
{
    std::string root = serverRoot(cf);
    PRDir* dir = PR_OpenDir(root.c_str());
    if (!dir)
        return "Cannot open server root!";
    // configureComponent and the writers below it read the instance from cf, so the loop borrows
    // these two fields and puts the caller's pointers back after each instance.
    char* savedId = cf->server_id;
    char* savedDocRoot = cf->doc_root;
    const char* msg = nullptr;
    while (!msg) {
        PRDirEntry* entry = PR_ReadDir(dir, PRDirFlags(PR_SKIP_BOTH | PR_SKIP_HIDDEN));
        if (!entry)
            break;
        std::string name = entry->name;
        // The directory https-www yields the id "www". The administration server has the same
        // prefix but is not an instance, so it is passed over.
        if (name.compare(0, 6, "https-") != 0 || name == "https-admserv")
            continue;
        std::string id = name.substr(6);
        std::string obj = root + "/" + name + "/config/obj.conf";
        std::ifstream in(obj);
        if (!in) {
            // One matching entry without a readable obj.conf ends the whole walk, and later
            // instances are not configured.
            msg = formatError("Couldn't read %s.", obj.c_str());
            break;
        }
        // From here cf points into strings local to this pass. Leaving the pass without restoring
        // both fields would leave dangling pointers, so no return or continue may be placed before
        // the restore.
        cf->server_id = const_cast<char*>(id.c_str());
        std::string docRoot = documentRootOf(in);
        // When obj.conf names no document root, the caller's value is used, or an empty text if
        // that is null. doc_root is therefore not null while the component is configured.
        std::string entryDocRoot = savedDocRoot ? savedDocRoot : "";
        cf->doc_root = const_cast<char*>(docRoot.empty() ? entryDocRoot.c_str() : docRoot.c_str());
        msg = configureComponent(cf, component);
        cf->server_id = savedId;
        cf->doc_root = savedDocRoot;
    }
    PR_CloseDir(dir);
    return msg;
}

const char* installJava(server_config_s* cf)
{
    // Java needs start-jre, so it is written here when no JRE is installed or selected. installJC
    // then registers nothing, because the JRE is not selected.
    if (!cf->installed[INST_COMPONENT_JRE] && !cf->selected[INST_COMPONENT_JRE] && !cf->instance_only)
        if (const char* msg = installJC(cf))
            return msg;
    bool installed = cf->installed[INST_COMPONENT_JAVA] != 0;
    // Two cases go on: a normal run where Java is not yet installed, and an instance-only run
    // where it is. An installed component in a normal run, or a missing one in an instance-only
    // run, leaves nothing to do.
    if (installed != (cf->instance_only != 0))
        return nullptr;
    if (const char* msg = sanity_check(cf, 1, INST_COMPONENT_JAVA))
        return msg;
    return applyComponent(cf, INST_COMPONENT_JAVA, createJavaConfig);
}

const char* installFolvane(server_config_s* cf)
{
    // The same rule as in installJava: go on only for a first installation or for a further
    // instance of an installed component. The server user is checked as well before anything is
    // configured.
    bool installed = cf->installed[INST_COMPONENT_FOLVANE] != 0;
    if (installed != (cf->instance_only != 0))
        return nullptr;
    if (const char* msg = sanity_check(cf, 1, INST_COMPONENT_FOLVANE))
        return msg;
    if (const char* msg = httpconf_checkuser(cf->user))
        return msg;
    return applyComponent(cf, INST_COMPONENT_FOLVANE, createFolvaneConfig);
}

const char* installDummy(server_config_s* cf, int component)
{
    // The range test comes before the flags are read, because component indexes the arrays
    // directly. A number outside the range skips both the installed test and the registration, but
    // still passes through sanity_check and refreshes the index.
    if (component >= 0 && component < INST_COMPONENT_COUNT && cf->installed[component])
        return nullptr;
    if (const char* msg = sanity_check(cf, 1, -1))
        return msg;
    if (component >= 0 && component < INST_COMPONENT_COUNT && cf->selected[component])
        if (const char* msg = registerPackage(cf, component))
            return msg;
    createIndexList(cf);
    return nullptr;
}
