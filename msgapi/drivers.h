// drivers.h: the two area drivers behind MsgOpenArea, and the error register they set.
#ifndef QUARIX_MSGAPI_DRIVERS_H
#define QUARIX_MSGAPI_DRIVERS_H

#include "quarix/msgapi.h"

// Opens (or with MSGAREA_CRIFNEC / MSGAREA_CREATE creates) an area; null with msgapierr set.
HAREA squishOpenArea(const char* path, word mode, word type);
HAREA sdmOpenArea(const char* path, word mode, word type);

// Sets msgapierr and answers the value a failing call of that kind returns.
inline sword mapiFail(word code) {
  msgapierr = code;
  return -1;
}

#endif
