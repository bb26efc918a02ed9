// squish_driver.cpp: what the Squish driver's operations mean for a .sqd/.sqi base, and its
// opener.
#include "driver_table.h"
#include "drivers.h"
#include "squish_handles.h"

namespace {

using squish::SquishArea;
using squish::SquishMessage;

struct SquishOps {
  static word lock(SquishArea& sa) {
    word err = sa.base.lock();
    sa.publish();
    return err;
  }
  static word unlock(SquishArea& sa) {
    word err = sa.base.unlock();
    sa.publish();
    return err;
  }
  static UMSGID uidOf(SquishArea& sa, dword n) {
    return n == 0 || n > sa.base.count() ? 0 : sa.base.index().at(n).umsgid;
  }
  static dword numberOf(SquishArea& sa, UMSGID uid, word type) { return sa.base.index().findUid(uid, type); }
  // Stored as a UMSGID; answered as the number of the last message at or below it.
  static dword highWater(SquishArea& sa) {
    return sa.base.index().findUid(sa.base.header().high_water, UID_PREV);
  }
  static word setHighWater(SquishArea& sa, dword n) {
    if (n > sa.base.count()) return MERR_NOENT;
    UMSGID uid = n == 0 ? 0 : sa.base.index().at(n).umsgid;
    word err = sa.base.beginChange();
    if (err == MERR_NONE) {
      err = sa.base.setHighWater(uid);
      word end = sa.base.endChange();
      if (err == MERR_NONE) err = end;
    }
    sa.publish();
    return err;
  }
  static UMSGID nextUid(SquishArea& sa) {
    if (sa.base.refresh()) sa.publish();
    return sa.base.header().uid;
  }
};

using SquishTable = DriverTable<SquishArea, SquishMessage, SquishOps>;

}  // namespace

HAREA squishOpenArea(const char* path, word mode, word type) {
  SquishArea* sa = SquishArea::open(path, mode, type, &SquishTable::table);
  return sa ? &sa->pub : nullptr;
}
