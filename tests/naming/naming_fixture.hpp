// Shared set-up of the in-process naming tests: a loopback-only ORB, a fresh server root
// per test (the process works two levels below it, so the store lands in <root>/zeb/
// NameService), a server id of its own, captured log lines and store-file readers.
#ifndef ZEB_TESTS_NAMING_FIXTURE_HPP
#define ZEB_TESTS_NAMING_FIXTURE_HPP

#include "naming/NameSrv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace namingtest {

CORBA::ORB_ptr testOrb();

CosNaming::Name N(std::initializer_list<std::pair<const char*, const char*>> parts);
CosNaming::Name path(const char* slashSeparated);   // kinds empty

struct LogLine { int degree; std::string text; };
std::vector<LogLine> logLines();
void clearLog();
bool logged(int degree, const std::string& text);
bool loggedContaining(int degree, const std::string& part);

std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
bool exists(const std::string& path);

// What one store file holds, read back through the persistence module.
struct StoredBinding { std::string id, kind, ior; CosNaming::BindingType type; };
struct StoredContext {
    std::string serviceName, instanceName, containing;
    std::vector<StoredBinding> bindings;
};
struct StoreView {
    bool ok = false;
    std::vector<StoredContext> contexts;
    std::uint32_t waterMark = 0;
    const StoredContext* find(const std::string& serviceName) const;
};
StoreView readStore(const std::string& path);

class NamingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string storePath(const char* suffix) const;   // absolute
    // Restores or creates the service as start-up does; answers the root.
    CosNaming::NamingContext_ptr start();
    // Drops every context and servant and reads the store again, as a restart does.
    CosNaming::NamingContext_ptr restart();

    std::string root_;      // server root (temporary)
    std::string serverId_;
    std::string oldCwd_;
};

}  // namespace namingtest

#endif
