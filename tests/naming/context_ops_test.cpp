// Every CosNaming operation of the in-process contexts, with its exceptions.
#include "naming_fixture.hpp"

#include <functional>

using namespace namingtest;
using NC = CosNaming::NamingContext;

// Runs the naming operations against a live root context and checks which exception comes back,
// which part of the name it carries and what is left behind. SetUp starts the service and makes an
// object that is not a context, so that tests can mix up the two sorts of binding on purpose.
// Calls go through the reference root; where a reference cannot show the result, the tests read
// the context list, a context's table or the bytes of the saved store. A count or copy taken
// before a failing call and compared afterwards shows that the failure changed nothing.
class ContextOps : public NamingTest {
protected:
    void SetUp() override {
        NamingTest::SetUp();
        root = start();
        // An object that is not a naming context: a binding iterator of our own.
        plainServant = new OLBindingIterator(static_cast<const char*>(nullptr));
        plain = plainServant->_this();
    }
    void TearDown() override {
        // The reference goes first, then the servant it points to, and the base fixture's teardown
        // comes last.
        plain = CORBA::Object::_nil();
        plainServant->retireAndRelease();
        NamingTest::TearDown();
    }
    CosNaming::NamingContext_var root;
    OLBindingIterator* plainServant = nullptr;
    CORBA::Object_var plain;
};

// Runs f and returns the NotFound it raised by value, so that a test can check why and
// rest_of_name after the handler is gone. Another exception type passes through and fails the
// test.
template <class F>
NC::NotFound notFound(F f) {
    try {
        f();
    } catch (const NC::NotFound& e) {
        return e;
    }
    // The failure is recorded without stopping the test; the default NotFound only gives the
    // caller something to return to.
    ADD_FAILURE() << "no NotFound raised";
    return NC::NotFound();
}

// Joins the ids with "/" and drops the kinds: the components (a, x) and (b, y) give "a/b", and an
// empty name gives an empty string.
static std::string ids(const CosNaming::Name& n) {
    std::string s;
    for (CORBA::ULong i = 0; i < n.length(); ++i) s += (i ? "/" : "") + std::string(n[i].id.in());
    return s;
}

TEST_F(ContextOps, EmptyNameIsInvalidForEveryOperation) {
    CosNaming::Name empty;
    // The calls are stored as functions so that one loop can put the same expectation on them.
    // Results go into _var variables, which release the reference should a call return instead of
    // raising.
    const std::function<void()> ops[] = {
        [&] { root->bind(empty, plain); },
        [&] { root->rebind(empty, plain); },
        [&] { root->bind_context(empty, root); },
        [&] { root->rebind_context(empty, root); },
        [&] { CORBA::Object_var o = root->resolve(empty); },
        [&] { root->unbind(empty); },
        [&] { CosNaming::NamingContext_var c = root->bind_new_context(empty); },
    };
    for (const auto& op : ops) EXPECT_THROW(op(), NC::InvalidName);
}

TEST_F(ContextOps, ObjectWithoutAStringFormIsNotBound) {
    // The ORB itself is an object the ORB cannot stringify; only an in-process call can
    // pass it.
    OLNameContext* servant = OLContextList::TheContexts()->first()->CorbaContext();
    CORBA::Object_ptr unprintable = testOrb();
    // Both attempts below are compared with this one copy of the store.
    std::vector<unsigned char> before = readBytes(storePath("sav"));
    try {
        servant->bind(N({{"odd", ""}}), unprintable);
        ADD_FAILURE() << "no CannotProceed";
    } catch (const NC::CannotProceed& cp) {
        EXPECT_EQ(ids(cp.rest_of_name), "odd");
        EXPECT_TRUE(cp.cxt->_is_equivalent(root));
    }
    // Unlike bind, rebind reports nothing here, so only the failing resolve and the unchanged file
    // show that the name stayed unbound.
    servant->rebind(N({{"odd", ""}}), unprintable);   // new name: nothing happens
    EXPECT_THROW(CORBA::Object_var(root->resolve(N({{"odd", ""}}))), NC::NotFound);
    EXPECT_EQ(readBytes(storePath("sav")), before);
}

// Two names with the same id are the same binding whatever their kinds. After "a" is bound with
// kind "x", binding it with "y" collides, rebinding with "y" replaces the reference, and resolving
// with "z" still finds it.
TEST_F(ContextOps, KindIsNotPartOfTheKey) {
    root->bind(N({{"a", "x"}}), plain);
    EXPECT_THROW(root->bind(N({{"a", "y"}}), plain), NC::AlreadyBound);
    root->rebind(N({{"a", "y"}}), root);
    CORBA::Object_var found = root->resolve(N({{"a", "z"}}));
    EXPECT_TRUE(found->_is_equivalent(root));   // reference replaced
    OLRootNaming* r = OLContextList::TheContexts()->first();
    // The table is read directly and not through the servant, so the test must hold the context's
    // lock itself. It takes the lock after its last call on root.
    ZEBSafeLock g(r->lock());
    EXPECT_EQ(r->table().at("a")->get_kind(), "x");   // kind kept
}

TEST_F(ContextOps, ResolveNotFoundReasons) {
    NC::NotFound e = notFound([&] { CORBA::Object_var o = root->resolve(N({{"nope", "k"}})); });
    EXPECT_EQ(e.why, NC::missing_node);
    ASSERT_EQ(e.rest_of_name.length(), 1u);
    EXPECT_STREQ(e.rest_of_name[0].id, "nope");
    EXPECT_STREQ(e.rest_of_name[0].kind, "k");

    // Only the component that was not found comes back, so the rest is "a" and not "a/b".
    e = notFound([&] { CORBA::Object_var o = root->resolve(path("a/b")); });
    EXPECT_EQ(e.why, NC::missing_node);
    EXPECT_EQ(ids(e.rest_of_name), "a");

    root->bind(N({{"a", ""}}), plain);
    // Now "a" exists but cannot be entered. The rest starts after it, so "b" is reported, where
    // the missing "a" above was itself reported.
    e = notFound([&] { CORBA::Object_var o = root->resolve(path("a/b")); });
    EXPECT_EQ(e.why, NC::not_context);
    EXPECT_EQ(ids(e.rest_of_name), "b");
}

TEST_F(ContextOps, UnbindAndRebindMismatches) {
    // Unbinding an unknown name answers not_object, although resolving one answers missing_node.
    NC::NotFound e = notFound([&] { root->unbind(N({{"missing", ""}})); });
    EXPECT_EQ(e.why, NC::not_object);
    EXPECT_EQ(ids(e.rest_of_name), "missing");

    // The reason names the sort of binding that was asked for and not found: rebind over a context
    // gives not_object, and rebind_context over a plain object gives not_context.
    e = notFound([&] { root->rebind(N({{"WAS", ""}}), plain); });   // WAS is a context
    EXPECT_EQ(e.why, NC::not_object);

    root->bind(N({{"obj", ""}}), plain);
    e = notFound([&] { root->rebind_context(N({{"obj", ""}}), root); });
    EXPECT_EQ(e.why, NC::not_context);
}

TEST_F(ContextOps, CompoundBindFailures) {
    NC::NotFound e = notFound([&] { root->bind(path("a/b"), plain); });
    EXPECT_EQ(e.why, NC::missing_node);

    root->bind(N({{"a", ""}}), plain);
    // For the same path through a plain object, bind reports "a", the component that is no
    // context, while resolve reports the "b" behind it.
    e = notFound([&] { root->bind(path("a/b"), plain); });
    EXPECT_EQ(e.why, NC::not_context);
    EXPECT_EQ(ids(e.rest_of_name), "a");

    // bind_context answers this case with CannotProceed, which the notFound helper does not catch,
    // hence the separate try block. The exception also carries the context where the walk stopped,
    // here root.
    try {
        root->bind_context(path("a/b"), root);
        ADD_FAILURE() << "no CannotProceed";
    } catch (const NC::CannotProceed& cp) {
        EXPECT_EQ(ids(cp.rest_of_name), "a");
        EXPECT_TRUE(cp.cxt->_is_equivalent(root));
    }
}

TEST_F(ContextOps, CompoundNamesWorkThroughNestedContexts) {
    // The new context is bound inside WAS, so the three-part names below pass through two contexts
    // before they reach the last component.
    CosNaming::NamingContext_var b = root->bind_new_context(path("WAS/b"));
    ASSERT_FALSE(CORBA::is_nil(b));
    root->bind(path("WAS/b/obj"), plain);
    CORBA::Object_var o = root->resolve(path("WAS/b/obj"));
    EXPECT_TRUE(o->_is_equivalent(plain));
    root->rebind(path("WAS/b/obj"), root);
    o = root->resolve(path("WAS/b/obj"));
    EXPECT_TRUE(o->_is_equivalent(root));
    // The name "ctx" is not bound yet, so rebind_context creates it here. It binds b inside
    // itself, which is allowed: WAS/b/ctx leads back to b.
    root->rebind_context(path("WAS/b/ctx"), b);
    root->unbind(path("WAS/b/obj"));
    EXPECT_THROW(CORBA::Object_var(root->resolve(path("WAS/b/obj"))), NC::NotFound);
    CORBA::Object_var ctx = root->resolve(path("WAS/b/ctx"));
    EXPECT_TRUE(ctx->_is_equivalent(b));
}

// A name already in use gives a nil reference and not AlreadyBound, so callers must test the
// result. Neither the store nor the context list may change.
TEST_F(ContextOps, BindNewContextOfABoundNameAnswersNilAndSavesNothing) {
    root->bind(N({{"taken", ""}}), plain);
    std::vector<unsigned char> before = readBytes(storePath("sav"));
    std::size_t contexts = OLContextList::TheContexts()->entries();
    CosNaming::NamingContext_var c = root->bind_new_context(N({{"taken", ""}}));
    EXPECT_TRUE(CORBA::is_nil(c));
    EXPECT_EQ(readBytes(storePath("sav")), before);
    EXPECT_EQ(OLContextList::TheContexts()->entries(), contexts);

    // With the parent "x" missing the call raises NotFound, and again no half-made context stays
    // in the list.
    EXPECT_THROW(CosNaming::NamingContext_var(root->bind_new_context(path("x/y"))), NC::NotFound);
    EXPECT_EQ(OLContextList::TheContexts()->entries(), contexts);
}

TEST_F(ContextOps, FailedBindOfANewContextIsUndone) {
    // A name bound to a nil reference resolves to nil, so the new context is made and its
    // binding then fails.
    root->bind(N({{"nilref", ""}}), CORBA::Object::_nil());
    std::size_t contexts = OLContextList::TheContexts()->entries();
    EXPECT_THROW(CosNaming::NamingContext_var(root->bind_new_context(N({{"nilref", ""}}))),
                 NC::AlreadyBound);
    // The undo has to reach both places: the list in memory and the saved file must each be back
    // at the count from before the call.
    EXPECT_EQ(OLContextList::TheContexts()->entries(), contexts);
    EXPECT_EQ(readStore(storePath("sav")).contexts.size(), contexts);
}

// unbind removes only the name. The context stays in the list until destroy is called on it, as it
// may still be reachable by reference or under another name.
TEST_F(ContextOps, UnbindOfAContextKeepsItRegistered) {
    std::size_t contexts = OLContextList::TheContexts()->entries();
    root->unbind(N({{"WAS", ""}}));
    EXPECT_EQ(OLContextList::TheContexts()->entries(), contexts);
}

TEST_F(ContextOps, NewContextIsServedButNeverSaved) {
    CosNaming::NamingContext_var fresh = root->new_context();
    fresh->bind(N({{"in", ""}}), plain);
    CORBA::Object_var o = fresh->resolve(N({{"in", ""}}));
    EXPECT_TRUE(o->_is_equivalent(plain));
    // The two entries are the root and WAS; the context from new_context is not among them
    // although it answers calls.
    EXPECT_EQ(OLContextList::TheContexts()->entries(), 2u);
}

TEST_F(ContextOps, DestroyRefusesABusyContextAndUnregistersAnEmptyOne) {
    CosNaming::NamingContext_var c = root->bind_new_context(N({{"c", ""}}));
    c->bind(N({{"x", ""}}), plain);
    EXPECT_THROW(c->destroy(), NC::NotEmpty);
    // Root, WAS and c make three: the refused destroy left c registered. It can succeed only once
    // "x" is unbound.
    EXPECT_EQ(OLContextList::TheContexts()->entries(), 3u);
    c->unbind(N({{"x", ""}}));
    c->destroy();
    EXPECT_EQ(OLContextList::TheContexts()->entries(), 2u);
    EXPECT_EQ(readStore(storePath("sav")).contexts.size(), 2u);
    CosNaming::BindingList_var bl;
    CosNaming::BindingIterator_var bi;
    c->list(10, bl, bi);   // the servant still answers
    EXPECT_EQ(bl->length(), 0u);
}

// Covers how list splits its answer: up to the requested number goes into the list, and an
// iterator is returned only if something is left over.
TEST_F(ContextOps, ListAndTheIteratorHandOutEveryBinding) {
    CosNaming::NamingContext_var c = root->bind_new_context(N({{"c", ""}}));
    CosNaming::BindingList_var bl;
    CosNaming::BindingIterator_var bi;
    c->list(5, bl, bi);
    EXPECT_EQ(bl->length(), 0u);
    EXPECT_TRUE(CORBA::is_nil(bi));

    c->bind(N({{"a", "kind"}}), plain);
    c->bind(N({{"b", ""}}), plain);
    c->bind_context(N({{"d", ""}}), root);
    c->list(5, bl, bi);
    EXPECT_EQ(bl->length(), 3u);
    EXPECT_TRUE(CORBA::is_nil(bi));
    for (CORBA::ULong i = 0; i < bl->length(); ++i) {
        EXPECT_EQ(bl[i].binding_name.length(), 1u);
        // The kind is not handed out: "a" was bound with kind "kind" but comes back with an empty
        // one.
        EXPECT_STREQ(bl[i].binding_name[0].kind, "");
    }

    // Asking for none puts all three bindings into the iterator.
    c->list(0, bl, bi);
    EXPECT_EQ(bl->length(), 0u);
    ASSERT_FALSE(CORBA::is_nil(bi));
    CosNaming::BindingList_var more;
    // Asking for zero returns false without using anything up, as the next two calls still yield
    // all three: two from next_n and the last from next_one.
    EXPECT_FALSE(bi->next_n(0, more));
    EXPECT_TRUE(bi->next_n(2, more));
    ASSERT_EQ(more->length(), 2u);
    CosNaming::Binding_var one;
    EXPECT_TRUE(bi->next_one(one));
    std::string seen = std::string(more[0].binding_name[0].id.in()) + more[1].binding_name[0].id.in() +
                       one->binding_name[0].id.in();
    EXPECT_EQ(seen, "abd");
    EXPECT_EQ(one->binding_type, CosNaming::ncontext);
    EXPECT_FALSE(bi->next_one(one));
    EXPECT_FALSE(bi->next_n(5, more));
    bi->destroy();
    // After destroy the reference is dead. This differs from an iterator that has run out, which
    // still answers false.
    EXPECT_THROW(bi->next_one(one), CORBA::OBJECT_NOT_EXIST);

    c->list(1, bl, bi);
    EXPECT_EQ(bl->length(), 1u);
    ASSERT_FALSE(CORBA::is_nil(bi));
    // One binding went into the list, so two are left. next_n returns true when it hands out fewer
    // than were asked for.
    EXPECT_TRUE(bi->next_n(10, more));
    EXPECT_EQ(more->length(), 2u);
}

TEST_F(ContextOps, LongInstanceNamesGiveBoundedServiceNames) {
    std::string longName(400, 'n');
    CosNaming::NamingContext_var c = root->bind_new_context(N({{longName.c_str(), ""}}));
    ASSERT_FALSE(CORBA::is_nil(c));
    // The new context is the last entry in the list. Its service name must stay within 255
    // characters although the instance name alone has 400, while the binding is still found by the
    // full name.
    EXPECT_LE(OLContextList::TheContexts()->contexts().back()->serviceName().size(), 255u);
    CORBA::Object_var again = root->resolve(N({{longName.c_str(), ""}}));
    EXPECT_TRUE(again->_is_equivalent(c));
}

TEST(NameComponent, CopiesIdAndKindOfABinding) {
    CosNaming::NameComponent c;
    // The string members take ownership of a plain char pointer and free it later, so they must be
    // given a copy from string_dup and not a literal.
    c.id = CORBA::string_dup("svc");
    c.kind = CORBA::string_dup("k");
    CosNameEntry entry(c, "IOR:00", CosNaming::nobject);
    OLNameComponent component(entry);
    EXPECT_STREQ(component.get_id(), "svc");
    EXPECT_STREQ(component.get_kind(), "k");
}
