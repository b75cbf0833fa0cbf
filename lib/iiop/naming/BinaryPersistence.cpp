// Binary persistence of collectable objects (see BinaryPersistence.hpp for the encoding).
#include "naming/BinaryPersistence.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace zebpersist {

namespace {

const unsigned char kMagic[4] = {'Z', 'E', 'B', 'P'};
const std::uint8_t kVersion = 1;
const std::uint8_t kNil = 0x00;
const std::uint8_t kNew = 0x01;
const std::uint8_t kRef = 0x02;
const std::uint8_t kTrailer = 0xEE;
// Magic and version take 5 bytes; the trailer also takes 5, its tag and four CRC bytes.
const std::size_t kHeaderSize = sizeof kMagic + 1;
const std::size_t kTrailerSize = 5;
const int kMaxDepth = 256;   // nesting of objects inside objects

struct FactoryTable {
    std::mutex lock;
    std::map<std::uint16_t, std::pair<std::string, ClassFactory::Maker>> byId;
};

FactoryTable& table() {
    // Never deleted, so ClassRegistration destructors can still use it at process exit.
    static FactoryTable* t = new FactoryTable;   // outlives every static registration
    return *t;
}

}  // namespace

// CRC-32 (IEEE), eight bytes per step: the whole store is checked on every save.
std::uint32_t crc32(const unsigned char* data, std::size_t size) {
    // The first 256 entries are the usual byte table. Entry k * 256 + i carries byte i on through
    // k further zero bytes, which lets eight lookups be combined in one step.
    static const auto tables = [] {
        std::vector<std::uint32_t> t(8 * 256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k) t[k * 256 + i] = (t[(k - 1) * 256 + i] >> 8) ^ t[t[(k - 1) * 256 + i] & 0xFF];
        return t;
    }();
    const std::uint32_t* t = tables.data();
    std::uint32_t c = 0xFFFFFFFFu;
    while (size >= 8) {
        // Putting the words together byte by byte gives the same result on any byte order and
        // needs no alignment.
        std::uint32_t lo = c ^ (std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24);
        std::uint32_t hi = std::uint32_t(data[4]) | std::uint32_t(data[5]) << 8 |
                           std::uint32_t(data[6]) << 16 | std::uint32_t(data[7]) << 24;
        // The first byte has seven more behind it in this step and so uses table 7; the last uses
        // table 0. Twenty bytes take two such steps, and the loop below handles the other four.
        c = t[7 * 256 + (lo & 0xFF)] ^ t[6 * 256 + ((lo >> 8) & 0xFF)] ^ t[5 * 256 + ((lo >> 16) & 0xFF)] ^
            t[4 * 256 + (lo >> 24)] ^ t[3 * 256 + (hi & 0xFF)] ^ t[2 * 256 + ((hi >> 8) & 0xFF)] ^
            t[1 * 256 + ((hi >> 16) & 0xFF)] ^ t[0 * 256 + (hi >> 24)];
        data += 8;
        size -= 8;
    }
    while (size--) c = t[(c ^ *data++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// ---- class factory ----

void ClassFactory::add(std::uint16_t id, const char* name, Maker maker) {
    FactoryTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    // A second registration of the same id replaces the first.
    t.byId[id] = {name, maker};
}

void ClassFactory::remove(std::uint16_t id, const char* name) {
    FactoryTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.byId.find(id);
    // The name is compared so that a registration whose id was since taken by another class does
    // not remove that class.
    if (it != t.byId.end() && it->second.first == name) t.byId.erase(it);
}

Collectable* ClassFactory::create(std::uint16_t id, const std::string& name) {
    Maker maker = nullptr;
    {
        FactoryTable& t = table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.byId.find(id);
        if (it == t.byId.end() || it->second.first != name) return nullptr;
        maker = it->second.second;
    }
    // Called after the lock is released, because the mutex is not recursive and a maker may use
    // the factory itself.
    return maker();
}

bool ClassFactory::knows(std::uint16_t id) {
    FactoryTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.byId.count(id) != 0;
}

// ---- writing ----

OutStream::OutStream(std::size_t expectedSize)
    : _buf{kMagic[0], kMagic[1], kMagic[2], kMagic[3], kVersion} {
    _buf.reserve(expectedSize);
}

void OutStream::putU8(std::uint8_t v) { _buf.push_back(v); }

// Low byte first: 0x1234 is written as 34 12.
void OutStream::putU16(std::uint16_t v) {
    _buf.push_back(static_cast<unsigned char>(v));
    _buf.push_back(static_cast<unsigned char>(v >> 8));
}

void OutStream::putString(const std::string& s) {
    // Checked before anything is written, as the length field has only 32 bits.
    if (s.size() > 0xFFFFFFFFu) throw std::length_error("string too long for the store");
    putU32(static_cast<std::uint32_t>(s.size()));
    if (s.empty()) return;
    std::size_t at = _buf.size();
    _buf.resize(at + s.size());
    std::memcpy(_buf.data() + at, s.data(), s.size());
}

void OutStream::putU32(std::uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    _buf.insert(_buf.end(), b, b + 4);
}

// Objects are recognised by address, so they must stay alive and in place until the whole stream
// is written. An object A that holds B and a pointer back to A gives A index 0 and B index 1, and
// the inner pointer becomes a reference to 0.
void OutStream::putObject(const Collectable* obj) {
    if (!obj) {
        putU8(kNil);
        return;
    }
    auto it = _written.find(obj);
    if (it != _written.end()) {
        putU8(kRef);
        putU32(it->second);
        return;
    }
    // The index is taken before the guts, so the object's own guts may refer to it.
    std::uint32_t index = static_cast<std::uint32_t>(_written.size());
    _written.emplace(obj, index);
    putU8(kNew);
    putU16(obj->isA());
    putString(obj->className());
    obj->saveGuts(*this);
}

const std::vector<unsigned char>& OutStream::finish() {
    // A repeated call answers the same bytes without a second trailer. Nothing may be put after
    // the first call, as it would land behind the trailer.
    if (!_finished) {
        // Computed before the trailer tag is added, since the reader checks the CRC over the bytes
        // before that tag.
        std::uint32_t c = crc32(_buf.data(), _buf.size());
        putU8(kTrailer);
        putU32(c);
        _finished = true;
    }
    return _buf;
}

// ---- reading ----

InStream::InStream(const unsigned char* data, std::size_t size) : _data(data), _size(0) {
    // The smallest stream is 11 bytes: header, one nil tag and trailer. Checking this first keeps
    // the accesses and the subtraction below in range.
    if (size < kHeaderSize + 1 + kTrailerSize) throw FormatError("stream too short");
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) throw FormatError("not a store stream");
    if (data[sizeof kMagic] != kVersion) throw FormatError("unknown stream version");
    std::size_t body = size - kTrailerSize;
    if (data[body] != kTrailer) throw FormatError("stream has no trailer (truncated?)");
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored |= std::uint32_t(data[body + 1 + i]) << (8 * i);
    if (stored != crc32(data, body)) throw FormatError("stream checksum mismatch");
    _size = body;
    _pos = kHeaderSize;
}

InStream::~InStream() {
    if (_released) return;
    // Only the flag decides for an adopted object, as its owner may already have deleted it,
    // perhaps earlier in this loop.
    for (std::size_t i = _objects.size(); i-- > 0;)
        if (_objects[i] && !_adopted[i]) delete _objects[i];
}

void InStream::adopt(const Collectable* obj) {
    // Null or a pointer that is not from this stream is ignored.
    auto it = _index.find(obj);
    if (it != _index.end()) _adopted[it->second] = true;
}

void InStream::need(std::size_t n) const {
    // Compares with the bytes left instead of adding n to _pos, so a huge n cannot wrap around.
    // _pos never exceeds _size.
    if (n > _size - _pos) throw FormatError("stream ends inside a record");
}

std::uint8_t InStream::getU8() {
    need(1);
    return _data[_pos++];
}

std::uint16_t InStream::getU16() {
    need(2);
    std::uint16_t v = std::uint16_t(_data[_pos] | (_data[_pos + 1] << 8));
    _pos += 2;
    return v;
}

std::uint32_t InStream::getU32() {
    need(4);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(_data[_pos + i]) << (8 * i);
    _pos += 4;
    return v;
}

std::string InStream::getString() {
    std::uint32_t n = getU32();
    // Checked before the string is built, so a false length raises an error instead of a huge
    // allocation.
    need(n);
    std::string s(reinterpret_cast<const char*>(_data + _pos), n);
    _pos += n;
    return s;
}

std::uint32_t InStream::getCount(std::size_t minBytes) {
    std::uint32_t n = getU32();
    // With 100 bytes left and items of at least 8, a count of 12 passes and 13 is refused. A
    // minBytes of 0 skips the check.
    if (minBytes && n > (_size - _pos) / minBytes) throw FormatError("count larger than the stream");
    return n;
}

// Nil is accepted whatever expectedId says. A back-reference may answer an object whose
// restoreGuts is still running, so callers must not rely on its contents yet.
Collectable* InStream::getObject(std::uint16_t expectedId) {
    std::uint8_t tag = getU8();
    if (tag == kNil) return nullptr;
    if (tag == kRef) {
        std::uint32_t index = getU32();
        if (index >= _objects.size() || !_objects[index]) throw FormatError("bad back-reference");
        Collectable* obj = _objects[index];
        if (expectedId && obj->isA() != expectedId) throw FormatError("back-reference of another class");
        return obj;
    }
    if (tag != kNew) throw FormatError("bad object tag");
    std::uint16_t id = getU16();
    std::string name = getString();
    if (expectedId && id != expectedId) throw FormatError("object of an unexpected class: " + name);
    // Bounds the recursion through restoreGuts: 256 nested objects pass, the next one throws.
    if (_depth >= kMaxDepth) throw FormatError("objects nested too deeply");
    Collectable* obj = ClassFactory::create(id, name);
    if (!obj) throw FormatError("class not registered: " + name);
    std::size_t index = _objects.size();
    // Entered before restoreGuts, so the object can be referred to from its own guts and gets the
    // index the writer gave it.
    _objects.push_back(obj);
    _adopted.push_back(false);
    _index[obj] = index;
    ++_depth;
    try {
        obj->restoreGuts(*this);
    } catch (...) {
        --_depth;
        // The slot is cleared, not removed, so other indexes stay valid, the destructor does not
        // delete the object again, and a reference to it is refused.
        _objects[index] = nullptr;
        _index.erase(obj);
        delete obj;
        throw;
    }
    --_depth;
    return obj;
}

void InStream::expectEnd() {
    // Reads cannot go past _size, so a difference here means surplus bytes.
    if (_pos != _size) throw FormatError("bytes left after the stored object");
}

}  // namespace zebpersist
