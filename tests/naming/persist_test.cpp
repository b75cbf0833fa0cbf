// The binary persistence module: round trips, shared objects, nil, and rejection of
// every damaged stream.
#include "naming/BinaryPersistence.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace zebpersist;

namespace {

// Nodes alive now: both constructors add one and the destructor takes one away. Each test that
// checks for leaks expects it back at 0.
int liveNodes = 0;

// A small persistent class: a text, a number and a pointer to another node.
class Node : public Collectable {
public:
    Node() { ++liveNodes; }
    ~Node() override { --liveNodes; }
    std::uint16_t isA() const override { return 0x7e01; }
    const char* className() const override { return "TestNode"; }
    Collectable* newSpecies() const override { return new Node; }
    Collectable* copy() const override { return new Node(*this); }
    // The order text, number, other is the format itself; restoreGuts must read the same fields in
    // the same order.
    void saveGuts(OutStream& out) const override {
        out.putString(text);
        out.putU32(number);
        out.putObject(other);
    }
    void restoreGuts(InStream& in) override {
        text = in.getString();
        number = in.getU32();
        // Passing the class id makes the stream throw on an object of another class, which is what
        // makes this cast valid. The node does not own other, so its destructor leaves it alone.
        other = static_cast<Node*>(in.getObject(0x7e01));
    }
    // Written out so that copies are counted too; a default copy would let liveNodes fall below
    // zero. The copy points to the same other node.
    Node(const Node& o) : Collectable(o), text(o.text), number(o.number), other(o.other) { ++liveNodes; }
    std::string text;
    std::uint32_t number = 0;
    Node* other = nullptr;
};

Collectable* makeNode() { return new Node; }
// Runs during static initialization, before any test, so streams can build a Node from its id and
// name. Both must agree with isA and className.
const ClassRegistration nodeRegistration(0x7e01, "TestNode", makeNode);

// Two nodes pointing to one shared third, written as a pair.
std::vector<unsigned char> writeShared() {
    // The nodes live on the stack and are gone on return; only their bytes reach the caller.
    Node shared, a, b;
    shared.text = "shared";
    shared.number = 7;
    a.text = "a";
    a.other = &shared;
    b.text = "b";
    b.other = &shared;
    OutStream out;
    out.putObject(&a);
    out.putObject(&b);
    out.putObject(nullptr);
    return out.finish();
}

}  // namespace

TEST(Persist, RoundTripKeepsSharedObjectsAsOne) {
    std::vector<unsigned char> bytes = writeShared();
    {
        InStream in(bytes.data(), bytes.size());
        std::unique_ptr<Node> a(static_cast<Node*>(in.getObject(0x7e01)));
        std::unique_ptr<Node> b(static_cast<Node*>(in.getObject(0x7e01)));
        EXPECT_EQ(in.getObject(), nullptr);
        in.expectEnd();
        // Until here the stream would free the nodes itself. After the release, the unique_ptrs
        // are the only owners.
        in.release();
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->text, "a");
        EXPECT_EQ(b->text, "b");
        ASSERT_NE(a->other, nullptr);
        EXPECT_EQ(a->other, b->other);   // restored as one object
        EXPECT_EQ(a->other->text, "shared");
        EXPECT_EQ(a->other->number, 7u);
        // Neither a nor b frees the node they share, so it needs an owner of its own, and just
        // one. The block ends before liveNodes is read, so all three are gone by then.
        std::unique_ptr<Node> shared(a->other);
    }
    EXPECT_EQ(liveNodes, 0);
}

TEST(Persist, SharedObjectIsWrittenOnce) {
    std::vector<unsigned char> bytes = writeShared();
    std::string text(bytes.begin(), bytes.end());
    // Text is stored as plain bytes, so a second full copy of the node would show up as a second
    // match. The later pointer is written as a back-reference instead.
    std::size_t first = text.find("shared");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("shared", first + 1), std::string::npos);
}

TEST(Persist, EveryDamagedStreamIsRejectedWithoutLeaks) {
    std::vector<unsigned char> good = writeShared();
    struct Case { const char* what; std::vector<unsigned char> bytes; };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // Cuts inside the first bytes, in the middle and just before the last byte, so that even one
    // missing byte must be noticed.
    for (std::size_t cut : {std::size_t(1), std::size_t(5), good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", std::vector<unsigned char>(good.begin(), good.begin() + cut)});
    for (std::size_t pos : {std::size_t(0), std::size_t(4), std::size_t(6), good.size() / 2, good.size() - 3}) {
        std::vector<unsigned char> bad = good;
        // XOR with a nonzero value changes the byte whatever it held, and bad is a new copy each
        // time, so exactly one byte differs from the good stream.
        bad[pos] ^= 0x5a;
        cases.push_back({"flipped byte", bad});
    }
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    cases.push_back({"trailing byte", longer});
    for (const Case& c : cases) {
        bool rejected = false;
        try {
            InStream in(c.bytes.data(), c.bytes.size());
            while (true) in.getObject(0x7e01);   // objects stay the stream's: freed on error
        } catch (const FormatError&) {
            rejected = true;
        }
        EXPECT_TRUE(rejected) << c.what;
    }
    // Streams that fail late have already built some nodes; zero here shows that their destructors
    // freed these in all the cases together.
    EXPECT_EQ(liveNodes, 0);
}

TEST(Persist, StructurallyBadStreamsWithValidChecksumAreRejected) {
    // Each case writes raw fields by hand in place of putObject, and finish completes the stream,
    // so the reader has to reject the structure and not the checksum. An object starts with tag 1,
    // class id and class name; tag 2 starts a back-reference.
    struct Case { const char* what; void (*write)(OutStream&); };
    const Case cases[] = {
        {"unknown class", [](OutStream& o) { o.putU8(1); o.putU16(0x7e99); o.putString("Nope"); }},
        {"id and name disagree", [](OutStream& o) { o.putU8(1); o.putU16(0x7e01); o.putString("Other"); }},
        {"back-reference ahead", [](OutStream& o) { o.putU8(2); o.putU32(3); }},
        {"bad tag", [](OutStream& o) { o.putU8(9); }},
        {"string longer than stream", [](OutStream& o) {
             // The 1000000 stands where the length of text is read, with far fewer bytes behind
             // it.
             o.putU8(1); o.putU16(0x7e01); o.putString("TestNode"); o.putU32(1000000); }},
        {"inner object truncated", [](OutStream& o) {
             // The outer node is complete up to its pointer: text "x", number 1. The inner node
             // ends after text "y", with no number, so the failure comes while both are half
             // restored.
             o.putU8(1); o.putU16(0x7e01); o.putString("TestNode"); o.putString("x"); o.putU32(1);
             o.putU8(1); o.putU16(0x7e01); o.putString("TestNode"); o.putString("y"); }},
    };
    for (const Case& c : cases) {
        OutStream out;
        c.write(out);
        const std::vector<unsigned char>& bytes = out.finish();
        EXPECT_THROW(
            {
                InStream in(bytes.data(), bytes.size());
                in.getObject(0x7e01);
                in.expectEnd();
            },
            FormatError)
            << c.what;
    }
    EXPECT_EQ(liveNodes, 0);
}

TEST(Persist, UnexpectedClassIsRejected) {
    Node n;
    OutStream out;
    out.putObject(&n);
    const std::vector<unsigned char>& bytes = out.finish();
    InStream in(bytes.data(), bytes.size());
    // The stream is valid and its class is registered; only the id the caller expects differs from
    // the 0x7e01 stored.
    EXPECT_THROW(in.getObject(0x1e00), FormatError);
}

TEST(Persist, FactoryAnswersByIdAndName) {
    EXPECT_TRUE(ClassFactory::knows(0x7e01));
    std::unique_ptr<Collectable> made(ClassFactory::create(0x7e01, "TestNode"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->isA(), 0x7e01);
    // The id alone is not enough: a known id with another name gives null and creates nothing.
    EXPECT_EQ(ClassFactory::create(0x7e01, "Wrong"), nullptr);
    // Freed by hand because made would otherwise still hold its node when the count is checked.
    made.reset();
    EXPECT_EQ(liveNodes, 0);
}
