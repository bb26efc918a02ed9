// sdm_driver.cpp: what the *.MSG driver's operations mean for a directory of N.msg files, and
// its opener.
#include "driver_table.h"
#include "drivers.h"
#include "sdm_handles.h"

namespace {

using sdm::SdmArea;
using sdm::SdmMessage;

struct SdmOps {
  static word lock(SdmArea& sa) { return sa.lock(); }
  static word unlock(SdmArea& sa) { return sa.unlock(); }
  // What the caller asks about messages it created is told as they were published.
  static UMSGID uidOf(SdmArea& sa, dword n) {
    sa.dir.publishBeforeReading();
    return sa.dir.uidAt(n);  // the file number
  }
  static dword numberOf(SdmArea& sa, UMSGID uid, word type) {
    sa.dir.publishBeforeReading();
    return sa.dir.findUid(uid, type);
  }
  static dword highWater(SdmArea& sa) { return sa.pub.high_water; }
  static word setHighWater(SdmArea& sa, dword n) {
    sa.dir.publishBeforeReading();
    if (n > sa.dir.count()) return MERR_NOENT;
    // Kept in 1.msg as a file number, so that kills and rescans do not move it.
    word err = sa.dir.setHighWater(n == 0 ? 0 : sa.dir.uidAt(n));
    sa.publish();
    return err;
  }
  static UMSGID nextUid(SdmArea& sa) { return sa.dir.nextUid(); }
};

using SdmTable = DriverTable<SdmArea, SdmMessage, SdmOps>;

}  // namespace

HAREA sdmOpenArea(const char* path, word mode, word type) {
  SdmArea* sa = SdmArea::open(path, mode, type, &SdmTable::table);
  return sa ? &sa->pub : nullptr;
}
