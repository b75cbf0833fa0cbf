// A small program that hosts the naming service on a loopback endpoint, as the web server
// does: it restores the store (or creates the root and "WAS"), writes the root's
// reference to a file and serves until it is killed.
//   naming_test_server <working-dir> <server-id> <port, 0 for any> <ior-file> [nosync]
// "nosync" makes saves skip their fsyncs (the naming benchmark measures what they cost).
#include "naming/NameSrv.hpp"
#include "iiop/orbinit.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "nosync")) {
        std::cerr << "usage: naming_test_server <working-dir> <server-id> <port> <ior-file> [nosync]\n";
        return 2;
    }
    if (argc == 6) OLContextList::setSyncForTesting(false);
    if (::chdir(argv[1]) != 0) {
        std::perror("chdir");
        return 2;
    }
    std::string endpoint = std::string("giop:tcp:127.0.0.1:") + (std::string(argv[3]) == "0" ? "" : argv[3]);
    const char* orbArgs[] = {argv[0], "-ORBendPoint", endpoint.c_str(), nullptr};
    try {
        CORBA::ORB_ptr orb = orbinit(3, const_cast<char**>(orbArgs));
        zebnaming::OLNamingSetServerId(argv[2]);
        CosNaming::NamingContext_var root = zebnaming::OLNamingRestoreOrCreate(argv[2], "WAS");
        if (CORBA::is_nil(root)) {
            std::cerr << "no naming service\n";
            return 1;
        }
        CORBA::String_var ior = orb->object_to_string(root);
        // Written beside and renamed, so a reader never sees half a reference.
        std::string tmp = std::string(argv[4]) + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            out << ior.in();
        }
        if (std::rename(tmp.c_str(), argv[4]) != 0) {
            std::perror("rename");
            return 1;
        }
        orb->run();
    } catch (const CORBA::Exception& e) {
        std::cerr << "naming_test_server: " << e._name() << "\n";
        return 1;
    }
    return 0;
}
