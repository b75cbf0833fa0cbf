/*
 * Backs the library's locks with NSPR; a lock pointer left null, by an unstarted runtime or a
 * failed PR_NewLock, turns Acquire and Release into no-ops.
 */
#include "common/ZEBCrtSec.hpp"

#include <new>

#include <nspr.h>

ZEBPRCrtSec::ZEBPRCrtSec() {
  if (PR_Initialized()) _crtsec = PR_NewLock();
}

ZEBPRCrtSec::~ZEBPRCrtSec() {
  if (_crtsec) PR_DestroyLock(_crtsec);
}

void ZEBPRCrtSec::Acquire() {
  if (_crtsec) PR_Lock(_crtsec);
}

void ZEBPRCrtSec::Release() {
  if (_crtsec) PR_Unlock(_crtsec);
}

ZEBCriticalSectionBase* createZEBCrtSec() {
  if (!PR_Initialized()) PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 256);
  return new (std::nothrow) ZEBPRCrtSec();
}
