// Compound names of the naming library: LNameComponent, LName.
#include "iiop/NameLib.hpp"
#include "iiop/CorbaStrDup.h"

#include <cstring>
#include <memory>
#include <vector>

// The components of an LName, in order, each owned.
class LNCList {
public:
    // Destroying or erasing an element deletes its component, so a pointer from get_component
    // lasts only as long as its entry here.
    std::vector<std::unique_ptr<LNameComponent>> items;
};

namespace {

char* dupOrNull(const char* s) { return _CorbaStrDup(s); }

} // namespace

LNameComponent::LNameComponent() {
    // The cast picks the char* assignment, which takes over the pointer. A null member marks a
    // part that is not set, which get_id and get_kind report as NotSet; an empty string counts as
    // set.
    id = static_cast<char*>(nullptr);
    kind = static_cast<char*>(nullptr);
}

LNameComponent::LNameComponent(const CosNaming::NameComponent& nc) {
    id = dupOrNull(nc.id.in());
    kind = dupOrNull(nc.kind.in());
}

LNameComponent::LNameComponent(const char* i, const char* k) {
    id = dupOrNull(i);
    kind = dupOrNull(k);
}

LNameComponent::LNameComponent(const LNameComponent& other) : CosNaming::NameComponent() {
    id = dupOrNull(other.id.in());
    kind = dupOrNull(other.kind.in());
}

// Each member takes over its fresh duplicate and releases the string it held, so the two
// components never share text.
LNameComponent& LNameComponent::operator=(const LNameComponent& other) {
    if (this != &other) {
        id = dupOrNull(other.id.in());
        kind = dupOrNull(other.kind.in());
    }
    return *this;
}

// The text still belongs to the component: a later set_id, assignment or destroy ends its life.
const char* LNameComponent::get_id() const {
    if (id.in() == nullptr) throw NotSet();
    return id.in();
}

const char* LNameComponent::get_kind() const {
    if (kind.in() == nullptr) throw NotSet();
    return kind.in();
}

// Answers the stored copy, not the caller's pointer.
const char* LNameComponent::set_id(const char* i) {
    id = dupOrNull(i);
    return id.in();
}

const char* LNameComponent::set_kind(const char* k) {
    kind = dupOrNull(k);
    return kind.in();
}

void LNameComponent::destroy() {
    id = static_cast<char*>(nullptr);
    kind = static_cast<char*>(nullptr);
}

LName::LName() : _list(new LNCList) {}

LName::~LName() { delete _list; }

// Takes ownership of the component and moves those from position i on up by one. An index equal to
// the count appends: with two components, 2 is accepted and 3 throws NoComponent.
void LName::insert_component(unsigned long i, LNameComponent* component) {
    if (i > _list->items.size()) throw NoComponent();
    _list->items.insert(_list->items.begin() + static_cast<long>(i),
                        std::unique_ptr<LNameComponent>(component));
}

LNameComponent* LName::get_component(unsigned long i) const {
    if (i >= _list->items.size()) throw NoComponent();
    return _list->items[i].get();
}

// Deletes the component too and moves the later ones down by one, so their indexes change.
void LName::delete_component(unsigned long i) {
    if (i >= _list->items.size()) throw NoComponent();
    _list->items.erase(_list->items.begin() + static_cast<long>(i));
}

unsigned long LName::num_components() const { return _list->items.size(); }

namespace {

int compareIds(const LNameComponent& a, const LNameComponent& b) {
    // strcmp must not get null, so an id that is not set compares like an empty one.
    const char* x = a.id.in() ? a.id.in() : "";
    const char* y = b.id.in() ? b.id.in() : "";
    return std::strcmp(x, y);
}

} // namespace

bool LName::equal(const LName& other) const {
    // With equal counts, the loop can use one index for both lists.
    if (num_components() != other.num_components()) return false;
    for (size_t i = 0; i < _list->items.size(); ++i)
        if (compareIds(*_list->items[i], *other._list->items[i]) != 0) return false;
    return true;
}

bool LName::less_than(const LName& other) const {
    // The number of components decides first: a name of two sorts before a name of three, whatever
    // their ids.
    if (num_components() < other.num_components()) return true;
    if (num_components() > other.num_components()) return false;
    // The loop below refuses only a greater id, so identical names have to be ruled out here.
    if (equal(other)) return false;
    for (size_t i = 0; i < _list->items.size(); ++i)
        if (compareIds(*_list->items[i], *other._list->items[i]) > 0) return false;
    return true;
}

// The caller owns the returned sequence. Its strings are duplicates, so it outlives this LName.
CosNaming::Name* LName::to_idl_form() const {
    if (_list->items.empty()) throw InvalidName();
    // Holds the sequence until release(), so an exception while copying does not leak it.
    std::unique_ptr<CosNaming::Name> name(new CosNaming::Name);
    // The length must be set first, since a sequence may be indexed only below its length.
    name->length(static_cast<CORBA::ULong>(_list->items.size()));
    for (size_t i = 0; i < _list->items.size(); ++i) {
        (*name)[static_cast<CORBA::ULong>(i)].id = dupOrNull(_list->items[i]->id.in());
        (*name)[static_cast<CORBA::ULong>(i)].kind = dupOrNull(_list->items[i]->kind.in());
    }
    return name.release();
}

void LName::from_idl_form(const CosNaming::Name& name) {
    for (CORBA::ULong i = 0; i < name.length(); ++i)
        insert_component(i, new LNameComponent(name[i]));
}

// Deletes the components but keeps the list itself, so the LName can be filled again.
void LName::destroy() { _list->items.clear(); }
