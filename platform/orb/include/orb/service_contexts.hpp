// Extra GIOP service contexts on calls, for layers above the ORB that want to carry data
// beside an operation's arguments without changing its IDL. One context id travels
// with requests, another with replies. Handlers run on the thread of the call (client
// side: the calling thread; server side: the thread that runs the upcall) and must be
// quick; any of them may be null.
#ifndef ORB_SERVICE_CONTEXTS_HPP
#define ORB_SERVICE_CONTEXTS_HPP

#include <cstddef>
#include <string>

namespace ZEBOrb {

// Client, before a request goes out: fill out and answer true to attach it.
using ClientRequestHandler = bool (*)(const char* operation, const char* peer, std::string& out);
// Client, when a reply came: data is null when the reply carried no such context.
using ClientReplyHandler = void (*)(const char* operation, const char* peer,
                                    const unsigned char* data, std::size_t size);
// Server, when a request came (before the upcall): data null when absent.
using ServerRequestHandler = void (*)(const char* operation, const unsigned char* data,
                                      std::size_t size);
// Server, before the reply goes out: fill out and answer true to attach it.
using ServerReplyHandler = bool (*)(const char* operation, std::string& out);

// Ids of the two contexts ("ZEB" and 1 / 2 in the vendor range).
constexpr unsigned long kRequestContextId = 0x5A454201UL;
constexpr unsigned long kReplyContextId = 0x5A454202UL;

// Set the handlers of the calling side and of the serving side (later calls replace them).
void setClientContextHandlers(ClientRequestHandler request, ClientReplyHandler reply);
void setServerContextHandlers(ServerRequestHandler request, ServerReplyHandler reply);

// Registers the interceptors with omniORB; called when the ORB starts.
void installContextInterceptors();

}  // namespace ZEBOrb

#endif
