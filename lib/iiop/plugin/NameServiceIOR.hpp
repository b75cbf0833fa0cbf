// The IOR file: the root naming context's reference, where application processes that
// cannot reach the web server over HTTP find it.
#ifndef ZEB_LIB_IIOP_NAMESERVICEIOR_HPP
#define ZEB_LIB_IIOP_NAMESERVICEIOR_HPP

#include <string>

namespace gateway {

// IORArchivePath "/" server id ".IOR".
std::string nameServiceIORPath(const char* serverId);

// Replaces the file's contents whole with text, under the portable runtime's file lock
// (readers take the same lock). The file is made with mode 0666 less the umask.
// False when the file cannot be opened or written.
bool writeIORFile(const std::string& path, const char* text);

}  // namespace gateway

// Stringifies NameRoot and writes it to the IOR file of this server. Logs when the ORB
// gives no text; an ORB failure is passed on to the caller.
void WriteNameServiceIORtoFile();

#endif
