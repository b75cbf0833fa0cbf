/*
 * Gives each test its own naming service inside the test process, and reads back what that service
 * logged and stored. SetUp moves the process into a temporary tree, picks a server id and directs
 * the service's log into a list behind one mutex; start then restores or creates the contexts, and
 * readStore turns a saved file into plain structs. The working directory and the loaded contexts
 * are process-wide, so two fixtures cannot overlap, and TearDown undoes both.
 */
#include "naming_fixture.hpp"

#include "iiop/NameLib.hpp"
#include "iiop/orbinit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

namespace namingtest {

namespace {
std::mutex logLock;
std::vector<LogLine> lines;
int fixtureCount = 0;

void captureLog(int degree, const char* text) {
    std::lock_guard<std::mutex> g(logLock);
    lines.push_back({degree, text});
}

void removeTree(const std::string& dir) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {}
}
}  // namespace

CORBA::ORB_ptr testOrb() {
    // The static runs orbinit once, on the first call, and later tests share that ORB. The
    // endpoint names no port, so a free one is chosen.
    static CORBA::ORB_ptr orb = [] {
        const char* argv[] = {"naming-test", "-ORBendPoint", "giop:tcp:127.0.0.1:", nullptr};
        return orbinit(3, const_cast<char**>(argv));
    }();
    return orb;
}

CosNaming::Name N(std::initializer_list<std::pair<const char*, const char*>> parts) {
    CosNaming::Name n;
    // The length must be set first: indexing a CORBA sequence is valid only below its length.
    n.length(static_cast<CORBA::ULong>(parts.size()));
    CORBA::ULong i = 0;
    for (const auto& p : parts) {
        n[i].id = CORBA::string_dup(p.first);
        n[i].kind = CORBA::string_dup(p.second);
        ++i;
    }
    return n;
}

CosNaming::Name path(const char* text) {
    safeName n(NameFromString(text, '/'));
    return *n();
}

std::vector<LogLine> logLines() {
    // Callers get a copy, so logged and loggedContaining search without holding the lock that
    // captureLog needs.
    std::lock_guard<std::mutex> g(logLock);
    return lines;
}

void clearLog() {
    std::lock_guard<std::mutex> g(logLock);
    lines.clear();
}

bool logged(int degree, const std::string& text) {
    for (const LogLine& l : logLines())
        if (l.degree == degree && l.text == text) return true;
    return false;
}

bool loggedContaining(int degree, const std::string& part) {
    for (const LogLine& l : logLines())
        if (l.degree == degree && l.text.find(part) != std::string::npos) return true;
    return false;
}

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
    // vector, just like an empty file.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The pointer leads into contexts, so it is valid only while this view lives and its vector is
// unchanged.
const StoredContext* StoreView::find(const std::string& serviceName) const {
    for (const StoredContext& c : contexts)
        if (c.serviceName == serviceName) return &c;
    return nullptr;
}

StoreView readStore(const std::string& path) {
    StoreView view;
    std::vector<unsigned char> bytes = readBytes(path);
    try {
        zebpersist::InStream in(bytes.data(), bytes.size());
        auto* raw = static_cast<OLContextList*>(in.getObject(OLContextList::myAtom));
        // The list leaves the stream's ownership before the unique_ptr takes it; otherwise both
        // would free it.
        in.adopt(raw);
        std::unique_ptr<OLContextList> list(raw);
        // Checked before anything is copied, so a file with trailing data leaves the view empty
        // and ok false.
        in.expectEnd();
        if (!list) return view;
        // The stream keeps owning the contexts; it frees them when it goes.
        for (OLRootNaming* c : list->contexts()) {
            StoredContext sc;
            sc.serviceName = c->serviceName();
            sc.instanceName = c->instanceName();
            if (c->containingContext()) sc.containing = c->containingContext()->serviceName();
            for (const auto& kv : c->table())
                sc.bindings.push_back({kv.second->get_id(), kv.second->get_kind(),
                                       kv.second->getObject(), kv.second->get_type()});
            view.contexts.push_back(sc);
        }
        view.waterMark = list->waterMark();
        view.ok = true;
    } catch (const zebpersist::FormatError&) {
    }
    return view;
}

void NamingTest::SetUp() {
    testOrb();
    char tmpl[] = "/tmp/zeb-naming-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ASSERT_EQ(::mkdir((root_ + "/zeb").c_str(), 0775), 0);
    ASSERT_EQ(::mkdir((root_ + "/https-x").c_str(), 0775), 0);
    ASSERT_EQ(::mkdir((root_ + "/https-x/config").c_str(), 0775), 0);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    // The service's relative path ../../zeb/NameService now resolves to the folder storePath
    // names, for example <root>/zeb/NameService/srv1.sav.
    ASSERT_EQ(::chdir((root_ + "/https-x/config").c_str()), 0);
    serverId_ = "srv" + std::to_string(++fixtureCount);
    zebnaming::OLNamingSetServerId(serverId_.c_str());
    zebnaming::OLNamingSetLogSink(captureLog);
    clearLog();
}

void NamingTest::TearDown() {
    // Contexts go first, while the log sink and the folder still exist; the process then leaves
    // the tree before it is deleted.
    OLContextList::resetForTesting();
    zebnaming::OLNamingSetLogSink(nullptr);
    if (::chdir(oldCwd_.c_str()) != 0) {}
    removeTree(root_);
}

std::string NamingTest::storePath(const char* suffix) const {
    return root_ + "/zeb/NameService/" + serverId_ + "." + suffix;
}

CosNaming::NamingContext_ptr NamingTest::start() {
    return zebnaming::OLNamingRestoreOrCreate(serverId_.c_str(), "WAS");
}

CosNaming::NamingContext_ptr NamingTest::restart() {
    OLContextList::resetForTesting();
    // Cleared after the reset, so a test sees only lines logged by the second start.
    clearLog();
    return start();
}

}  // namespace namingtest
