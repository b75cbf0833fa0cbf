#include "plugin/NameServiceIOR.hpp"

#include "plugin/PluginState.hpp"
#include "discovery/NameRoot.hpp"

#include <olapi.h>
#include <orb/orb.hpp>
#include <prio.h>
#include <private/pprio.h>  // PR_LockFile, PR_UnlockFile, PR_FileDesc2NativeHandle

#include <cstring>
#include <unistd.h>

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
    // Not truncated at open: a reader holding the lock must never see a half-written
    // file, so the old contents go only once the lock is ours.
    PRFileDesc* fd = PR_Open(path.c_str(), PR_WRONLY | PR_CREATE_FILE, 0666);
    if (fd == nullptr)
        return false;
    bool ok = false;
    if (PR_LockFile(fd) == PR_SUCCESS) {
        const PRInt32 len = static_cast<PRInt32>(std::strlen(text));
        ok = ftruncate(static_cast<int>(PR_FileDesc2NativeHandle(fd)), 0) == 0 &&
             PR_Write(fd, text, len) == len;
        PR_UnlockFile(fd);
    }
    PR_Close(fd);
    return ok;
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
