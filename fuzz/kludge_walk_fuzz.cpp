// kludge_walk_fuzz.cpp: control information as a message base hands it over (any bytes, any
// length), loaded like the message cursor loads it, walked item by item, searched for AREA.
#include <cstring>

#include "ftn/area_tag.h"
#include "ftn/item_text.h"
#include "fuzz/fuzz_target.h"

using namespace quarix;

namespace {

// Loads bytes into a buffer the way a message read does: open room, copy, commit.
template <typename Text>
bool load(Text& text, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return true;
  char* room = text.openRegion(0, static_cast<std::uint32_t>(size));
  if (!room) return false;
  std::memcpy(room, data, size);
  text.commitRegion(0, static_cast<std::uint32_t>(size));
  return true;
}

}  // namespace

QUARIX_FUZZ_TARGET(kludge_walk) {
  if (size > (1u << 20)) return 0;
  const auto length = static_cast<std::uint32_t>(size);

  KludgeList control(length);
  if (!load(control, data, size)) return 0;
  if (!control.normalise()) return 0;
  // A walk must end: every item moves the cursor on, so there are at most length+1 items.
  std::uint32_t cursor = 0;
  std::uint32_t items = 0;
  while (control.nextItem(cursor) != 0) {
    if (++items > control.length() + 1) quarix_fuzz::fuzzFailure("kludge_walk", "item walk does not end");
    if (cursor > control.length()) quarix_fuzz::fuzzFailure("kludge_walk", "cursor beyond the text");
  }
  AreaTag tag = areaTagOf(control);
  if (tag) {
    std::size_t n = std::strlen(tag);
    if (n == 0) quarix_fuzz::fuzzFailure("kludge_walk", "empty AREA tag answered");
    for (std::size_t i = 0; i < n; ++i) {
      if (tag[i] == ' ' || tag[i] == ':' || tag[i] == '\r' || tag[i] == '\x01')
        quarix_fuzz::fuzzFailure("kludge_walk", "AREA tag holds a delimiter");
    }
  }
  (void)control.getItem("MSGID");
  (void)control.getItem("\x01" "PID");

  // The junk copy: an exact copy of the prepared list must walk the same.
  if (!control.prepare()) return 0;
  KludgeList copy(16);
  if (copy.assign(control)) {
    if (copy.length() != control.length()) quarix_fuzz::fuzzFailure("kludge_walk", "copy length differs");
    for (std::uint32_t i = 0; i < copy.length(); ++i) {
      if (copy.charAt(i) != control.charAt(i)) quarix_fuzz::fuzzFailure("kludge_walk", "copy bytes differ");
    }
    AreaTag again = areaTagOf(copy);
    if ((again == nullptr) != (areaTagOf(control) == nullptr))
      quarix_fuzz::fuzzFailure("kludge_walk", "copy finds a different AREA item");
  }

  BodyText body(length);
  if (load(body, data, size) && body.normalise()) {
    std::uint32_t c = 0;
    (void)body.nextItem(c);
    if (body.length() == 0 || body.charAt(body.length() - 1) != 0)
      quarix_fuzz::fuzzFailure("kludge_walk", "normalised text has no closing NUL");
  }
  return 0;
}
