// The GIOP 1.2 messages of one Run call that the gateway writes and reads itself on a
// connection of its own (see OwnConnection.hpp): the Request it sends and the Reply it
// takes apart. The bytes are those omniORB's client would send for the same call.
#ifndef ZEB_LIB_IIOP_GIOPRUNMESSAGE_HPP
#define ZEB_LIB_IIOP_GIOPRUNMESSAGE_HPP

#include <cstddef>
#include <cstdint>
#include <string>

namespace gateway::giop {

constexpr std::size_t kHeaderSize = 12;

enum MessageType : std::uint8_t {
    kRequest = 0,
    kReply = 1,
    kCancelRequest = 2,
    kLocateRequest = 3,
    kLocateReply = 4,
    kCloseConnection = 5,
    kMessageError = 6,
    kFragment = 7,
};

enum ReplyStatus : std::uint32_t {
    kNoException = 0,
    kUserException = 1,
    kSystemException = 2,
    kLocationForward = 3,
    kLocationForwardPerm = 4,
    kNeedsAddressingMode = 5,
};

// The parts of Run's Request.
struct RunRequest {
    std::uint32_t requestId = 0;
    const std::string* objectKey = nullptr;    // the service's, from its IIOP profile
    bool codeSets = false;                     // the CodeSets context (first on a connection)
    const std::string* fastContext = nullptr;  // the fast path's request context, or null
    const std::string* ior = nullptr;          // Run's argument as marshalled (RequestIor)
};

// The whole Request message (header included) into out, in this host's byte order.
void writeRunRequest(const RunRequest& r, std::string& out);

// A message header.
struct Header {
    bool little = true;         // byte order of the message
    bool moreFragments = false;
    std::uint8_t type = 0;
    std::uint32_t size = 0;     // bytes after the header
};

// False when the 12 bytes are no GIOP 1.2 header.
bool readHeader(const unsigned char* p, Header& h);

// A reply's parts. The context points into the bytes given to readReply.
struct Reply {
    std::uint32_t requestId = 0;
    std::uint32_t status = 0;
    const unsigned char* context = nullptr;  // the fast path's reply context, or null
    std::size_t contextSize = 0;
    std::int32_t result = 0;                 // kNoException
    std::string repoId;                      // kSystemException
    std::uint32_t minor = 0;
    std::uint32_t completed = 0;
};

// The request id of a Fragment message's body (the 4 bytes after the header).
std::uint32_t fragmentRequestId(const unsigned char* body, bool little);

// Takes apart a Reply: message is the whole reply, header included, with the bodies of
// its fragments (after their request ids) appended. False when it is malformed.
bool readReply(const std::string& message, bool little, Reply& out);

}  // namespace gateway::giop

#endif
