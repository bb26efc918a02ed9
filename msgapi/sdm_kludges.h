// sdm_kludges.h: conversion between the kludge lines at the top of a *.MSG text and the
// SOH-separated control information of the interface, and the address kludges.
//
// Reading: leading CR/LF bytes are skipped; then every line that starts with SOH or with the
// five bytes "AREA:" is one control item (an AREA: line gains an SOH).  A line ends at CR or
// LF; one CR and then one LF are stepped over.  The first other line starts the text, so
// blank lines between kludges and body stay in the text.
// Writing: every item becomes SOH + item + CR, except an item beginning "AREA:", which is
// written bare as BAD_MSGS readers expect.  An empty item (two SOH in a row, or a trailing
// SOH) is kept as a line of just SOH, which reads back as the same empty item.  Address kludges (INTL, FMPT, TOPT) are added from
// the XMSG only when asked for (netmail-type areas, no AREA item) and only when absent.
#ifndef QUARIX_MSGAPI_SDM_KLUDGES_H
#define QUARIX_MSGAPI_SDM_KLUDGES_H

#include <cstddef>

#include "quarix/msgapi.h"

namespace sdm {

// Splits the leading kludges off text[0, len).  Answers the length of the control information
// and sets textStart; when out is non-null the control bytes (no terminator) are stored there,
// and it must have room for the length answered by a first call with out == null.
std::size_t splitLeadingKludges(const unsigned char* text, std::size_t len, unsigned char* out,
                                std::size_t& textStart);

// Zones from an INTL whose net/node pairs equal the header's, points from FMPT and TOPT.
void applyAddressKludges(const unsigned char* ctrl, std::size_t len, XMSG& x);

// True when one item of the control information begins with the given bytes.
[[nodiscard]] bool hasItem(const unsigned char* ctrl, std::size_t len, const char* prefix);

// The kludge lines that start a written *.MSG text.  Answers their length; stores them when
// out is non-null (sized by a first call with out == null).  ctrl ends at clen or its first NUL.
std::size_t kludgeLines(const XMSG& x, const unsigned char* ctrl, std::size_t clen, bool echoArea,
                        word defZone, unsigned char* out);

}  // namespace sdm

#endif
