// A naming service (omniNames on a loopback port) with the context "WAS" and the root's
// IOR file where services look for it, plus helpers to start services against it and
// to find them.  Lets service processes be tested over real IIOP without a web server.
#pragma once

#include "iiop/HttpServer.hpp"
#include "testsupport.hpp"

#include <omniORB4/Naming.hh>

#include <string>
#include <vector>

class NamingHarness {
public:
    NamingHarness();
    ~NamingHarness();
    bool ok() const { return _ok; }
    const std::string& root() const { return _root.path(); }

    // Starts a service program with the environment that leads it to the IOR file and
    // waits until it bound "WAS/<name>" for every name given; its stdout/stderr go to
    // files under the root.
    zebtest::Process startService(const std::string& program, const std::vector<std::string>& names,
                                  std::vector<std::string> args = {});
    // The object bound under WAS/<name>, nil when none.
    CORBA::Object_ptr resolve(const std::string& name);
    std::string serviceLog(const std::string& program) const;

private:
    bool startNames(int attempt);   // omniNames on a fresh port, with "WAS" bound

    zebtest::TempDir _root{"appapi"};
    zebtest::Process _names;
    CosNaming::NamingContext_var _ctx;
    int _port = 0;
    int _closedPort = 0;
    int _closedFd = -1;   // bound, never listening: connections to _closedPort are refused
    bool _ok = false;
};
