// rel_area.cpp: reading, writing and comparing message areas for the reliability campaign.
#include "tests/reliability/rel_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "quarix/msgapi.h"

namespace rel {
namespace {

// Moves whole messages between Squish or *.MSG areas and MessageImage values, and reduces an image
// to a key so that messages can be compared. readArea and appendMessages start the library
// themselves and choose the format from a leading '$' in the area name. An image holds the raw
// XMSG bytes plus control and text up to their first NUL when read, and the key functions address
// header fields by byte offset, so they depend on the XMSG layout. The remaining helpers create,
// copy and measure files and folders.
constexpr std::size_t kUmsgidOffset = 214;
constexpr std::size_t kDestZoneOffset = 156;
constexpr std::size_t kOrigZoneOffset = 148;

// Stops at the first NUL or at length, whichever comes first; bytes must hold at least length
// elements.
std::string cut(const std::vector<byte>& bytes, std::size_t length) {
  std::size_t n = 0;
  while (n < length && bytes[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

// Low byte first: 0x9C 0x13 gives 0x139C, which is 5020. The unsigned char casts keep bytes of
// 0x80 and above from being sign-extended into the high bits.
unsigned word16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned>(static_cast<unsigned char>(s[at + 1])) << 8);
}

void putWord16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

std::string fixedField(const std::string& header, std::size_t at, std::size_t size) {
  std::string f = header.substr(at, size);
  std::size_t nul = f.find('\0');
  return nul == std::string::npos ? f : f.substr(0, nul);
}

// Control items the *.MSG writer may add for addresses (INTL, FMPT, TOPT) are no user data.
std::string withoutAddressItems(const std::string& control) {
  std::string out;
  std::size_t pos = 0;
  while (pos < control.size()) {
    // Searching from pos + 1 skips the \x01 that opens the current item, so each pass takes at
    // least one byte and the loop ends.
    std::size_t next = control.find('\x01', pos + 1);
    if (next == std::string::npos) next = control.size();
    std::string item = control.substr(pos, next - pos);
    std::string body = item[0] == '\x01' ? item.substr(1) : item;
    // rfind with position 0 is a prefix test, so an item that merely contains "INTL " further in
    // is kept.
    if (body.rfind("INTL ", 0) != 0 && body.rfind("FMPT ", 0) != 0 && body.rfind("TOPT ", 0) != 0) out += item;
    pos = next;
  }
  return out;
}

}  // namespace

bool isSquishPath(const std::string& area) { return !area.empty() && area[0] == '$'; }
std::string withoutPrefix(const std::string& area) { return isSquishPath(area) ? area.substr(1) : area; }

// The flag is set before the call, so the library is opened at most once per process, whatever
// MsgOpenApi returns.
void startLibrary() {
  static bool started = false;
  if (started) return;
  started = true;
  static MINF minf{};
  minf.req_version = 1;
  minf.def_zone = 0;
  minf.haveshare = 1;
  (void)MsgOpenApi(&minf);
}

// With unreadable null, the first bad message ends the read with false, and the messages before it
// stay in the vector. With unreadable set, bad messages are counted and skipped and the result
// stays true.
bool readArea(const std::string& area, std::vector<MessageImage>& messages, std::string& error,
              bool missingIsEmpty, bool createIfNeeded, long* unreadable) {
  startLibrary();
  messages.clear();
  const std::string path = withoutPrefix(area);
  const bool squish = isSquishPath(area);
  // A Squish area is looked up by its .sqd file, a *.MSG area by the path itself.
  if (missingIsEmpty && !fileExists(squish ? path + ".sqd" : path)) return true;
  HAREA a = MsgOpenArea(path.c_str(), createIfNeeded ? MSGAREA_CRIFNEC : MSGAREA_NORMAL,
                        squish ? MSGTYPE_SQUISH : MSGTYPE_SDM);
  if (!a) {
    error = "area " + area + " does not open (msgapierr " + std::to_string(msgapierr) + ")";
    return false;
  }
  bool ok = true;
  const dword count = a->num_msg;
  std::vector<byte> text, ctrl;
  for (dword n = 1; n <= count; ++n) {
    HMSG m = MsgOpenMsg(a, MOPEN_READ, n);
    if (!m && unreadable) {
      ++*unreadable;
      continue;
    }
    if (!m) {
      error = "message " + std::to_string(n) + " of " + area + " does not open (msgapierr " +
              std::to_string(msgapierr) + ")";
      ok = false;
      break;
    }
    const dword tlen = MsgGetTextLen(m);
    const dword clen = MsgGetCtrlLen(m);
    // The extra zero byte gives data() a real buffer even when the length is 0.
    text.assign(static_cast<std::size_t>(tlen) + 1, 0);
    ctrl.assign(static_cast<std::size_t>(clen) + 1, 0);
    XMSG x;
    // Any header byte the library leaves unwritten is then zero, so the raw bytes compare the same
    // from run to run.
    std::memset(&x, 0, sizeof x);
    if (MsgReadMsg(m, &x, 0, tlen, text.data(), clen, ctrl.data()) == static_cast<dword>(-1)) {
      if (unreadable) {
        ++*unreadable;
        (void)MsgCloseMsg(m);
        continue;
      }
      error = "message " + std::to_string(n) + " of " + area + " does not read";
      (void)MsgCloseMsg(m);
      ok = false;
      break;
    }
    MessageImage img;
    img.header.assign(reinterpret_cast<const char*>(&x), sizeof x);
    img.control = cut(ctrl, clen);
    img.text = cut(text, tlen);
    messages.push_back(std::move(img));
    (void)MsgCloseMsg(m);
  }
  (void)MsgCloseArea(a);
  return ok;
}

// Returns how many messages were written and closed without error. A failure stops the loop, so a
// nonzero count can come with an error text.
std::size_t appendMessages(const std::string& area, const std::vector<MessageImage>& messages, bool lock,
                           std::string& error) {
  startLibrary();
  const std::string path = withoutPrefix(area);
  const bool squish = isSquishPath(area);
  HAREA a = MsgOpenArea(path.c_str(), MSGAREA_CRIFNEC, squish ? MSGTYPE_SQUISH : MSGTYPE_SDM);
  if (!a) {
    error = "area " + area + " does not open for writing (msgapierr " + std::to_string(msgapierr) + ")";
    return 0;
  }
  if (lock && MsgLock(a) != 0) {
    error = "lock of " + area + " refused (msgapierr " + std::to_string(msgapierr) + ")";
    (void)MsgCloseArea(a);
    return 0;
  }
  std::size_t written = 0;
  for (const MessageImage& img : messages) {
    HMSG m = MsgOpenMsg(a, MOPEN_CREATE, 0);
    if (!m) {
      error = "create in " + area + " failed (msgapierr " + std::to_string(msgapierr) + ")";
      break;
    }
    XMSG x;
    // The image's header must hold at least sizeof(XMSG) bytes.
    std::memcpy(&x, img.header.data(), sizeof x);
    // The NUL is counted in the stored length: the text "abc" goes out as 4 bytes, and cut() drops
    // the NUL again on reading.
    const std::string ctrl = img.control + std::string(1, '\0');
    const std::string text = img.text + std::string(1, '\0');
    const sword w = MsgWriteMsg(m, 0, &x, reinterpret_cast<const byte*>(text.data()), static_cast<dword>(text.size()),
                                static_cast<dword>(text.size()), static_cast<dword>(ctrl.size()),
                                reinterpret_cast<const byte*>(ctrl.data()));
    // The handle is closed even after a failed write, and a message counts only if both steps
    // succeed.
    const sword c = MsgCloseMsg(m);
    if (w == -1 || c != 0) {
      error = "write in " + area + " failed (msgapierr " + std::to_string(msgapierr) + ")";
      break;
    }
    ++written;
  }
  if (lock) (void)MsgUnlock(a);
  // An error already reported is kept, as it is nearer to the cause than the failed close.
  if (MsgCloseArea(a) != 0 && error.empty()) error = "close of " + area + " failed";
  return written;
}

// Compares everything but the UMSGID, the MSGUID bit and an unset destination zone, so a message
// keeps its key when the library renumbers it.
std::string exactKey(const MessageImage& m) {
  std::string h = m.header;
  for (std::size_t i = 0; i < 4; ++i) h[kUmsgidOffset + i] = 0;
  h[2] = static_cast<char>(h[2] & ~0x02);  // MSGUID (0x00020000) lives in the third byte
  // A destination zone of 0 takes the origin zone: with origin zone 2, destinations 0:5020/52 and
  // 2:5020/52 give one key.
  if (word16(h, kDestZoneOffset) == 0) putWord16(h, kDestZoneOffset, word16(h, kOrigZoneOffset));
  return h + '\x00' + m.control + '\x00' + m.text;
}

// For comparing across the two formats. Zones, points, the arrival stamp and reply links are left
// out, and text fields are cut at their NUL so that bytes after it don't count.
std::string neutralKey(const MessageImage& m) {
  const std::string& h = m.header;
  std::string k;
  k += fixedField(h, 4, 36) + '\x00' + fixedField(h, 40, 36) + '\x00' + fixedField(h, 76, 72) + '\x00';
  k += h.substr(0, 2);          // the attribute bits both formats keep
  // Starts 2 bytes into the address at 148 to skip the zone, and ends before the point at 154.
  k += h.substr(150, 4);        // orig net, node
  k += h.substr(158, 4);        // dest net, node
  k += h.substr(164, 4);        // date written
  k += fixedField(h, 218, 20) + '\x00';
  k += withoutAddressItems(m.control) + '\x00' + m.text;
  return k;
}

// Takes the first "serial " in the text: "serial 42" gives 42, no match gives -1, and a match
// without digits gives 0.
long serialOf(const MessageImage& m) {
  std::size_t at = m.text.find("serial ");
  if (at == std::string::npos) return -1;
  return std::strtol(m.text.c_str() + at + 7, nullptr, 10);
}

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". mkdir results are ignored because a
// level may already exist; the final stat decides.
bool makeDirs(const std::string& path) {
  std::string p;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    p = path.substr(0, pos);
    if (!p.empty()) ::mkdir(p.c_str(), 0755);
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A failed read returns false but leaves the bytes read so far in the output.
bool readFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done; an error leaves a
  // partial file and returns false.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == bytes.size();
}

// True for folders as well, which readArea needs for *.MSG areas.
bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// lstat keeps the walk from descending into linked folders. A link to a file becomes a regular
// file with its contents, and source permissions are not carried over.
bool copyTree(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    if (!makeDirs(to)) return false;
    DIR* d = ::opendir(from.c_str());
    if (!d) return false;
    bool ok = true;
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      // The recursive call comes before && ok, so the remaining entries are still copied after one
      // fails.
      ok = copyTree(from + "/" + e->d_name, to + "/" + e->d_name) && ok;
    }
    ::closedir(d);
    return ok;
  }
  std::string bytes;
  return readFile(from, bytes) && writeFile(to, bytes);
}

// Sums file lengths, not disk blocks. Folders add nothing of their own, and a missing path counts
// as 0.
std::int64_t treeSize(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
  std::int64_t total = 0;
  if (DIR* d = ::opendir(path.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      total += treeSize(path + "/" + e->d_name);
    }
    ::closedir(d);
  }
  return total;
}

}  // namespace rel
