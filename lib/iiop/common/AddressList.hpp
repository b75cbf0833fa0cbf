// A list of client addresses and networks, IPv4 and IPv6, as an administrator writes it
// ("127.0.0.1 ::1 10.1.0.0/16"): which clients may do something, asked by the client's
// address text.
#ifndef ZEB_LIB_IIOP_ADDRESSLIST_HPP
#define ZEB_LIB_IIOP_ADDRESSLIST_HPP

#include <array>
#include <string>
#include <vector>

namespace gateway {

class AddressList {
public:
    // Reads entries separated by blanks (spaces or tabs): an address, or an address, "/"
    // and a prefix length (0-32 for IPv4, 0-128 for IPv6); host bits beyond the prefix
    // are ignored. False, with the first entry that is none of these in bad and the list
    // unchanged, otherwise true. An empty text gives an empty list (nobody).
    bool parse(const std::string& text, std::string& bad);

    // True when address (a client address as text, IPv4 or IPv6; an IPv4 address mapped
    // into IPv6 counts as the IPv4 address) lies in one of the entries.
    bool allows(const char* address) const;

    // The entries as address masks in omniORB's transport-rule form ("10.1.0.0/16",
    // "::1/128"); each IPv4 entry also as its IPv4-mapped IPv6 network, which a listener
    // on an IPv6 address sees.
    std::vector<std::string> masks() const;

    bool empty() const { return _networks.empty(); }

private:
    struct Network {
        bool v6 = false;
        std::array<unsigned char, 16> bytes{};  // IPv4 in the first 4
        unsigned prefix = 0;
    };
    static bool read(const std::string& entry, Network& net);
    static bool contains(const Network& net, const unsigned char* bytes);

    std::vector<Network> _networks;
};

}  // namespace gateway

#endif
