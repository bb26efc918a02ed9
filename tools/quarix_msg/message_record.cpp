// message_record.cpp: conversion between the packed XMSG and MessageRecord.
#include "tools/quarix_msg/message_record.h"

#include <cstring>

namespace quarix::msg_tool {

namespace {

// A field filled to its last byte without a NUL still reads correctly, since the search stops at
// width.
std::string fixedField(const char* field, std::size_t width) {
  return bytesUpToNul(reinterpret_cast<const unsigned char*>(field), width);
}

void storeField(char* field, std::size_t width, const std::string& value) {
  // Zeroing the whole field first supplies both the terminator and the padding, as the copy below
  // adds no NUL.
  std::memset(field, 0, width);
  // The comparison is strict so that the last byte stays zero: with width 4, "abc" is stored
  // whole, while "abcd" is cut to "abc".
  std::memcpy(field, value.data(), value.size() < width ? value.size() : width - 1);
}

}  // namespace

std::string bytesUpToNul(const unsigned char* data, std::size_t length) {
  const void* nul = std::memchr(data, 0, length);
  // The NUL itself is not counted: the four bytes 'a', 'b', 0, 'c' give 2, and four bytes without
  // a NUL give 4.
  const std::size_t used =
      nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data) : length;
  return std::string(reinterpret_cast<const char*>(data), used);
}

// Leaves num, uid, ctrl and text in rec as they were, so a reused record keeps its old values
// there.
void headerFromXmsg(const XMSG& x, MessageRecord& rec) {
  // Packed struct: wider members are copied by value, never through a pointer; the char
  // arrays have alignment 1 and may be read in place.
  rec.attr = x.attr;
  rec.from = fixedField(x.from, kFromSize);
  rec.to = fixedField(x.to, kToSize);
  rec.subj = fixedField(x.subj, kSubjSize);
  const NETADDR orig = x.orig;
  const NETADDR dest = x.dest;
  rec.orig = {orig.zone, orig.net, orig.node, orig.point};
  rec.dest = {dest.zone, dest.net, dest.node, dest.point};
  const MSGSTAMP written = x.date_written;
  const MSGSTAMP arrived = x.date_arrived;
  rec.dateWritten = {written.date, written.time};
  rec.dateArrived = {arrived.date, arrived.time};
  rec.utcOfs = x.utc_ofs;
  rec.replyTo = x.replyto;
  for (std::size_t i = 0; i < rec.replies.size(); ++i) rec.replies[i] = x.replies[i];
  rec.ftscDate = fixedField(x.ftsc_date, kFtscDateSize);
}

XMSG xmsgFromHeader(const MessageRecord& rec) {
  XMSG x;
  // Clears any byte the assignments below do not set, so no stack contents end up in the returned
  // header.
  std::memset(&x, 0, sizeof x);
  x.attr = rec.attr;
  storeField(x.from, kFromSize, rec.from);
  storeField(x.to, kToSize, rec.to);
  storeField(x.subj, kSubjSize, rec.subj);
  // Filled by position, so the array order zone, net, node, point must match headerFromXmsg.
  x.orig = NETADDR{rec.orig[0], rec.orig[1], rec.orig[2], rec.orig[3]};
  x.dest = NETADDR{rec.dest[0], rec.dest[1], rec.dest[2], rec.dest[3]};
  x.date_written = MSGSTAMP{rec.dateWritten[0], rec.dateWritten[1]};
  x.date_arrived = MSGSTAMP{rec.dateArrived[0], rec.dateArrived[1]};
  x.utc_ofs = rec.utcOfs;
  x.replyto = rec.replyTo;
  for (std::size_t i = 0; i < rec.replies.size(); ++i) x.replies[i] = rec.replies[i];
  storeField(x.ftsc_date, kFtscDateSize, rec.ftscDate);
  return x;
}

}  // namespace quarix::msg_tool
