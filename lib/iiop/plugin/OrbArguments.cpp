#include "plugin/OrbArguments.hpp"

OrbArguments::OrbArguments(const std::function<const char*(const char*)>& param)
{
    // Flags whose presence alone counts.
    for (const char* flag : {"OAshm", "OAnoshm"})
        if (param(flag) != nullptr)
            _texts.push_back(std::string("-") + flag);

    const char* agentaddr = param("ORBagentaddr");
    _texts.push_back("-ORBagentaddr");
    _texts.push_back(agentaddr != nullptr ? agentaddr : "127.0.0.1");

    // Options passed on with their value, in this order.
    for (const char* opt : {"ORBagentport", "ORBsendbufsize", "OAsendbufsize", "ORBrcvbufsize",
                            "OArcvbufsize", "ORBmbufsize", "ORBshmsize", "OAport"}) {
        if (const char* v = param(opt)) {
            _texts.push_back(std::string("-") + opt);
            _texts.push_back(v);
        }
    }
    _texts.push_back("-ORBagent");
    _texts.push_back("0");

    _argv.reserve(_texts.size() + 1);
    for (std::string& t : _texts)
        _argv.push_back(t.data());
    _argv.push_back(nullptr);
}
