// origin_address.cpp: a message's origin address from its loaded header.
#include "msgbase/origin_address.h"

#include "msgbase/msg_cursor.h"

namespace quarix {

FtnAddress originAddress(MsgCursor& message) {
  FtnAddress address;
  if (!message.ensureHeader()) {
    address.net = kInvalidNet;
    return address;
  }
  // A zone of 0 was already replaced by the library's default zone when the header loaded.
  const NETADDR orig = message.header()->orig;
  address.zone = orig.zone;
  address.net = orig.net;
  address.node = orig.node;
  address.point = orig.point;
  return address;
}

}  // namespace quarix
