/*
 * Turns a text of addresses and networks into binary entries and tests client addresses against
 * them. Parsing clears each entry's host bits, and the later comparison relies on that, since it
 * masks only the client's side. A list that has not been parsed successfully has no entries and so
 * allows nobody. The entries can also be turned back into text masks, IPv4 ones in two forms.
 */
#include "common/AddressList.hpp"

#include <arpa/inet.h>

#include <cstring>

namespace {

const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Clears the bits past prefix in the first size bytes.
void clearHostBits(unsigned char* bytes, std::size_t size, unsigned prefix)
{
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned bit = static_cast<unsigned>(i) * 8;
        if (bit >= prefix)
            bytes[i] = 0;
        else if (prefix - bit < 8)
            bytes[i] &= static_cast<unsigned char>(0xff << (8 - (prefix - bit)));
    }
}

bool readPrefix(const std::string& text, unsigned max, unsigned& prefix)
{
    // At most three digits keeps n at 999 or less, so it cannot overflow before the check against
    // max. An entry ending in "/" is refused here.
    if (text.empty() || text.size() > 3)
        return false;
    unsigned n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > max)
        return false;
    prefix = n;
    return true;
}

std::string text(int family, const unsigned char* bytes)
{
    char out[INET6_ADDRSTRLEN] = {};
    return inet_ntop(family, bytes, out, sizeof out) != nullptr ? out : "";
}

}  // namespace

namespace gateway {

bool AddressList::read(const std::string& entry, Network& net)
{
    const std::size_t slash = entry.find('/');
    const std::string address = entry.substr(0, slash);
    net.v6 = address.find(':') != std::string::npos;
    if (inet_pton(net.v6 ? AF_INET6 : AF_INET, address.c_str(), net.bytes.data()) != 1)
        return false;
    const unsigned max = net.v6 ? 128 : 32;
    net.prefix = max;
    if (slash != std::string::npos && !readPrefix(entry.substr(slash + 1), max, net.prefix))
        return false;
    clearHostBits(net.bytes.data(), net.v6 ? 16 : 4, net.prefix);
    return true;
}

bool AddressList::contains(const Network& net, const unsigned char* bytes)
{
    const std::size_t whole = net.prefix / 8;
    // Whole bytes are compared first. A prefix of 0 compares none and matches every address of the
    // family; a prefix of 128 returns below before bytes[16] could be read.
    if (std::memcmp(net.bytes.data(), bytes, whole) != 0)
        return false;
    const unsigned rest = net.prefix % 8;
    if (rest == 0)
        return true;
    const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (bytes[whole] & mask) == net.bytes[whole];
}

bool AddressList::parse(const std::string& text, std::string& bad)
{
    // Entries are gathered in a local list and moved in at the end, so a bad entry leaves the old
    // list untouched.
    std::vector<Network> networks;
    std::size_t at = 0;
    for (;;) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        const std::size_t end = text.find_first_of(" \t", at);
        const std::string entry = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        Network net;
        if (!read(entry, net)) {
            bad = entry;
            return false;
        }
        networks.push_back(net);
        at = end;
    }
    _networks = std::move(networks);
    return true;
}

bool AddressList::allows(const char* address) const
{
    if (address == nullptr)
        return false;
    unsigned char bytes[16] = {};
    bool v6 = std::strchr(address, ':') != nullptr;
    if (inet_pton(v6 ? AF_INET6 : AF_INET, address, bytes) != 1)
        return false;
    if (v6 && std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) {
        std::memmove(bytes, bytes + 12, 4);
        v6 = false;
    }
    for (const Network& net : _networks)
        if (net.v6 == v6 && contains(net, bytes))
            return true;
    return false;
}

std::vector<std::string> AddressList::masks() const
{
    std::vector<std::string> out;
    for (const Network& net : _networks) {
        out.push_back(text(net.v6 ? AF_INET6 : AF_INET, net.bytes.data()) + "/" + std::to_string(net.prefix));
        if (net.v6)
            continue;
        unsigned char mapped[16] = {};
        std::memcpy(mapped, kMappedPrefix, sizeof kMappedPrefix);
        std::memcpy(mapped + 12, net.bytes.data(), 4);
        out.push_back(text(AF_INET6, mapped) + "/" + std::to_string(96 + net.prefix));
    }
    return out;
}

}  // namespace gateway
