// item_text.h: message text walked item by item: control information (kludges) and body text.
#ifndef QUARIX_FTN_ITEM_TEXT_H
#define QUARIX_FTN_ITEM_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text_buffer.h"

namespace quarix {

// A text buffer that can be walked item by item and searched for an item by name. After
// normalise the text is one NUL-terminated string and length() counts that NUL.
class ItemText : public TextBuffer {
 public:
  explicit ItemText(std::uint32_t need) : TextBuffer(need) {}
  ~ItemText() override;

  // Makes the text one NUL-terminated string with the gap at its end; whatever follows an
  // embedded NUL is dropped. False (text unchanged) when the NUL cannot be inserted.
  [[nodiscard]] virtual bool normalise();
  // Brings the text into the shape its kind needs before it is walked or written.
  [[nodiscard]] virtual bool prepare() = 0;
  // Steps cursor from the current item to the next one and answers the length of the item
  // that began at the old cursor, or 0 when there is no further item.
  virtual std::uint32_t nextItem(std::uint32_t& cursor) const = 0;

  // The first item whose text (after its lead byte) begins with name; a leading SOH of the name
  // is ignored. Answers false when there is none.
  [[nodiscard]] bool findItem(const char* name, std::uint32_t& position,
                              std::uint32_t& itemLength) const;

  // A NUL-terminated copy of the item findItem finds, lead byte included, or null. The copy
  // belongs to this object and stays valid until the next getItem or its destruction; the
  // caller may cut it up in place.  Its block is kept for the next getItem (the scan asks one
  // object for the AREA item of message after message), so the heap is asked only when a
  // longer item comes along.
  [[nodiscard]] char* getItem(const char* name);
  // A NUL-terminated copy of n bytes in the block getItem answers with (kept the same way, and
  // valid as long), or null when no room can be had.
  [[nodiscard]] char* keepCopy(const char* bytes, std::size_t n);

 private:
  void releaseExtraction();

  char* extraction_ = nullptr;
  std::size_t extractionSize_ = 0;  // bytes of the extraction block
};

// Control information: kludge items, each introduced by SOH (0x01), stored without line ends.
class KludgeList : public ItemText {
 public:
  static constexpr unsigned char kSoh = 0x01;

  explicit KludgeList(std::uint32_t need) : ItemText(need) {}

  // normalise, then an empty text becomes one SOH and a trailing SOH is dropped.
  [[nodiscard]] bool prepare() override;
  std::uint32_t nextItem(std::uint32_t& cursor) const override;

  // The item findItem finds, read where it stands instead of copied: its first byte (the
  // lead byte) and its length, or null when there is none.  The scan asks every message for
  // its AREA item.  Valid until the text changes; the gap is moved to the end first.  (The
  // name as a view: a literal's length is known where it is written.)
  [[nodiscard]] const char* itemInPlace(std::string_view name, std::uint32_t& itemLength);
};

// Body text. It is only loaded, normalised, copied and written back, so it has no items.
class BodyText : public ItemText {
 public:
  explicit BodyText(std::uint32_t need) : ItemText(need) {}

  [[nodiscard]] bool prepare() override { return normalise(); }
  std::uint32_t nextItem(std::uint32_t& cursor) const override;
};

}  // namespace quarix

#endif
