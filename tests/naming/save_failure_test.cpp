// A save that fails is answered as a failure: the operation raises a CORBA system
// exception (completed no), its change is undone in memory, the store files stay as they
// were, and the next good save writes the store without the change.
#include "naming_fixture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace namingtest;

namespace {

// Everything the naming service holds in memory: each listed context with its bindings.
std::string memoryView()
{
    std::string out;
    for (OLRootNaming* c : OLContextList::TheContexts()->contexts()) {
        out += c->serviceName() + " {";
        ZEBSafeLock g(c->lock());
        for (const auto& kv : c->table()) {
            const CosNameEntry& e = *kv.second;
            out += " " + e.get_id() + "." + e.get_kind() +
                   (e.get_type() == CosNaming::ncontext ? "/" : "") + "=" + e.getObject();
        }
        out += " }\n";
    }
    return out;
}

std::uintmax_t fileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

}  // namespace

class SaveFailure : public NamingTest {
protected:
    void TearDown() override
    {
        OLContextList::setStoreSizeLimitForTesting(0);
        NamingTest::TearDown();
    }
    std::string folder() const { return root_ + "/zeb/NameService"; }
    // A file where the store folder was: nothing can be created in it, not even by root.
    void breakFolder()
    {
        ASSERT_EQ(::rename(folder().c_str(), (folder() + ".away").c_str()), 0);
        writeBytes(folder(), {'x'});
    }
    void mendFolder()
    {
        ASSERT_EQ(::unlink(folder().c_str()), 0);
        ASSERT_EQ(::rename((folder() + ".away").c_str(), folder().c_str()), 0);
    }
    CosNaming::NamingContext_var root;
};

namespace {

using Op = std::function<void(CosNaming::NamingContext_ptr root)>;

const Op nothing = [](CosNaming::NamingContext_ptr) {};

Op bindObject(const char* id)
{
    return [id](CosNaming::NamingContext_ptr root) { root->bind(N({{id, "k"}}), root); };
}

Op newContext(const char* id)
{
    return [id](CosNaming::NamingContext_ptr root) {
        CosNaming::NamingContext_var c = root->bind_new_context(N({{id, ""}}));
    };
}

}  // namespace

TEST_F(SaveFailure, EachChangeIsAnsweredAsAFailureAndUndone)
{
    enum class Fault { folder, limit };
    struct Row {
        const char* what;
        Op prepare;
        Op change;
        Fault fault;
    };
    const Row rows[] = {
        {"bind of a new name", nothing, bindObject("x"), Fault::folder},
        {"rebind of a bound object", bindObject("x"),
         [](CosNaming::NamingContext_ptr root) {
             CORBA::Object_var was = root->resolve(N({{"WAS", ""}}));
             root->rebind(N({{"x", ""}}), was);
         },
         Fault::folder},
        {"rebind of a new name", nothing,
         [](CosNaming::NamingContext_ptr root) {
             root->rebind(N({{"x", ""}}), root);
         },
         Fault::folder},
        {"bind_context", nothing,
         [](CosNaming::NamingContext_ptr root) {
             root->bind_context(N({{"c", ""}}), root);
         },
         Fault::folder},
        {"rebind_context of a bound context", newContext("c"),
         [](CosNaming::NamingContext_ptr root) {
             root->rebind_context(N({{"c", ""}}), root);
         },
         Fault::folder},
        {"unbind", bindObject("x"),
         [](CosNaming::NamingContext_ptr root) {
             root->unbind(N({{"x", ""}}));
         },
         Fault::folder},
        {"compound bind", nothing,
         [](CosNaming::NamingContext_ptr root) {
             root->bind(N({{"WAS", ""}, {"svc", ""}}), root);
         },
         Fault::folder},
        {"bind_new_context: its registration is not saved", nothing, newContext("n2"),
         Fault::folder},
        // The registration fits below the limit, the binding does not: the new context is
        // dropped again.
        {"bind_new_context: its binding is not saved", newContext("n1"), newContext("n2"),
         Fault::limit},
        {"destroy", newContext("d"),
         [](CosNaming::NamingContext_ptr root) {
             CORBA::Object_var o = root->resolve(N({{"d", ""}}));
             CosNaming::NamingContext_var d = CosNaming::NamingContext::_narrow(o);
             d->destroy();
         },
         Fault::folder},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OLContextList::resetForTesting();
        for (const char* suffix : {"sav", "bak"})
            ::unlink(storePath(suffix).c_str());
        root = start();
        row.prepare(root);
        const std::string memoryBefore = memoryView();
        const std::vector<unsigned char> sav = readBytes(storePath("sav"));
        const std::vector<unsigned char> bak = readBytes(storePath("bak"));
        if (row.fault == Fault::folder) {
            breakFolder();
        } else {
            // The last change of prepare was a bind_new_context as large as this one: its
            // registration grew the store from .bak's size to the size in between.
            OLContextList::setStoreSizeLimitForTesting(sav.size() + (sav.size() - bak.size()) / 2);
        }
        clearLog();

        bool raised = false;
        try {
            row.change(root);
        } catch (const CORBA::SystemException& e) {
            raised = true;
            EXPECT_STREQ(e._name(), row.fault == Fault::folder ? "PERSIST_STORE" : "NO_RESOURCES");
            EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
        }
        EXPECT_TRUE(raised) << "the failed save was not answered as a failure";
        EXPECT_TRUE(logged(3, "IIOPNameService - error saving name service to disk."));
        EXPECT_EQ(memoryView(), memoryBefore);
        if (row.fault == Fault::folder) {
            mendFolder();
            EXPECT_EQ(readBytes(storePath("sav")), sav);
            EXPECT_EQ(readBytes(storePath("bak")), bak);
        }  // else the registration and its removal were saved
        OLContextList::setStoreSizeLimitForTesting(0);

        // The next good save writes the store without the failed change.
        root->bind(N({{"good", ""}}), root);
        const std::string memoryAfter = memoryView();
        root = restart();
        EXPECT_EQ(memoryView(), memoryAfter);
    }
}

TEST_F(SaveFailure, StoreAboveTheLimitIsNotWrittenSoStartUpNeverRejectsIt)
{
    root = start();
    const std::size_t limit = readBytes(storePath("sav")).size() + 4096;
    OLContextList::setStoreSizeLimitForTesting(limit);
    std::vector<std::string> acknowledged;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "n" + std::to_string(i);
        try {
            root->bind(N({{name.c_str(), ""}}), root);
        } catch (const CORBA::NO_RESOURCES& e) {
            EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
            EXPECT_THROW(root->resolve(N({{name.c_str(), ""}})),
                         CosNaming::NamingContext::NotFound);
            break;
        }
        acknowledged.push_back(name);
    }
    ASSERT_FALSE(acknowledged.empty());
    ASSERT_LT(acknowledged.size(), 1000u);
    EXPECT_TRUE(
        loggedContaining(3, "bytes exceeds the limit of " + std::to_string(limit) + " bytes"));
    EXPECT_LE(fileSize(storePath("sav")), limit);

    root = restart();  // with the same limit
    EXPECT_TRUE(logged(
        6, "IIOPinit restored name service from ../../zeb/NameService/" + serverId_ + ".sav"));
    EXPECT_FALSE(loggedContaining(3, "rejected"));
    for (const std::string& name : acknowledged) {
        CORBA::Object_var o = root->resolve(N({{name.c_str(), ""}}));
    }
}

TEST_F(SaveFailure, FirstStartServesTheNamingServiceEvenWhenTheStoreCannotBeWritten)
{
    ASSERT_EQ(::mkdir(folder().c_str(), 0775), 0);
    breakFolder();
    root = start();  // nobody was answered yet: the root and "WAS" stay in memory
    ASSERT_FALSE(CORBA::is_nil(root));
    EXPECT_TRUE(logged(3, "IIOPNameService - error saving name service to disk."));
    CORBA::Object_var was = root->resolve(N({{"WAS", ""}}));
    EXPECT_THROW(root->bind(N({{"refused", ""}}), root), CORBA::PERSIST_STORE);
    mendFolder();
    root->bind(N({{"good", ""}}), root);  // the first good save writes root and "WAS" too
    root = restart();
    EXPECT_TRUE(loggedContaining(6, "restored name service from"));
    was = root->resolve(N({{"WAS", ""}}));
    CORBA::Object_var good = root->resolve(N({{"good", ""}}));
    EXPECT_THROW(root->resolve(N({{"refused", ""}})), CosNaming::NamingContext::NotFound);
}
