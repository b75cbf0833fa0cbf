// The naming service's HTTP interface in the real host server with the gateway plug-in.
#include "naming_http_fixture.hpp"

#include <chrono>
#include <thread>

using namespace zebtest;
using namespace std::chrono_literals;
using namingtest::NamingHttp;
using namingtest::contextFrom;

// Drives the naming service by HTTP requests to a running server and checks the answers against
// CORBA calls, the server's error log and the saved store. GET returns the stringified reference
// of a name, while PUT and POST bind the reference sent in the body, or create a context when the
// path ends in a slash. References read over HTTP are turned back into objects, so that both ways
// into the service are seen to reach the same contexts. Several failures are told apart only by
// their log line, since the status alone does not name the cause.
TEST_F(NamingHttp, FirstStartServesRootAndWAS) {
    const std::string id = server.serverId();
    HttpResponse root = request("GET", "/NameService");
    ASSERT_EQ(root.status, 200) << server.errorLog();
    EXPECT_EQ(root.body.rfind("IOR:", 0), 0u);
    EXPECT_EQ(root.header("content-length"), std::to_string(root.body.size()));
    // A second GET must give the same text, as clients may keep the reference.
    EXPECT_EQ(request("GET", "/NameService").body, root.body);

    HttpResponse was = request("GET", "/NameService/WAS");
    ASSERT_EQ(was.status, 200);
    EXPECT_EQ(was.header("content-length"), std::to_string(was.body.size()));
    CosNaming::NamingContext_var rootCtx = contextFrom(root.body);
    CORBA::Object_var wasObj = rootCtx->resolve(namingtest::N({{"WAS", ""}}));
    CORBA::Object_var wasFromHttp = namingtest::testOrb()->string_to_object(was.body.c_str());
    // Compared as objects: the reference found through CORBA and the one from the HTTP body must
    // lead to the same context.
    EXPECT_TRUE(wasObj->_is_equivalent(wasFromHttp));

    namingtest::StoreView view = namingtest::readStore(sav());
    ASSERT_TRUE(view.ok);
    ASSERT_EQ(view.contexts.size(), 2u);
    // A service name is the instance name, a ten-digit number and the server id. The root uses the
    // server id as its instance name and has number 0; WAS has number 1.
    EXPECT_EQ(view.contexts[0].serviceName, id + "0000000000" + id);
    EXPECT_EQ(view.contexts[1].serviceName, "WAS0000000001" + id);
    ASSERT_EQ(view.contexts[0].bindings.size(), 1u);
    EXPECT_EQ(view.contexts[0].bindings[0].id, "WAS");
    // The .bak file holds the state one save earlier than the .sav file, so it shows the step
    // between creating WAS and binding it.
    namingtest::StoreView bak = namingtest::readStore(server.root() + "/zeb/NameService/" + id + ".bak");
    ASSERT_TRUE(bak.ok);
    EXPECT_TRUE(bak.contexts[0].bindings.empty());   // "WAS" registered, not yet bound
    EXPECT_TRUE(logHas("IIOPinit creating new empty name service"));

    EXPECT_EQ(request("GET", "/NameService/nope").status, 404);
}

TEST_F(NamingHttp, PutCreatesContextsAndBindsReferences) {
    // The trailing slash asks for a context, and "p" has the missing parents made as well: "a" is
    // created first, then "b" inside it.
    HttpResponse made = request("PUT", "/NameService/a/b/?p");
    ASSERT_EQ(made.status, 200) << server.errorLog();
    EXPECT_EQ(made.body, "Created Name Context a/b\n");
    EXPECT_EQ(request("GET", "/NameService/a").status, 200);
    EXPECT_EQ(request("GET", "/NameService/a/b").status, 200);

    HttpResponse without = request("PUT", "/NameService/x/y/");   // no "p": x is missing
    EXPECT_EQ(without.status, 500);
    EXPECT_TRUE(logHas("Failed to create CosNaming context x/y\n"));

    std::string rootIor = request("GET", "/NameService").body;
    HttpResponse bound = request("PUT", "/NameService/WAS/svc", rootIor);
    EXPECT_EQ(bound.status, 200);
    EXPECT_EQ(bound.body, "Created WAS/svc\n");
    EXPECT_EQ(request("GET", "/NameService/WAS/svc").body, rootIor);
    // Bound again: rebinds.
    std::string wasIor = request("GET", "/NameService/WAS").body;
    // POST on a bound name replaces the reference just as a new binding would, and it gives the
    // same "Created" answer.
    EXPECT_EQ(request("POST", "/NameService/WAS/svc", wasIor).body, "Created WAS/svc\n");
    EXPECT_EQ(request("GET", "/NameService/WAS/svc").body, wasIor);

    // "p" works for references too: the contexts "p" and "p/q" are made before "obj" is bound in
    // the inner one.
    HttpResponse deep = request("PUT", "/NameService/p/q/obj?p", rootIor);
    EXPECT_EQ(deep.body, "Created p/q/obj\n");

    // A binding into a missing context fails: 500 and the line without a blank before the
    // name.
    std::vector<unsigned char> before = namingtest::readBytes(sav());
    HttpResponse lost = request("PUT", "/NameService/nowhere/obj", rootIor);
    EXPECT_EQ(lost.status, 500);
    EXPECT_TRUE(logHas("Failed to create objectnowhere/obj\n"));
    // The failed bind must neither touch the saved file nor leave the missing parent behind, which
    // the 404 below confirms.
    EXPECT_EQ(namingtest::readBytes(sav()), before);
    EXPECT_EQ(request("GET", "/NameService/nowhere").status, 404);
}

// Three unusable bodies are tried: none at all, text that is no reference, and one with a far too
// large announced length. The store is copied once and compared after the last.
TEST_F(NamingHttp, BadBodiesChangeNothing) {
    std::vector<unsigned char> before = namingtest::readBytes(sav());
    HttpResponse empty = request("POST", "/NameService/WAS/svc");
    // The test only requires that the status is not 200; the log line shows that the body was the
    // reason. It names the method and the path, which keeps the three cases apart.
    EXPECT_NE(empty.status, 200);
    EXPECT_TRUE(logHas("Invalid object reference provided in IIOPNameService POST for WAS/svc"));
    EXPECT_EQ(request("PUT", "/NameService/WAS/svc", "not a reference").status == 200, false);
    EXPECT_TRUE(logHas("Invalid object reference provided in IIOPNameService PUT for WAS/svc"));
    // A body announced far beyond any reference is refused without being read.
    HttpResponse huge = request("PUT", "/NameService/WAS/big", "", "Content-Length: 100000000\r\n");
    // No body follows the announced 100000000 bytes, so an answer can come only if the server does
    // not wait for them.
    EXPECT_NE(huge.status, 200);
    EXPECT_TRUE(logHas("Invalid object reference provided in IIOPNameService PUT for WAS/big"));
    EXPECT_EQ(namingtest::readBytes(sav()), before);
    EXPECT_EQ(request("GET", "/NameService/WAS/svc").status, 404);
}

TEST_F(NamingHttp, BodyArrivingInPiecesIsReadWhole) {
    std::string rootIor = request("GET", "/NameService").body;
    HttpConnection c(server.port());
    ASSERT_TRUE(c.isOpen());
    std::string head = "PUT /NameService/WAS/slow HTTP/1.0\r\nContent-Length: " + std::to_string(rootIor.size()) +
                       "\r\n\r\n";
    // The head and the first 40 characters of the reference go out together and the rest follows
    // 200 ms later. A server that took its first read for the whole body would see a cut-off
    // reference and refuse it.
    ASSERT_TRUE(c.send(head + rootIor.substr(0, 40)));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(c.send(rootIor.substr(40)));
    HttpResponse r = c.readResponse();
    EXPECT_EQ(r.status, 200) << server.errorLog();
    EXPECT_EQ(r.body, "Created WAS/slow\n");
    // Reading the binding back shows that both pieces were joined without loss.
    EXPECT_EQ(request("GET", "/NameService/WAS/slow").body, rootIor);
}

TEST_F(NamingHttp, RequestPathIsLoggedAsData) {
    // "%25" is an encoded "%": the name holds "%s%n%x" itself.
    HttpResponse r = request("POST", "/NameService/WAS/%25s%25n%25x");
    EXPECT_NE(r.status, 200);
    // The request has no body, so it fails and its path goes to the log. The name must appear
    // there letter for letter; used as a printf format, its "%s", "%n" and "%x" would be acted on
    // instead of printed.
    EXPECT_TRUE(logHas("Invalid object reference provided in IIOPNameService POST for WAS/%s%n%x"))
        << r.status << "\n" << server.errorLog();
    EXPECT_EQ(request("GET", "/NameService").status, 200);   // the server lives on
}

// Makes nested contexts and a binding, restarts the server and expects the same names and the same
// reference texts.
TEST_F(NamingHttp, RestartKeepsBindingsAndReferences) {
    ASSERT_EQ(request("PUT", "/NameService/a/b/?p").status, 200);
    std::string rootIor = request("GET", "/NameService").body;
    ASSERT_EQ(request("PUT", "/NameService/WAS/svc", rootIor).status, 200);
    std::string wasBefore = request("GET", "/NameService/WAS").body;

    // The new server reads its state from the file, so the old one is stopped first. Requests must
    // then wait until naming answers again, which can be later than the return of start().
    server.stop();
    ASSERT_TRUE(server.start()) << server.errorLog() << server.serverOutput();
    waitForNaming();
    EXPECT_TRUE(logHas("restored name service from ../../zeb/NameService/" + server.serverId() + ".sav"));
    EXPECT_EQ(request("GET", "/NameService/a/b").status, 200);
    EXPECT_EQ(request("GET", "/NameService/WAS/svc").body, rootIor);
    // Same object names on the same ORB port: the references from before still work.
    EXPECT_EQ(request("GET", "/NameService/WAS").body, wasBefore);
    CosNaming::NamingContext_var was = contextFrom(wasBefore);
    CORBA::Object_var svc;
    // The client ORB may still hold a connection to the stopped server, so the first call can
    // fail. Up to three tries are made for these two exceptions; another one ends the test.
    for (int attempt = 0; attempt < 3 && CORBA::is_nil(svc); ++attempt) {
        try {
            svc = was->resolve(namingtest::N({{"svc", ""}}));
        } catch (const CORBA::COMM_FAILURE&) {   // the old connection died with the old server
        } catch (const CORBA::TRANSIENT&) {
        }
    }
    // Must stop the test, as svc is called through below and is still nil if all tries failed.
    ASSERT_FALSE(CORBA::is_nil(svc));
    CosNaming::NamingContext_var rootCtx = contextFrom(rootIor);
    EXPECT_TRUE(svc->_is_equivalent(rootCtx));
    // The root's binding of WAS holds the recreated servant's reference.
    namingtest::StoreView view = namingtest::readStore(sav());
    ASSERT_TRUE(view.ok);
    for (const auto& b : view.contexts[0].bindings) {
        if (b.id == "WAS") {
            // Comparing the text is enough here, because the reference of WAS was just seen to be
            // the same before and after the restart.
            EXPECT_EQ(b.ior, wasBefore);
        }
    }
}
