// xmsg_codec.h: the 238-byte XMSG as it lies on disk in a Squish frame, field by field.
#ifndef QUARIX_MSGAPI_XMSG_CODEC_H
#define QUARIX_MSGAPI_XMSG_CODEC_H

#include "msgapi.h"

namespace xmsg_codec {

void encode(const XMSG& x, unsigned char out[XMSG_SIZE]);
void decode(const unsigned char in[XMSG_SIZE], XMSG& x);

}  // namespace xmsg_codec

#endif
