/*
 * Reads the gateway's settings from the Init directive's parameter block, checks them, and stores
 * them in shared state or passes them to the parts they control. A bad number is logged and the
 * value in force stays, whereas a bad or empty address list makes readNamingWriters return false,
 * on which IIOPinit refuses to start. The two timeout functions turn seconds into milliseconds for
 * the ORB, so IIOPinit calls them only after readInitParameters has stored the call limit.
 */
#include "plugin/InitParameters.hpp"

#include "plugin/CallsInFlight.hpp"
#include "plugin/FastPathCall.hpp"
#include "plugin/OwnConnection.hpp"
#include "plugin/OrbArguments.hpp"
#include "plugin/PluginState.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Seconds: the call limit in milliseconds must fit the ORB's 32-bit unsigned value.
constexpr long kMaxCallTimeout = 4000000;
constexpr long kMaxServiceCalls = 1000000;
constexpr long kMaxCallsInFlight = 1000000;
constexpr unsigned long kMaxConnectMillis = 10000;

// Parameters of the Init directive that the host itself reads.
bool isHostParameter(const char* name)
{
    return std::strcmp(name, "fn") == 0 || std::strcmp(name, "LateInit") == 0;
}

// These names are read one by one elsewhere in this file. Listing them here only keeps them from
// being reported as unknown, so a new parameter needs an entry here as well.
bool isLimitParameter(const char* name)
{
    return std::strcmp(name, "ZEBCallTimeout") == 0 || std::strcmp(name, "ZEBServiceMaxCalls") == 0 ||
           std::strcmp(name, "ZEBMaxCallsInFlight") == 0 || std::strcmp(name, "ZEBFastPath") == 0 ||
           std::strcmp(name, "ZEBOwnConnection") == 0 ||
           std::strcmp(name, "ZEBNamingWriters") == 0;
}

// A missing or unusable parameter leaves target as it was, so whatever it held before the call
// serves as the default.
void readLimit(const pblock* pb, const char* name, long max, std::atomic<int>& target)
{
    const char* text = INTpblock_findval(name, pb);
    if (text == nullptr)
        return;
    int value = 0;
    if (gateway::parseBoundedCount(text, max, value)) {
        target = value;
        INTlog_ereport(LOG_DEGREE_INFORM, "IIOPinit - %s set to %d.", name, value);
        return;
    }
    INTlog_ereport(LOG_DEGREE_MISCONFIG, "IIOPinit - %s \"%s\" is not a whole number from 0 to %ld; %d is used.",
                   name, text, max, target.load());
}

}  // namespace

bool gateway::parseBoundedCount(const char* text, long max, int& value)
{
    // Demanding a digit first refuses the empty string and also the leading blanks and signs that
    // strtol would accept, such as " 5" or "-1".
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // Trailing text such as "30s" fails the end check. The bound on n also keeps the cast to int
    // below exact, provided max itself fits an int.
    if (errno != 0 || *end != '\0' || n > max)
        return false;
    value = static_cast<int>(n);
    return true;
}

bool gateway::readNamingWriters(const pblock* pb)
{
    const char* text = pb != nullptr ? INTpblock_findval("ZEBNamingWriters", pb) : nullptr;
    if (text == nullptr)
        text = kDefaultNamingWriters;
    AddressList list;
    std::string bad;
    if (!list.parse(text, bad)) {
        INTlog_ereport(LOG_DEGREE_FAILURE,
                       "IIOPinit - ZEBNamingWriters entry \"%s\" is not an address or network "
                       "(a.b.c.d, a.b.c.d/n, an IPv6 address, IPv6/n); the gateway does not start.",
                       bad.c_str());
        return false;
    }
    if (list.empty()) {
        INTlog_ereport(LOG_DEGREE_FAILURE, "%s",
                       "IIOPinit - ZEBNamingWriters lists no address: no service could call back; "
                       "the gateway does not start.");
        return false;
    }
    // Replaced only once both checks have passed, so a refused list leaves the previous one in
    // place.
    NamingWriters = list;
    INTlog_ereport(LOG_DEGREE_INFORM, "IIOPinit - ZEBNamingWriters set to \"%s\".", text);
    return true;
}

// Widened before multiplying: the largest accepted limit, 4000000 seconds, gives 4000000000, which
// would overflow a 32-bit int. Zero stays zero.
unsigned long gateway::callTimeoutMillis()
{
    const int seconds = CallTimeout.load();
    return seconds > 0 ? static_cast<unsigned long>(seconds) * 1000UL : 0;
}

// The smaller of the call limit and ten seconds: 3 gives 3000, 30 gives 10000, and 0 or less also
// gives 10000, so connecting is bounded even when calls have no positive limit.
unsigned long gateway::connectTimeoutMillis(int callTimeoutSeconds)
{
    if (callTimeoutSeconds <= 0)
        return kMaxConnectMillis;
    const unsigned long call = static_cast<unsigned long>(callTimeoutSeconds) * 1000UL;
    return call < kMaxConnectMillis ? call : kMaxConnectMillis;
}

void gateway::readInitParameters(const pblock* pb)
{
    if (pb == nullptr)
        return;
    readLimit(pb, "ZEBCallTimeout", kMaxCallTimeout, gateway::CallTimeout);
    readLimit(pb, "ZEBServiceMaxCalls", kMaxServiceCalls, gateway::ServiceMaxCalls);
    // The cap sits behind a getter and setter while readLimit needs an atomic, so a local copy
    // stands in. It starts from the current cap, so a missing or bad parameter writes the same
    // value back.
    std::atomic<int> callsInFlight{gateway::CallsInFlight::process().cap()};
    readLimit(pb, "ZEBMaxCallsInFlight", kMaxCallsInFlight, callsInFlight);
    gateway::CallsInFlight::process().setCap(callsInFlight.load());
    // The fast path is on unless the directive says ZEBFastPath="off".
    const char* fastPath = INTpblock_findval("ZEBFastPath", pb);
    // Only the exact lower-case "off" switches it off; "Off" or "0" leaves it on.
    fastpath::setGatewayEnabled(fastPath == nullptr || std::strcmp(fastPath, "off") != 0);
    // So is Run over the gateway's own connections, unless ZEBOwnConnection="off".
    const char* own = INTpblock_findval("ZEBOwnConnection", pb);
    gateway::setOwnConnectionEnabled(own == nullptr || std::strcmp(own, "off") != 0);
    // This pass sets nothing. It only reports names that nobody claims, so that a misspelt
    // parameter shows up in the log.
    for (const pb_entry* e = pb->head; e != nullptr; e = e->next) {
        const char* name = e->param != nullptr ? e->param->name : nullptr;
        if (name == nullptr || isHostParameter(name) || isLimitParameter(name) ||
            gateway::OrbArguments::isParameter(name))
            continue;
        INTlog_ereport(LOG_DEGREE_MISCONFIG, "IIOPinit - unknown parameter %s ignored.", name);
    }
}
