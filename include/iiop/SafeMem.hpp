// Holder of one ORB string, freed when the holder dies or is reassigned.
#ifndef ZEB_IIOP_SAFEMEM_HPP
#define ZEB_IIOP_SAFEMEM_HPP

// Public interface: exported from libULMiiop10, which hides everything else.
#pragma GCC visibility push(default)

class SafeMem {
 public:
  SafeMem() = default;
  // Takes ownership of an ORB string (or null).
  explicit SafeMem(char* s) : _val(s) {}
  ~SafeMem();
  SafeMem(const SafeMem&) = delete;
  SafeMem& operator=(const SafeMem&) = delete;

  // Frees the held string (when not null), then holds `s`.
  SafeMem& operator=(char* s);

  // The held pointer, for an ORB operation's string out-parameter: the string
  // the callee stores there is then owned by the holder. Free what is held
  // first if the callee does not (assign null).
  char*& data() { return _val; }

  // The held string (still owned by the holder), or null.
  char* operator()() const { return _val; }
  // True when nothing is held.
  bool operator!() const { return _val == nullptr; }

 private:
  char* _val = nullptr;
};

#pragma GCC visibility pop

#endif
