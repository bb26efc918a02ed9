// origin_address.h: the sender of a message as a FidoNet address.  It lives beside the
// message wrappers rather than in ftn/ so that ftn/ never depends on msgbase/.
#ifndef QUARIX_MSGBASE_ORIGIN_ADDRESS_H
#define QUARIX_MSGBASE_ORIGIN_ADDRESS_H

#include "ftn/ftn_address.h"

namespace quarix {

class MsgCursor;

// The header's origin zone, net, node and point, no domain (the header carries none).  When
// the header and control information cannot be had: zone 0, net 0xFFFF (invalid), node 0,
// point 0.
[[nodiscard]] FtnAddress originAddress(MsgCursor& message);

}  // namespace quarix

#endif
