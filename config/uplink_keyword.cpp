// uplink_keyword.cpp: placeholder parse of "Uplink" lines: every line is accepted, none is kept.
#include "config/uplink_keyword.h"

int UplinkKeyword::parse(std::int32_t, char*) { return kReadOk; }

bool UplinkKeyword::convert(const char*, ListNode*& item) {
  item = nullptr;
  return false;
}
