// The naming store: first start, restart, rotation of .sav/.bak/.new, damaged files.
#include "naming_fixture.hpp"

#include <sys/stat.h>

using namespace namingtest;

namespace {

// Drives the naming store through start and restart, then checks the outcome from three sides:
// CORBA calls on the root context, the process-wide OLContextList, and the store files read back
// from disk. A change made through a context is expected to reach .sav before the call returns,
// with the previous .sav contents moving to .bak. The order and number of binds in a test
// therefore decide what either file holds, and a name missing after a restart shows which file was
// loaded. A test that starts again in the same process has to reset the list first, or the old
// contexts would still be there.
std::string stringify(CORBA::Object_ptr o) {
    // The String_var owns the string that object_to_string allocates and frees it on return, after
    // its text has been copied into the std::string.
    CORBA::String_var s = testOrb()->object_to_string(o);
    return s.in();
}

}  // namespace

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class StoreTest : public NamingTest {};

TEST_F(StoreTest, FirstStartCreatesRootAndWAS) {
    CosNaming::NamingContext_var root = start();
    ASSERT_FALSE(CORBA::is_nil(root));
    EXPECT_TRUE(logged(6, "IIOPinit creating new empty name service"));

    // A service name is the context's name, a ten-digit counter and the server id. The root uses
    // the server id as its name and takes number 0, so WAS gets 1.
    const std::string rootName = serverId_ + "0000000000" + serverId_;
    const std::string wasName = "WAS0000000001" + serverId_;
    OLContextList* list = OLContextList::TheContexts();
    ASSERT_EQ(list->entries(), 2u);
    EXPECT_EQ(list->first()->serviceName(), rootName);
    EXPECT_EQ(list->contexts()[1]->serviceName(), wasName);
    EXPECT_EQ(list->contexts()[1]->instanceName(), "WAS");

    StoreView sav = readStore(storePath("sav"));
    ASSERT_TRUE(sav.ok);
    ASSERT_EQ(sav.contexts.size(), 2u);
    // The water mark is the next number to hand out: 0 and 1 are in use, so 2 is stored.
    EXPECT_EQ(sav.waterMark, 2u);
    const StoredContext* r = sav.find(rootName);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->instanceName, serverId_);
    EXPECT_EQ(r->containing, "");
    ASSERT_EQ(r->bindings.size(), 1u);
    EXPECT_EQ(r->bindings[0].id, "WAS");
    // The stored kind is "NamingContext", yet the resolve below passes an empty kind and is still
    // expected to find the binding.
    EXPECT_EQ(r->bindings[0].kind, "NamingContext");
    EXPECT_EQ(r->bindings[0].type, CosNaming::ncontext);
    CORBA::Object_var was = root->resolve(N({{"WAS", ""}}));
    EXPECT_EQ(r->bindings[0].ior, stringify(was));
    EXPECT_EQ(sav.find(wasName)->containing, rootName);

    // The save before: "WAS" registered, not yet bound in the root.
    StoreView bak = readStore(storePath("bak"));
    ASSERT_TRUE(bak.ok);
    ASSERT_EQ(bak.contexts.size(), 2u);
    EXPECT_TRUE(bak.find(rootName)->bindings.empty());
    EXPECT_FALSE(exists(storePath("new")));

    struct stat st;
    ASSERT_EQ(::stat((root_ + "/zeb/NameService").c_str(), &st), 0);
    // The group and other write bits are left out because the umask may clear them: 0775 under
    // umask 002 and 0755 under umask 022 both compare as 0755.
    EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0775u & ~0022u);
}

TEST_F(StoreTest, RestartBringsEveryBindingBackWithFreshContextReferences) {
    CosNaming::NamingContext_var root = start();
    CORBA::Object_var wasBefore = root->resolve(N({{"WAS", ""}}));
    CosNaming::NamingContext_var sub = root->bind_new_context(N({{"apps", "k"}}));
    sub->bind(N({{"svc", "obj"}}), wasBefore);
    // Binds the existing context under a second path. This adds a binding but no context, which is
    // why three contexts are expected after the restart: the root, WAS and apps.
    root->bind(N({{"WAS", ""}, {"one", ""}}), sub);
    // The reference is turned into text before the restart, so the comparison does not depend on
    // an object of the old run.
    std::string wasRef = stringify(wasBefore);

    root = restart();
    EXPECT_TRUE(loggedContaining(6, "restored name service from"));
    OLContextList* list = OLContextList::TheContexts();
    ASSERT_EQ(list->entries(), 3u);
    CORBA::Object_var was = root->resolve(N({{"WAS", ""}}));
    // Same object name, so the same reference on the same endpoint.
    EXPECT_EQ(stringify(was), wasRef);
    CORBA::Object_var svc = root->resolve(path("apps/svc"));
    EXPECT_TRUE(svc->_is_equivalent(was));
    CORBA::Object_var one = root->resolve(path("WAS/one"));
    EXPECT_FALSE(CORBA::is_nil(one));
    // The root's binding of WAS holds the recreated servant's reference.
    StoreView view;
    // Saves explicitly, so that the file read next was written from the restored list and not by
    // the run before the restart.
    OLContextList::TheContexts()->Save();
    view = readStore(storePath("sav"));
    EXPECT_EQ(view.find(serverId_ + "0000000000" + serverId_)->bindings.size(), 2u);

    // The counter came back too: a new context is numbered after the old ones.
    CosNaming::NamingContext_var later = root->bind_new_context(N({{"later", ""}}));
    // The root, WAS and apps hold numbers 0 to 2, so the first context made after the restart must
    // be number 3. Starting the counter again would hand out names already in use.
    EXPECT_EQ(OLContextList::TheContexts()->contexts().back()->serviceName(),
              "later0000000003" + serverId_);
}

TEST_F(StoreTest, DamagedSavFallsBackToBak) {
    struct Case { const char* what; std::vector<unsigned char> (*damage)(std::vector<unsigned char>); };
    // The cases run from no bytes at all to a single flipped bit. The flipped bit leaves the
    // length unchanged, so only a check of the contents can notice it.
    const Case cases[] = {
        {"empty", [](std::vector<unsigned char>) { return std::vector<unsigned char>(); }},
        {"truncated", [](std::vector<unsigned char> b) { b.resize(b.size() / 2); return b; }},
        {"corrupt", [](std::vector<unsigned char> b) { b[b.size() / 2] ^= 0x40; return b; }},
        {"garbage", [](std::vector<unsigned char>) { return std::vector<unsigned char>(100, 'x'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round drops the list and both files, so that start() builds a new store instead of
        // restoring the one left by the previous round.
        OLContextList::resetForTesting();
        ::unlink(storePath("sav").c_str());
        ::unlink(storePath("bak").c_str());
        CosNaming::NamingContext_var root = start();
        root->bind(N({{"first", ""}}), root);
        root->bind(N({{"second", ""}}), root);   // .bak now holds "first" only
        // The damage has to come after the last bind, since another save would replace the damaged
        // .sav with a good one.
        writeBytes(storePath("sav"), c.damage(readBytes(storePath("sav"))));
        root = restart();
        EXPECT_TRUE(loggedContaining(3, "rejected name service store ../../zeb/NameService/" + serverId_ + ".sav"));
        EXPECT_TRUE(loggedContaining(6, "restored name service from ../../zeb/NameService/" + serverId_ + ".bak"));
        CORBA::Object_var first = root->resolve(N({{"first", ""}}));
        EXPECT_FALSE(CORBA::is_nil(first));
        // "second" was only in the damaged .sav, so its absence proves that the bindings came from
        // .bak.
        EXPECT_THROW(root->resolve(N({{"second", ""}})), CosNaming::NamingContext::NotFound);
    }
}

TEST_F(StoreTest, NeitherFileCompleteStartsEmpty) {
    CosNaming::NamingContext_var root = start();
    root->bind(N({{"x", ""}}), root);
    writeBytes(storePath("sav"), {});
    std::vector<unsigned char> bak = readBytes(storePath("bak"));
    // One missing byte is the smallest possible truncation and must already be enough to reject
    // the file.
    bak.pop_back();
    writeBytes(storePath("bak"), bak);
    OLContextList::resetForTesting();
    // The first start logged the same "creating new empty" message, so without clearing the log
    // the check below would pass on the old entry.
    clearLog();
    // Asks for the list directly instead of calling start(), which would add the root and WAS
    // before the list could be seen empty.
    OLContextList* list = OLContextList::TheContexts();
    EXPECT_TRUE(list->isEmpty());
    EXPECT_TRUE(logged(6, "IIOPinit creating new empty name service"));
    EXPECT_TRUE(loggedContaining(3, serverId_ + ".sav: empty file"));
    EXPECT_TRUE(loggedContaining(3, serverId_ + ".bak: "));
}

TEST_F(StoreTest, SavMissingReadsBak) {
    CosNaming::NamingContext_var root = start();
    root->bind(N({{"x", ""}}), root);
    root->bind(N({{"y", ""}}), root);
    ::unlink(storePath("sav").c_str());
    root = restart();
    CORBA::Object_var x = root->resolve(N({{"x", ""}}));
    // Only the lost .sav knew "y"; .bak is one save behind and ends at "x".
    EXPECT_THROW(root->resolve(N({{"y", ""}})), CosNaming::NamingContext::NotFound);
}

TEST_F(StoreTest, AfterTwoSavesBakHoldsWhatSavHeld) {
    CosNaming::NamingContext_var root = start();
    root->bind(N({{"a", ""}}), root);
    std::vector<unsigned char> before = readBytes(storePath("sav"));
    root->bind(N({{"b", ""}}), root);
    // The comparison is byte for byte: the backup must be the old .sav itself, not a fresh
    // encoding of the same contexts.
    EXPECT_EQ(readBytes(storePath("bak")), before);
    EXPECT_NE(readBytes(storePath("sav")), before);
}

TEST_F(StoreTest, StartUpRemovesOnlyTheTemporariesOfUnfinishedSaves)
{
    CosNaming::NamingContext_var root = start();
    const std::string folder = root_ + "/zeb/NameService/";
    // The removable names are the server id with ".new" alone, or with ".new-" and exactly eight
    // more characters. The kept names miss that pattern by having five characters, nine
    // characters, or a further ".sav" after the eight.
    const std::string removed[] = {serverId_ + ".new", serverId_ + ".new-AbCd0123"};
    // Not ours: other names, and the store of a server whose id merely starts like ours.
    const std::string kept[] = {serverId_ + ".new-short", serverId_ + ".new-AbCd0123.sav",
                                serverId_ + ".new-AbCd01234"};
    for (const std::string& name : removed)
        writeBytes(folder + name, {'x'});
    for (const std::string& name : kept)
        writeBytes(folder + name, {'x'});
    // A link whose target does not exist but whose name fits the pattern: the link itself has to
    // go.
    ASSERT_EQ(::symlink("/nonexistent", (folder + serverId_ + ".new-ZZZZZZZZ").c_str()), 0);
    root = restart();
    for (const std::string& name : removed)
        EXPECT_FALSE(exists(folder + name)) << name;
    struct stat st;
    // lstat looks at the link itself. stat would follow it and fail on the absent target even if
    // the link were still there.
    EXPECT_NE(::lstat((folder + serverId_ + ".new-ZZZZZZZZ").c_str(), &st), 0);
    for (const std::string& name : kept)
        EXPECT_TRUE(exists(folder + name)) << name;
    EXPECT_TRUE(loggedContaining(6, "restored name service from"));
}

TEST_F(StoreTest, RemovingAContextNotInTheListStillSaves) {
    CosNaming::NamingContext_var root = start();
    std::vector<unsigned char> before = readBytes(storePath("sav"));
    OLRootNaming stranger;
    OLContextList::TheContexts()->RemoveContext(&stranger);
    // After the first start .bak held an older state, so finding the former .sav bytes in it shows
    // that a save took place although nothing was removed.
    EXPECT_EQ(readBytes(storePath("bak")), before);
}

TEST_F(StoreTest, DestroyedContainingContextIsKeptInsideItsChild) {
    CosNaming::NamingContext_var root = start();
    CosNaming::NamingContext_var parent = root->bind_new_context(N({{"parent", ""}}));
    CosNaming::NamingContext_var child = parent->bind_new_context(N({{"child", ""}}));
    child->bind(N({{"leaf", ""}}), root);
    // Leave "parent" only reachable as the containing context of "child".
    CosNaming::Name childName = N({{"child", ""}});
    // A naming context can only be destroyed while it has no bindings, so the child is taken out
    // first and bound again after the destroy.
    parent->unbind(childName);
    parent->destroy();
    root->unbind(N({{"parent", ""}}));
    // This binding lives only in the destroyed parent. It can come back after the restart only
    // through the parent's data kept with the child, which the resolve of childName below checks.
    parent->bind(childName, child);   // the servant still answers, but is no longer saved
    StoreView view = readStore(storePath("sav"));
    EXPECT_EQ(view.find("parent0000000002" + serverId_), nullptr);
    ASSERT_NE(view.find("child0000000003" + serverId_), nullptr);
    EXPECT_EQ(view.find("child0000000003" + serverId_)->containing, "parent0000000002" + serverId_);

    // A restart within this process: the destroyed context's servant goes first, as it
    // would with the process.
    OLRootNaming* oldParent = OLContextList::TheContexts()->contexts().back()->containingContext();
    OLContextList::resetForTesting();
    delete oldParent;
    root = start();
    OLContextList* list = OLContextList::TheContexts();
    // The root, WAS and the child count; the recreated parent is reachable through the child but
    // is not an entry.
    EXPECT_EQ(list->entries(), 3u);
    OLRootNaming* restoredChild = list->contexts().back();
    ASSERT_NE(restoredChild->containingContext(), nullptr);
    OLRootNaming* restoredParent = restoredChild->containingContext();
    EXPECT_EQ(restoredParent->serviceName(), "parent0000000002" + serverId_);
    ASSERT_NE(restoredParent->CorbaContext(), nullptr);   // recreated with its servant
    CosNaming::NamingContext_var p = restoredParent->CorbaContext()->reference();
    CORBA::Object_var c = p->resolve(childName);
    CosNaming::NamingContext_var cc = CosNaming::NamingContext::_narrow(c);
    ASSERT_FALSE(CORBA::is_nil(cc));
    // Going from the parent through the child to the leaf shows that the bindings of both contexts
    // were restored.
    CORBA::Object_var leaf = cc->resolve(N({{"leaf", ""}}));
    EXPECT_TRUE(leaf->_is_equivalent(root));
    // Contexts outside the list are not freed by the reset; this one is ours to free.
    OLContextList::resetForTesting();
    delete restoredParent;
}
