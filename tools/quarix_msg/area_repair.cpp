// area_repair.cpp: check, repair through the library's lock, check again, and the difference.
#include "tools/quarix_msg/area_repair.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/quarix_msg/area_access.h"
#include "tools/quarix_msg/area_check.h"
#include "tools/quarix_msg/platform_lock.h"

namespace quarix::msg_tool {

namespace {

// How long the look before the repair waits for a writer at work to finish.
constexpr int kLockWaitMs = 10000;
// Messages named one by one in a list of the report; the rest are counted.
constexpr std::size_t kNamedLimit = 20;

using FileFacts = AreaFiles::File;

FileFacts factsOf(const std::string& path) {
  FileFacts facts;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return facts;
  facts.exists = true;
  std::uint64_t h = 14695981039346656037ull;
  std::vector<unsigned char> chunk(1u << 16);
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), f);
    for (std::size_t i = 0; i < got; ++i) {
      h ^= chunk[i];
      h *= 1099511628211ull;
    }
    facts.size += got;
    if (got < chunk.size()) break;
  }
  std::fclose(f);
  facts.hash = h;
  return facts;
}

std::string describe(const FileFacts& f) {
  return f.exists ? std::to_string(f.size) + " bytes" : "missing";
}

std::string messageName(std::uint32_t num, std::uint32_t uid) {
  std::string s = "message " + std::to_string(num);
  if (uid != 0) s += " (UID " + std::to_string(uid) + ")";
  return s;
}

// Prints up to kNamedLimit lines "changed: <name> <what>", then how many more there were.
template <typename Item, typename Name>
void printNamed(std::FILE* out, const std::vector<Item>& items, const char* what, Name name) {
  for (std::size_t i = 0; i < items.size() && i < kNamedLimit; ++i) {
    std::fprintf(out, "changed: %s %s\n", name(items[i]).c_str(), what);
  }
  if (items.size() > kNamedLimit) {
    std::fprintf(out, "changed: %zu more %s\n", items.size() - kNamedLimit, what);
  }
}

void printBefore(std::FILE* out, const std::string& report) {
  std::size_t pos = 0;
  while (pos < report.size()) {
    std::size_t end = report.find('\n', pos);
    if (end == std::string::npos) end = report.size();
    std::fprintf(out, "before: %.*s\n", static_cast<int>(end - pos), report.data() + pos);
    pos = end + 1;
  }
}

// Opens the base for writing, takes the lock and lets it go: the driver repairs a base whose
// structures disagree or that a writer left half-way when it takes the lock (and already when
// it opens a base nobody holds).  Answers the line that says how it went.
std::string letTheLibraryRepair(std::string_view area) {
  ApiSession session;
  OpenArea opened;
  if (!opened.open(parseAreaPath(area), MSGAREA_NORMAL)) {
    return "cannot open the area for the repair." + lastErrorSuffix();
  }
  HAREA handle = opened.handle();
  if (MsgLock(handle) != 0) {
    // The driver refuses the lock when the base is damaged beyond what it mends safely; it
    // writes nothing then.
    const std::string why = lastErrorSuffix();
    (void)opened.close();  // the failure at hand is the one to report
    return "the library did not repair the area." + why;
  }
  if (MsgUnlock(handle) != 0) {
    const std::string why = lastErrorSuffix();
    (void)opened.close();  // the unlock failure is the one to report
    return "letting the lock go failed, so the repair did not finish." + why;
  }
  if (!opened.close()) return "closing the area failed." + lastErrorSuffix();
  return "the area was locked and let go, so the library mended what it could";
}

}  // namespace

AreaFiles areaFiles(std::string_view area) {
  AreaFiles files;
  const AreaPath where = parseAreaPath(area);
  if (!where.isSquish()) return files;
  const SquishFiles names = squishFilesOf(where.path);
  files.data = factsOf(names.data);
  files.index = factsOf(names.index);
  return files;
}

std::string filesChange(const AreaFiles& before, const AreaFiles& after) {
  auto same = [](const FileFacts& a, const FileFacts& b) {
    return a.exists == b.exists && a.size == b.size && a.hash == b.hash;
  };
  std::string what;
  if (!same(before.data, after.data)) {
    what = "the message file changed (.sqd " + describe(before.data) + " -> " + describe(after.data) + ")";
  }
  if (!same(before.index, after.index)) {
    if (!what.empty()) what += ", ";
    what += "the index was rebuilt (.sqi " + describe(before.index) + " -> " + describe(after.index) + ")";
  }
  return what;
}

int runRepair(std::string_view area, std::FILE* out) {
  const AreaPath where = parseAreaPath(area);
  if (!where.isSquish()) {
    std::fputs("repair: a *.MSG area has nothing to repair (each message is its own file); "
               "checking it\n",
               out);
    const CheckFacts facts = checkArea(area);
    std::fputs(facts.report.c_str(), out);
    std::fputs(summaryLine(area, facts, !facts.sound()).c_str(), out);
    return facts.sound() ? 0 : 1;
  }

  const SquishFiles files = squishFilesOf(where.path);
  const std::string& dataPath = files.data;
  const std::string& indexPath = files.index;
  const FileFacts dataBefore = factsOf(dataPath);
  const FileFacts indexBefore = factsOf(indexPath);

  // The look before holds the lock, so that the library neither mends the base at open nor
  // anybody writes to it while it is walked.
  CheckFacts before;
  {
    BaseLockHold hold;
    const BaseLockHold::Outcome got =
        dataBefore.exists ? hold.take(dataPath, kLockWaitMs) : BaseLockHold::Outcome::unavailable;
    if (got == BaseLockHold::Outcome::busy) {
      std::fprintf(stderr, "quarix-msg: %.*s: another program holds the area's lock; "
                           "nothing was repaired, try again later\n",
                   static_cast<int>(area.size()), area.data());
      return 1;
    }
    if (got == BaseLockHold::Outcome::unavailable && dataBefore.exists) {
      std::fputs("before: (the area could not be locked for the look before the repair: what "
                 "follows may already be mended)\n",
                 out);
    }
    before = checkArea(area);
  }
  printBefore(out, before.report + summaryLine(area, before, !before.sound()));

  std::fprintf(out, "repair: %s\n", letTheLibraryRepair(area).c_str());

  const CheckFacts after = checkArea(area);
  const FileFacts dataAfter = factsOf(dataPath);
  const FileFacts indexAfter = factsOf(indexPath);

  // Messages are found again by their contents: a repair may renumber the area.
  std::map<std::uint64_t, int> afterContents;
  for (const ReadableMessage& m : after.readable) ++afterContents[m.content];
  std::vector<ReadableMessage> lost;
  for (const ReadableMessage& m : before.readable) {
    auto it = afterContents.find(m.content);
    if (it == afterContents.end() || it->second == 0) {
      lost.push_back(m);
    } else {
      --it->second;
    }
  }
  std::map<std::uint64_t, int> beforeContents;
  for (const ReadableMessage& m : before.readable) ++beforeContents[m.content];
  std::vector<ReadableMessage> gained;
  for (const ReadableMessage& m : after.readable) {
    auto it = beforeContents.find(m.content);
    if (it == beforeContents.end() || it->second == 0) {
      gained.push_back(m);
    } else {
      --it->second;
    }
  }

  bool anything = false;
  auto changed = [&](const std::string& what) {
    std::fprintf(out, "changed: %s\n", what.c_str());
    anything = true;
  };
  if (before.opened != after.opened) {
    changed(after.opened ? "the area opens now" : "the area does not open any more");
  }
  if (before.numMsg != after.numMsg) {
    changed("messages counted " + std::to_string(before.numMsg) + " -> " +
            std::to_string(after.numMsg));
  }
  if (before.highMsg != after.highMsg) {
    changed("highest message number " + std::to_string(before.highMsg) + " -> " +
            std::to_string(after.highMsg));
  }
  if (before.readable.size() != after.readable.size()) {
    changed("messages readable " + std::to_string(before.readable.size()) + " -> " +
            std::to_string(after.readable.size()));
  }
  if (!gained.empty()) anything = true;
  printNamed(out, gained, "became readable",
             [](const ReadableMessage& m) { return messageName(m.num, m.uid); });
  if (indexBefore.exists != indexAfter.exists || indexBefore.hash != indexAfter.hash ||
      indexBefore.size != indexAfter.size) {
    changed("index rebuilt (.sqi " + describe(indexBefore) + " -> " + describe(indexAfter) + ")");
  }
  if (dataBefore.exists != dataAfter.exists || dataBefore.hash != dataAfter.hash ||
      dataBefore.size != dataAfter.size) {
    changed(dataBefore.exists && dataAfter.exists && dataBefore.size == dataAfter.size
                ? "message file rewritten in place (.sqd " + describe(dataAfter) + ")"
                : "message file changed (.sqd " + describe(dataBefore) + " -> " +
                      describe(dataAfter) + ")");
  }
  if (!anything) std::fputs("changed: nothing\n", out);
  // Taking the lock is no proof that the library looked: it mends what its own checks find,
  // and damage they do not see, or that it cannot mend without guessing, stays.
  if (!anything && !after.sound()) {
    std::fputs("repair: the library did not mend the damage below; the area is as it was found\n", out);
  }

  std::fputs(after.report.c_str(), out);
  // Never expected of the library; said as damage, because a repair must not cost a message.
  for (const ReadableMessage& m : lost) {
    std::fprintf(out, "damaged: %s was readable before the repair and is not now\n",
                 messageName(m.num, m.uid).c_str());
  }
  const bool damaged = !after.sound() || !lost.empty();
  std::fputs(summaryLine(area, after, damaged).c_str(), out);
  return damaged ? 1 : 0;
}

}  // namespace quarix::msg_tool
