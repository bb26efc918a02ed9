// area_path.cpp: short (8-character) and long file names for new areas, and their full paths.
#include "areas/area_path.h"

#include "config/uplink_entry.h"
#include "core/ascii_case.h"

namespace quarix {

namespace {

// A long file name keeps every byte but those that would make it a path or an invalid name:
// the separators of both families, the drive colon, and control bytes; on Windows also the
// bytes its file systems refuse in a name.
bool keptInLongName(unsigned char c) {
  if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
#if defined(_WIN32)
  if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return false;
#endif
  return true;
}

#if defined(_WIN32)
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device, not a file, for CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, with or
// without an extension.  An underscore after the device word makes the name a file's again
// ("CON.LOG" becomes "CON_.LOG": one at the very end would still name the device).
int avoidDeviceName(char* name, int n) {
  int word = 0;
  while (word < n && name[word] != '.') ++word;
  char base[5] = {};
  if (word < 3 || word > 4) return n;
  for (int i = 0; i < word; ++i) base[i] = upperAscii(name[i]);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  bool device = false;
  if (word == 3) {
    for (const char* d : kDevices) device = device || (base[0] == d[0] && base[1] == d[1] && base[2] == d[2]);
  } else {
    const bool com = base[0] == 'C' && base[1] == 'O' && base[2] == 'M';
    const bool lpt = base[0] == 'L' && base[1] == 'P' && base[2] == 'T';
    device = (com || lpt) && base[3] >= '1' && base[3] <= '9';
  }
  if (!device) return n;
  for (int i = n; i > word; --i) name[i] = name[i - 1];
  name[word] = '_';
  return n + 1;
}
#endif

}  // namespace

DynString areaFileName(const char* tag, bool longNames) {
  char name[kLongNameLimit + 2];  // room for the underscore after a device word
  int n = 0;
  if (tag) {
    if (longNames) {
      for (int i = 0; i < kLongNameLimit && tag[i] != 0; ++i) {
        const auto c = static_cast<unsigned char>(tag[i]);
        if (keptInLongName(c)) name[n++] = static_cast<char>(c);
      }
      // "." and ".." (or any run of dots) would name the directory itself or its parent.
      bool onlyDots = n > 0;
      for (int i = 0; i < n; ++i) onlyDots = onlyDots && name[i] == '.';
      if (onlyDots) n = 0;
    } else {
      for (int i = 0; tag[i] != 0 && n < kShortNameLimit; ++i) {
        if (isAsciiAlnum(tag[i])) name[n++] = tag[i];
      }
    }
  }
#if defined(_WIN32)
  n = avoidDeviceName(name, n);
#endif
  return DynString(name, n);
}

DynString areaPath(const char* tag, const UplinkEntry* uplink, const char* newAreaPath,
                   bool longNames) {
  DynString path;
  const bool ownDirectory = uplink && uplink->areaDirectory.length() > 0;
  const DynString name = areaFileName(tag, longNames);
  const bool built = name.ok() &&
                     path.assign(ownDirectory ? uplink->areaDirectory.text()
                                              : (newAreaPath ? newAreaPath : "")) &&
                     path.append(name.text(), name.length()) && path.toLower();
  if (!built) path.release();
  return path;
}

}  // namespace quarix
