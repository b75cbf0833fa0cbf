// The gateway's object configuration for tests that run olhttpd with libULMiiop10.
#include "testsupport.hpp"

namespace zebtest {

// Builds the obj.conf text by plain concatenation: the Init lines, the default object with its
// NameTrans rules, then the objects those rules name. The "@LIB@" and "@DOCS@" marks stay in the
// result for ServerRoot::setObjConf to replace. Option and parameter strings go in as they are, so
// the caller supplies their quotes.
std::string gatewayObjConf(const GatewayConfig &config)
{
    std::string text =
        "Init fn=\"load-modules\" shlib=\"@LIB@/libULMiiop10.so\" funcs=\"IIOPinit,IIOPexec,IIOPNameService\"\n";
    if (config.iiopInit) {
        text += "Init fn=\"IIOPinit\" LateInit=\"yes\"";
        if (!config.initOptions.empty())
            text += " " + config.initOptions;
        text += "\n";
    }
    text += "\n"
            "<Object name=\"default\">\n"
            "NameTrans fn=\"pfx2dir\" from=\"/iiop\" dir=\"/iiop\" name=\"iiopexec\"\n"
            "NameTrans fn=\"assign-name\" from=\"/NameService*\" name=\"iiopnameservice\" stop=\"\"\n";
    // Each route is written twice, here as the rule that assigns the name and below as the object
    // of that name, so both loops must use the same string.
    for (const auto &route : config.execRoutes)
        text += "NameTrans fn=\"assign-name\" from=\"" + route.from + "\" name=\"" + route.name + "\" stop=\"\"\n";
    text += "NameTrans fn=\"document-root\" root=\"@DOCS@\"\n"
            "Service fn=\"send-file\"\n"
            "</Object>\n"
            "\n"
            "<Object name=\"iiopexec\">\n"
            "Service fn=\"IIOPexec\"\n"
            "</Object>\n"
            "\n"
            "<Object name=\"iiopnameservice\">\n"
            "Service fn=\"IIOPNameService\"\n"
            "</Object>\n";
    for (const auto &route : config.execRoutes) {
        text += "\n<Object name=\"" + route.name + "\">\nService fn=\"IIOPexec\"";
        if (!route.params.empty())
            text += " " + route.params;
        text += "\n</Object>\n";
    }
    return text;
}

} // namespace zebtest
