// zebsetup: equips an existing server installation with the gateway from an install script.
//   zebsetup -f script [-l log] [-r]
// Exit status 0 on success, 1 on any failure; messages go to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "InstallLog.hpp"
#include "NVPair.hpp"
#include "zebsetup.h"

namespace {

const char* const COMPONENT = ZEB_LOG_COMPONENT;

// A key's text; an empty text counts as missing.
const char* required(const NVPair& nv, const char* key)
{
    const char* v = nv.get(key);
    return v && *v ? v : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    std::string scriptPath;
    std::string logPath;
    std::unique_ptr<NVPair> script;

    // "+": options end at the first argument that is not one (glibc would otherwise look
    // for options after it); arguments after the options are ignored.
    int opt;
    while ((opt = getopt(argc, argv, "+l:f:r")) != -1) {
        switch (opt) {
        case 'f':
            scriptPath = optarg;
            script = std::make_unique<NVPair>(optarg);
            break;
        case 'l':
            logPath = optarg;
            break;
        default: // -r, and options getopt has already reported
            break;
        }
    }

    if (!script) {
        printError("ERROR: No installation script specified.\n");
        return 1;
    }
    const char* path = scriptPath.c_str();
    std::unique_ptr<NVPair> section(script->isEmpty() ? nullptr : script->getSection(COMPONENT));
    if (!section) {
        printError("ERROR: Installation script [%s] not found or invalid.\n", path);
        return 1;
    }
    const char* serverRoot = required(*script, "ServerRoot");
    if (!serverRoot) {
        printError("ERROR: Server root not specified in installation script [%s].\n", path);
        return 1;
    }
    if (serverRoot[0] != '/') {
        printError("ERROR: Server root in installation script [%s] is not an absolute path.\n", path);
        return 1;
    }

    if (logPath.empty())
        logPath = std::string(serverRoot) + "/setup/install.log";
    auto log = std::make_unique<InstallLog>(logPath.c_str());
    log->logMessage(START, COMPONENT, "Installing OHS ZEB Support...");

    const char* machine = required(*script, "FullMachineName");
    if (!machine) {
        printError("ERROR: Machine name not specified in installation script [%s].", path);
        log->logMessage(FATAL, COMPONENT, "Machine name not specified in installation script [%s].", path);
        return 1;
    }
    const char* user = script->get("TavishUserID");
    if (!user) {
        printError("ERROR: User ID not specified in installation script [%s]\n", path);
        log->logMessage(FATAL, COMPONENT, "User ID not specified in installation script [%s]", path);
        return 1;
    }
    const char* orbDir = required(*section, "ORB_DIR");
    if (!orbDir) {
        printError("ERROR: ORB directory not specified in installation script [%s]\n", path);
        log->logMessage(FATAL, COMPONENT, "ORB directory not specified in installation script [%s]", path);
        return 1;
    }
    // The machine name becomes a directory name: refuse one that names no directory of its own.
    if (strcmp(machine, ".") == 0 || strcmp(machine, "..") == 0 || strchr(machine, '/')) {
        printError("ERROR: Machine name in installation script [%s] cannot name a directory.\n", path);
        log->logMessage(FATAL, COMPONENT, "Machine name in installation script [%s] cannot name a directory.", path);
        return 1;
    }

    server_config_s record;
    memset(&record, 0, sizeof record);
    set_defaults(serverRoot, machine, &record);
    // The texts set_defaults allocated go with the record.
    struct RecordTexts {
        server_config_s& r;
        ~RecordTexts()
        {
            free(r.server_id);
            free(r.doc_root);
        }
    } recordTexts{record};
    free(record.server_id);
    record.server_id = strdup(machine);
    record.user = user;
    record.orb_dir = orbDir;
    for (int i = 0; i < INST_COMPONENT_COUNT; ++i)
        record.selected[i] = section->inList("Components", instComponentNames[i]) ? 1 : 0;

    if (const char* msg = installZEB(&record, log.get())) {
        printError("ERROR: %s\n", msg);
        log->logMessage(FATAL, COMPONENT, "%s.", msg);
        return 1;
    }
    printError("OHS ZEB Support installed successfully.\n");
    log->logMessage(INFO, COMPONENT, "OHS ZEB Support installed successfully.");
    return 0;
}
