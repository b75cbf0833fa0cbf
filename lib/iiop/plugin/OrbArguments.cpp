#include "plugin/OrbArguments.hpp"

#include <cstring>

namespace {

// Options passed on with their value, in this order.
const char* const kValueOptions[] = {"ORBagentport", "ORBsendbufsize", "OAsendbufsize",
                                     "ORBrcvbufsize", "OArcvbufsize", "ORBmbufsize",
                                     "ORBshmsize", "OAport"};
// Flags whose presence alone counts.
const char* const kFlags[] = {"OAshm", "OAnoshm"};

}  // namespace

bool gateway::OrbArguments::isParameter(const char* name)
{
    if (name == nullptr)
        return false;
    for (const char* known : kFlags)
        if (std::strcmp(name, known) == 0)
            return true;
    for (const char* known : kValueOptions)
        if (std::strcmp(name, known) == 0)
            return true;
    return std::strcmp(name, "ORBagentaddr") == 0 || std::strcmp(name, "OAipaddr") == 0;
}

gateway::OrbArguments::OrbArguments(const std::function<const char*(const char*)>& param)
{
    for (const char* flag : kFlags)
        if (param(flag) != nullptr)
            _texts.push_back(std::string("-") + flag);

    const char* agentaddr = param("ORBagentaddr");
    _texts.push_back("-ORBagentaddr");
    _texts.push_back(agentaddr != nullptr ? agentaddr : "127.0.0.1");

    for (const char* opt : kValueOptions) {
        if (const char* v = param(opt)) {
            _texts.push_back(std::string("-") + opt);
            _texts.push_back(v);
        }
    }
    _texts.push_back("-ORBagent");
    _texts.push_back("0");
    // The address to listen on and to publish comes after the fixed vector, so the
    // vector of a directive without it is unchanged (the ORB layer then uses 127.0.0.1).
    if (const char* ipaddr = param("OAipaddr")) {
        _texts.push_back("-OAipaddr");
        _texts.push_back(ipaddr);
    }

    _argv.reserve(_texts.size() + 1);
    for (std::string& t : _texts)
        _argv.push_back(t.data());
    _argv.push_back(nullptr);
}
