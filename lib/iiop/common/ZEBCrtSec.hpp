// Locks of the gateway library: the abstraction, its portable-runtime (NSPR)
// implementation and the scoped guard.
#ifndef ZEB_IIOP_ZEBCRTSEC_HPP
#define ZEB_IIOP_ZEBCRTSEC_HPP

struct PRLock;

class ZEBCriticalSectionBase {
 public:
  virtual ~ZEBCriticalSectionBase() {}
  virtual void Acquire() = 0;
  virtual void Release() = 0;
};

// Not re-entrant. Has a real lock only when the portable runtime was
// initialised before construction; otherwise Acquire and Release do nothing.
// Make locks with createZEBCrtSec, which initialises the runtime first.
class ZEBPRCrtSec : public ZEBCriticalSectionBase {
 public:
  ZEBPRCrtSec();
  ~ZEBPRCrtSec() override;
  ZEBPRCrtSec(const ZEBPRCrtSec&) = delete;
  ZEBPRCrtSec& operator=(const ZEBPRCrtSec&) = delete;
  void Acquire() override;
  void Release() override;

 private:
  PRLock* _crtsec = nullptr;
};

// A new lock (owned by the caller, delete it through the base), null only when
// memory is exhausted. Initialises the portable runtime first when needed.
ZEBCriticalSectionBase* createZEBCrtSec();

// Holds `lock` for its own lifetime.
class ZEBSafeLock {
 public:
  explicit ZEBSafeLock(ZEBCriticalSectionBase& l) : lock(l) { lock.Acquire(); }
  ~ZEBSafeLock() { lock.Release(); }
  ZEBSafeLock(const ZEBSafeLock&) = delete;
  ZEBSafeLock& operator=(const ZEBSafeLock&) = delete;

 private:
  ZEBCriticalSectionBase& lock;
};

#endif
