// area_path.cpp: short (8-character) and long file names for new areas, and their full paths.
#include "areas/area_path.h"

#include "config/uplink_entry.h"
#include "core/ascii_case.h"

namespace {

// A long file name keeps every byte but those that would make it a path or an invalid name:
// the separators of both families, the drive colon, and control bytes.
bool keptInLongName(unsigned char c) {
  return c >= 0x20 && c != 0x7F && c != '/' && c != '\\' && c != ':';
}

}  // namespace

DynString areaFileName(const char* tag, bool longNames) {
  char name[kLongNameLimit + 1];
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
