// The record of the instance being installed, the component table, the installed-package
// file and the index rebuild.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "instconf.h"
#include "replace_file.h"
#include "util/run_program.h"

const char* const instComponentNames[INST_COMPONENT_COUNT] = {
    "svrcore", "jre", "jdk", "java", "truvdb", "folvane", "snmp", "zeb",
};

namespace {

std::string packageFile(const char* serverRoot)
{
    return std::string(serverRoot ? serverRoot : "") + "/setup/installed.pkg";
}

} // namespace

// The record keeps the two pointers as given, so both strings must outlive it. server_id and
// doc_root are allocated here with malloc and belong to the record.
void set_defaults(const char* serverRoot, const char* machineName, server_config_s* cf)
{
    if (!cf)
        return;
    cf->product_id = "https";
    cf->product_name = "Ostrel Halvorn Server";
    cf->server_root = serverRoot;
    cf->machine_name = machineName;
    const char* name = machineName ? machineName : "";
    // The id is the host part of the name: "web1.example.com" gives "web1", and a null name gives
    // an empty id.
    cf->server_id = strndup(name, strcspn(name, "."));
    cf->bind_addr = nullptr;
    cf->port = "80";
    cf->port_num = 80;
    cf->admin_port = 8888;
    cf->dns = "off";
    cf->mta_host = "localhost";
    cf->security = "off";
    cf->load_objects = "obj.conf";
    cf->root_object = "default";

    for (int i = 0; i < INST_COMPONENT_COUNT; ++i)
        cf->installed[i] = 0;
    if (FILE* f = fopen(packageFile(serverRoot).c_str(), "r")) {
        // The file holds one number and a colon per component, as in "1:0:1:". A missing or
        // shorter file leaves the remaining flags at 0.
        for (int i = 0; i < INST_COMPONENT_COUNT; ++i)
            if (fscanf(f, "%d:", &cf->installed[i]) != 1)
                break;
        fclose(f);
    }
    for (int i = 0; i < INST_COMPONENT_COUNT; ++i)
        cf->selected[i] = 0;

    // sizeof counts the terminating null, so "/opt/s" needs 6 + 6 = 12 bytes.
    size_t size = strlen(serverRoot ? serverRoot : "") + sizeof "/docs";
    cf->doc_root = static_cast<char*>(malloc(size));
    if (cf->doc_root)
        snprintf(cf->doc_root, size, "%s/docs", serverRoot ? serverRoot : "");
}

// Rewrites the flags of all components from the record, so set_defaults must have loaded the
// existing ones first or they are lost. A component out of range sets no flag, but the file is
// still written.
const char* registerPackage(server_config_s* cf, int component)
{
    if (component >= 0 && component < INST_COMPONENT_COUNT)
        cf->installed[component] = 1;
    std::string flags;
    for (int i = 0; i < INST_COMPONENT_COUNT; ++i)
        flags += std::to_string(cf->installed[i]) + ":";
    // Replaced whole: a run that fails or is killed part way leaves the other components'
    // records as they were.
    if (int err = replaceFileText(packageFile(cf->server_root), flags)) {
        // The message gives no reason, so the cause is left in errno for the caller.
        errno = err;
        return "Cannot register package";
    }
    return nullptr;
}

void createIndexList(server_config_s* cf)
{
    std::string root = cf->server_root ? cf->server_root : "";
    std::string perl = root + "/bin/https/perl/perl";
    std::string script = root + "/bin/https/bin/createIndex";
    // The script runs once per option, one after the other, and the second run starts whatever the
    // first one answered.
    for (const char* option : {"-a", "-s"}) {
        const char* argv[] = {perl.c_str(), script.c_str(), option, root.c_str(), nullptr};
        run_program(argv);
    }
}
