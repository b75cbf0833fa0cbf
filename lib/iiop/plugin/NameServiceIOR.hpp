// The IOR file: the root naming context's reference, where application processes that
// cannot reach the web server over HTTP find it.
#ifndef ZEB_LIB_IIOP_NAMESERVICEIOR_HPP
#define ZEB_LIB_IIOP_NAMESERVICEIOR_HPP

#include <string>

namespace gateway {

// IORArchivePath "/" server id ".IOR".
std::string nameServiceIORPath(const char* serverId);

// Replaces the file with a new one holding text: written under a fresh name beside it
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0666 less the umask), synced, renamed over path. A
// link at path is replaced, never followed. False, and a log line naming the failed call,
// when it cannot be written.
bool writeIORFile(const std::string& path, const char* text);

}  // namespace gateway

// Stringifies NameRoot and writes it to the IOR file of this server. Logs when the ORB
// gives no text; an ORB failure is passed on to the caller.
void WriteNameServiceIORtoFile();

#endif
