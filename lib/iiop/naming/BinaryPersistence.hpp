// Binary persistence of collectable objects: typed records, a class factory keyed by
// class id and class name, nil pointers, and back-references so that an object met twice
// in one stream is written once and restored as one object.
//
// Encoding (all integers little-endian):
//   stream   := magic "ZEBP" version:u8 object trailer
//   object   := 0x00                                    nil
//             | 0x01 classId:u16 className:string guts  an object met for the first time
//             | 0x02 index:u32                          the index-th object of this stream
//   string   := length:u32 bytes
//   trailer  := 0xEE crc32:u32   (CRC-32 of every byte before the trailer)
// A reader rejects a stream that is short, longer than its trailer, carries a wrong CRC,
// an unknown class, a class id that does not match its name, or an impossible length.
#ifndef ZEB_BINARY_PERSISTENCE_HPP
#define ZEB_BINARY_PERSISTENCE_HPP

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace zebpersist {

class OutStream;
class InStream;

// Raised by a reader on any stream it cannot restore completely.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& what) : std::runtime_error(what) {}
};

// An object that can write itself to a stream and be recreated from one.
class Collectable {
public:
    virtual ~Collectable() = default;
    virtual std::uint16_t isA() const = 0;
    virtual const char* className() const = 0;
    // A new empty object of the same class (what the factory makes).
    virtual Collectable* newSpecies() const = 0;
    virtual Collectable* copy() const = 0;
    virtual void saveGuts(OutStream& out) const = 0;
    virtual void restoreGuts(InStream& in) = 0;
};

// Process-wide table of the classes a reader can recreate, by id and by name.
class ClassFactory {
public:
    using Maker = Collectable* (*)();
    static void add(std::uint16_t id, const char* name, Maker maker);
    static void remove(std::uint16_t id, const char* name);
    // Null when the id is unknown or registered under another name.
    static Collectable* create(std::uint16_t id, const std::string& name);
    static bool knows(std::uint16_t id);
};

// Registers one class for the lifetime of a static object.
class ClassRegistration {
public:
    ClassRegistration(std::uint16_t id, const char* name, ClassFactory::Maker maker)
        : _id(id), _name(name) { ClassFactory::add(id, name, maker); }
    ~ClassRegistration() { ClassFactory::remove(_id, _name); }
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;
private:
    std::uint16_t _id;
    const char* _name;
};

// Writes one stream into memory; finish() appends the trailer and answers the bytes.
class OutStream {
public:
    explicit OutStream(std::size_t expectedSize = 0);   // a capacity hint
    void putU8(std::uint8_t v);
    void putU16(std::uint16_t v);
    void putU32(std::uint32_t v);
    void putString(const std::string& s);
    void putObject(const Collectable* obj);   // nil, first occurrence or back-reference
    const std::vector<unsigned char>& finish();
private:
    std::vector<unsigned char> _buf;
    std::unordered_map<const Collectable*, std::uint32_t> _written;
    bool _finished = false;
};

// Reads one stream from memory. The constructor checks magic, length and CRC before any
// object is recreated; every read checks the bytes left.
// Ownership: the stream owns every object it recreates until release(). A reader that
// puts an object it got into an owning container calls adopt() on it at once. When the
// stream is destroyed without release() (a failed read), it deletes every object nobody
// adopted; an adopted object is deleted by its owner. An object whose own restoreGuts
// fails is deleted by getObject before the error passes on.
class InStream {
public:
    InStream(const unsigned char* data, std::size_t size);
    ~InStream();
    InStream(const InStream&) = delete;
    InStream& operator=(const InStream&) = delete;
    void adopt(const Collectable* obj);
    void release() { _released = true; }
    std::uint8_t getU8();
    std::uint16_t getU16();
    std::uint32_t getU32();
    std::string getString();
    // Reads an object pointer; nil answers null. expectedId, when non-zero, is the class
    // the caller needs: any other class is a FormatError.
    Collectable* getObject(std::uint16_t expectedId = 0);
    // A count of items that each take at least minBytes: refuses counts the rest cannot hold.
    std::uint32_t getCount(std::size_t minBytes);
    // Checks that exactly the trailer is left.
    void expectEnd();
private:
    void need(std::size_t n) const;
    const unsigned char* _data;
    std::size_t _size;       // bytes before the trailer
    std::size_t _pos = 0;
    std::vector<Collectable*> _objects;       // by stream index; null once deleted
    std::vector<bool> _adopted;
    std::unordered_map<const Collectable*, std::size_t> _index;
    bool _released = false;
    int _depth = 0;
};

std::uint32_t crc32(const unsigned char* data, std::size_t size);

}  // namespace zebpersist

#endif
