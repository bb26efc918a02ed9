// message_record.h: one message as quarix-msg reads, prints and writes it.
#ifndef QUARIX_TOOLS_MESSAGE_RECORD_H
#define QUARIX_TOOLS_MESSAGE_RECORD_H

#include <array>
#include <cstdint>
#include <string>

#include "quarix/msgapi.h"

namespace quarix::msg_tool {

// The XMSG fields in host form plus control information and text.  Strings hold raw bytes
// (the message base knows no codepage); ctrl and text never hold a NUL, because the message
// base ends both parts at their first NUL.
struct MessageRecord {
  std::uint32_t num = 0;
  std::uint32_t uid = 0;
  std::uint32_t attr = 0;
  std::string from;
  std::string to;
  std::string subj;
  std::array<std::uint16_t, 4> orig{};  // zone, net, node, point
  std::array<std::uint16_t, 4> dest{};
  std::array<std::uint16_t, 2> dateWritten{};  // date word, time word
  std::array<std::uint16_t, 2> dateArrived{};
  std::int16_t utcOfs = 0;
  std::uint32_t replyTo = 0;
  std::array<std::uint32_t, MAX_REPLY> replies{};
  std::string ftscDate;
  std::string ctrl;
  std::string text;
};

// Field widths of the fixed XMSG text fields, NUL included.
inline constexpr std::size_t kFromSize = sizeof(XMSG::from);
inline constexpr std::size_t kToSize = sizeof(XMSG::to);
inline constexpr std::size_t kSubjSize = sizeof(XMSG::subj);
inline constexpr std::size_t kFtscDateSize = sizeof(XMSG::ftsc_date);

// Copies the header fields out of x (text fields up to their first NUL, at most their width).
void headerFromXmsg(const XMSG& x, MessageRecord& rec);

// Builds a header from rec; text fields longer than their width less one are cut, so the
// stored field always keeps a terminating NUL.
[[nodiscard]] XMSG xmsgFromHeader(const MessageRecord& rec);

// The bytes up to the first NUL of a buffer of the given length.
[[nodiscard]] std::string bytesUpToNul(const unsigned char* data, std::size_t length);

}  // namespace quarix::msg_tool

#endif
