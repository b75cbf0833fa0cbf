#include "plugin/NameServiceIOR.hpp"

#include "plugin/PluginState.hpp"
#include "discovery/NameRoot.hpp"

#include "common/FreshFile.hpp"

#include <olapi.h>
#include <orb/orb.hpp>

#include <cstring>

std::string gateway::nameServiceIORPath(const char* serverId)
{
    std::string path = IORArchivePath;
    path += '/';
    path += serverId != nullptr ? serverId : "";
    path += ".IOR";
    return path;
}

bool gateway::writeIORFile(const std::string& path, const char* text)
{
    // A new file renamed over the old one: readers see one reference or the other, whole,
    // so no file lock is needed; and a link planted at the path is replaced, never
    // written through.
    zebfiles::FreshFile file(path + "-", 0666);
    if (file.write(text, std::strlen(text)) && file.sync() && file.renameOver(path))
        return true;
    INTlog_ereport(LOG_DEGREE_FAILURE,
                   "IIOPNameService - error saving name service IOR to disk: %s",
                   file.failure().describe().c_str());
    return false;
}

void WriteNameServiceIORtoFile()
{
    const char* serverId = INTconf_getglobals() ? INTconf_getglobals()->Vserver_id : nullptr;
    // An ORB failure here goes to the caller, which logs it.
    CORBA::String_var text = ZEBOrb::theORB()->object_to_string(NameRoot);
    if (text.in() == nullptr) {
        INTlog_ereport(LOG_DEGREE_FAILURE, "%s",
                       "IIOPNameService - error saving name service IOR to disk.");
        return;
    }
    gateway::writeIORFile(gateway::nameServiceIORPath(serverId), text.in());
}
