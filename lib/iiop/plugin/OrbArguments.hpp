// The ORB argument vector that IIOPinit builds from its Init directive's parameters.
#ifndef ZEB_LIB_IIOP_ORBARGUMENTS_HPP
#define ZEB_LIB_IIOP_ORBARGUMENTS_HPP

#include <functional>
#include <string>
#include <vector>

namespace gateway {

// Holds the option texts and a null-terminated char* vector over them, in the form the
// ORB's initialisation takes (no program name: the first option stands at index 0).
class OrbArguments {
public:
    // param answers a directive parameter's value, or null when the directive lacks it.
    explicit OrbArguments(const std::function<const char*(const char*)>& param);
    OrbArguments(const OrbArguments&) = delete;
    OrbArguments& operator=(const OrbArguments&) = delete;

    int count() const { return static_cast<int>(_texts.size()); }
    char** vector() { return _argv.data(); }
    const std::vector<std::string>& texts() const { return _texts; }

    // True for a directive parameter that enters the vector.
    static bool isParameter(const char* name);

private:
    std::vector<std::string> _texts;
    std::vector<char*> _argv;  // points into _texts, then a null entry
};

}  // namespace gateway

#endif
