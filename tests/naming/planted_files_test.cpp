// Files planted in the naming folder by an ordinary local user, against the real host
// server with the gateway plug-in run as root. The folder is world-writable, as older
// installations left it. Each row: the server starts promptly and serves its naming
// service, nothing is written through a planted link (the root-owned 0600 file it points
// to is unchanged), and a special file planted as the store is moved aside, not read.
#include "naming_http_fixture.hpp"
#include "root_only.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>

using namespace zebtest;

namespace {

struct Paths {
    std::string folder, ior, sav, fresh, secret;
};

struct PlantRow {
    std::string what;
    // Run as the ordinary user before the server starts; answers 0 when planted.
    std::function<int(const Paths&)> plantBeforeStart;
    // Run as the ordinary user in a loop while the server saves changes (may be empty).
    std::function<void(const Paths&)> plantWhileSaving;
    std::string logLine;  // when not empty: a line the error log must hold
};

const char kSecret[] = "root's own secret\n";

HttpResponse putBinding(int port, const std::string& name, const std::string& ior)
{
    return httpExchange(port, "PUT /NameService/WAS/" + name + " HTTP/1.0\r\nContent-Length: " +
                                  std::to_string(ior.size()) + "\r\n\r\n" + ior);
}

}  // namespace

TEST(PlantedFiles, AttackTable)
{
    namingtest::testOrb();
    const std::vector<PlantRow> rows = {
        {"IOR file replaced by a link to a root-owned file",
         [](const Paths& p) { return ::symlink(p.secret.c_str(), p.ior.c_str()); }, nullptr, ""},
        {"link at the store's temporary name before start",
         [](const Paths& p) { return ::symlink(p.secret.c_str(), p.fresh.c_str()); }, nullptr, ""},
        {"link raced in at the store's temporary name while 100 changes are saved",
         [](const Paths&) { return 0; },
         [](const Paths& p) {
             ::unlink(p.fresh.c_str());
             ::symlink(p.secret.c_str(), p.fresh.c_str());
         },
         ""},
        {"FIFO as the store", [](const Paths& p) { return ::mkfifo(p.sav.c_str(), 0666); }, nullptr,
         "IIOPinit rejected name service store ../../zeb/NameService/test.sav: a FIFO"},
        {"link to /dev/zero as the store",
         [](const Paths& p) { return ::symlink("/dev/zero", p.sav.c_str()); }, nullptr,
         "IIOPinit rejected name service store ../../zeb/NameService/test.sav: a symbolic link"},
    };
    // One row; a fatal failure ends the row, not the table.
    auto runRow = [](const PlantRow& row) {
        ServerRoot server;
        server.setObjConf(gatewayObjConf(GatewayConfig{}));
        Paths p;
        p.folder = server.root() + "/zeb/NameService";
        p.ior = p.folder + "/" + server.serverId() + ".IOR";
        p.sav = p.folder + "/" + server.serverId() + ".sav";
        p.fresh = p.folder + "/" + server.serverId() + ".new";
        p.secret = server.root() + "/secret";
        writeFile(p.secret, kSecret, 0600);
        for (const std::string& dir : {server.root(), server.root() + "/zeb"})
            ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(p.folder.c_str(), 0777), 0);
        ASSERT_EQ(namingtest::runAsOrdinaryUser([&] { return row.plantBeforeStart(p); }), 0);

        ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
        HttpResponse root;
        ASSERT_TRUE(waitUntil(
            [&] { return (root = httpGet(server.port(), "/NameService")).status == 200; }, 15s))
            << server.errorLog();
        if (row.plantWhileSaving) {
            namingtest::OrdinaryUserLoop planter([&] { row.plantWhileSaving(p); });
            ASSERT_TRUE(planter.running());
            for (int i = 0; i < 100; ++i) {
                EXPECT_EQ(putBinding(server.port(), "s" + std::to_string(i), root.body).status,
                          200);
            }
        }

        // Nothing written through a link: the root-owned file is as it was.
        struct stat st;
        ASSERT_EQ(::lstat(p.secret.c_str(), &st), 0);
        EXPECT_EQ(readFile(p.secret), kSecret);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, 0u);
        // The IOR file is a file of the server's own, holding the root's reference.
        ASSERT_EQ(::lstat(p.ior.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(readFile(p.ior), root.body);
        if (!row.logLine.empty()) {
            EXPECT_NE(server.errorLog().find(row.logLine), std::string::npos) << server.errorLog();
        }
        // The store the server keeps is its own regular file, and a change is still saved.
        EXPECT_EQ(putBinding(server.port(), "last", root.body).status, 200);
        ASSERT_EQ(::lstat(p.sav.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        server.stop();
    };
    const std::string notRoot = namingtest::whyNotRoot();
    for (const PlantRow& row : rows) {
        SCOPED_TRACE(row.what);
        if (!notRoot.empty()) {
            std::cout << "skipped \"" << row.what
                      << "\": an ordinary user plants for a root server: " << notRoot << "\n";
            continue;
        }
        runRow(row);
    }
}
