// ScopedEnv: sets or unsets an environment variable for one test and restores it
// afterwards.
#ifndef NLS_TESTS_SCOPED_ENV_H
#define NLS_TESTS_SCOPED_ENV_H

#include <cstdlib>
#include <string>

// Objects covering the same variable must be destroyed in reverse order of creation for the first
// value to return.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // Copied before the change, since setenv and unsetenv may invalidate getenv's text.
        if (had_) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Not copied, so the caller's string must outlive the object.
    const char* name_;
    // Tells an unset variable from an empty one.
    bool had_;
    std::string old_;
};

#endif
