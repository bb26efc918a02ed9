// rel_corrupt.cpp: corrupt Squish bases and *.MSG folders, laid out byte by byte, then damaged.
#include "tests/reliability/rel_corrupt.h"

#include <signal.h>

#include <map>
#include <random>
#include <set>

#include "tests/support/le_bytes.h"

namespace rel {
namespace {

constexpr std::uint32_t kFrameId = 0xAFAE4453u;

using test_support::get32;
using test_support::put16;
using test_support::put32;

std::uint32_t toHash(const std::string& header) {
  std::uint32_t h = 0;
  for (std::size_t i = 40; i < 76 && header[i] != 0; ++i) {
    unsigned c = static_cast<unsigned char>(header[i]);
    if (c >= 'A' && c <= 'Z') c += 0x20;
    h = (h << 4) + c;
    const std::uint32_t g = h & 0xF0000000u;
    if (g) h |= (g >> 24) | g;
  }
  return h & 0x7FFFFFFFu;
}

struct SquishFiles {
  std::string sqd, sqi;
  std::vector<std::size_t> frames;  // offset of each message's frame
};

SquishFiles buildSquish(const std::vector<MessageImage>& mail) {
  SquishFiles f;
  std::size_t ofs = 256;
  for (const MessageImage& m : mail) {
    f.frames.push_back(ofs);
    ofs += 28 + 238 + m.control.size() + 1 + m.text.size() + 1;
  }
  f.sqd.assign(256, '\0');
  const auto n = static_cast<std::uint32_t>(mail.size());
  put16(f.sqd, 0, 256);
  put32(f.sqd, 4, n);
  put32(f.sqd, 8, n);
  put32(f.sqd, 20, n + 1);
  put32(f.sqd, 104, n ? static_cast<std::uint32_t>(f.frames.front()) : 0);
  put32(f.sqd, 108, n ? static_cast<std::uint32_t>(f.frames.back()) : 0);
  put32(f.sqd, 120, static_cast<std::uint32_t>(ofs));
  put16(f.sqd, 130, 28);
  for (std::size_t i = 0; i < mail.size(); ++i) {
    const MessageImage& m = mail[i];
    std::string frame(28, '\0');
    const auto clen = static_cast<std::uint32_t>(m.control.size() + 1);
    const auto length = static_cast<std::uint32_t>(238 + clen + m.text.size() + 1);
    put32(frame, 0, kFrameId);
    put32(frame, 4, i + 1 < mail.size() ? static_cast<std::uint32_t>(f.frames[i + 1]) : 0);
    put32(frame, 8, i ? static_cast<std::uint32_t>(f.frames[i - 1]) : 0);
    put32(frame, 12, length);
    put32(frame, 16, length);
    put32(frame, 20, clen);
    std::string header = m.header;
    put32(header, 0, get32(header, 0) | 0x00020000u);
    put32(header, 214, static_cast<std::uint32_t>(i + 1));
    f.sqd += frame + header + m.control + std::string(1, '\0') + m.text + std::string(1, '\0');
    std::string entry(12, '\0');
    put32(entry, 0, static_cast<std::uint32_t>(f.frames[i]));
    put32(entry, 4, static_cast<std::uint32_t>(i + 1));
    put32(entry, 8, toHash(m.header) | ((get32(m.header, 0) & 4u) ? 0x80000000u : 0u));
    f.sqi += entry;
  }
  return f;
}

// Every message frame found by looking for the frame id at every offset of the data file, as
// an operator's salvage would: the chain, the index and the other frames are not trusted, so
// frames that a damaged frame before them hides are found as well.  Lengths are clamped to the
// frame and the file as the library clamps them.
std::vector<MessageImage> scanFrames(const std::string& sqd) {
  std::vector<MessageImage> found;
  std::size_t ofs = 256;
  while (ofs + 28 + 238 <= sqd.size()) {
    if (get32(sqd, ofs) != kFrameId || (static_cast<unsigned char>(sqd[ofs + 24]) | (static_cast<unsigned char>(sqd[ofs + 25]) << 8)) != 0) {
      ++ofs;
      continue;
    }
    const std::size_t room = sqd.size() - ofs - 28;
    const std::size_t frameLength = get32(sqd, ofs + 12);
    std::size_t mlen = get32(sqd, ofs + 16);
    if (mlen > frameLength) mlen = frameLength;
    if (mlen > room) mlen = room;
    if (mlen < 238) {
      ++ofs;
      continue;
    }
    std::size_t clen = get32(sqd, ofs + 20);
    if (clen > mlen - 238) clen = mlen - 238;
    const std::string body = sqd.substr(ofs + 28, mlen);
    MessageImage m;
    m.header = body.substr(0, 238);
    m.control = body.substr(238, clen);
    m.control = m.control.substr(0, m.control.find('\0'));
    m.text = body.substr(238 + clen);
    m.text = m.text.substr(0, m.text.find('\0'));
    found.push_back(m);
    ofs += 28 + (frameLength < room ? frameLength : room);
  }
  return found;
}

std::string sdmFile(const MessageImage& m) {
  std::string h(190, '\0');
  for (std::size_t i = 0; i < 35; ++i) h[i] = m.header[4 + i];
  for (std::size_t i = 0; i < 35; ++i) h[36 + i] = m.header[40 + i];
  for (std::size_t i = 0; i < 71; ++i) h[72 + i] = m.header[76 + i];
  for (std::size_t i = 0; i < 19; ++i) h[144 + i] = m.header[218 + i];
  h[166] = m.header[160]; h[167] = m.header[161];  // dest node
  h[168] = m.header[152]; h[169] = m.header[153];  // orig node
  h[172] = m.header[150]; h[173] = m.header[151];  // orig net
  h[174] = m.header[158]; h[175] = m.header[159];  // dest net
  for (std::size_t i = 0; i < 8; ++i) h[176 + i] = m.header[164 + i];  // the two stamps
  h[186] = m.header[0]; h[187] = m.header[1];
  std::string body;
  std::size_t pos = 0;
  while (pos < m.control.size()) {
    std::size_t next = m.control.find('\x01', pos + 1);
    if (next == std::string::npos) next = m.control.size();
    std::string item = m.control.substr(pos, next - pos);
    if (item.rfind("\x01" "AREA:", 0) == 0) item.erase(0, 1);  // the classic bare AREA line
    body += item + "\r";
    pos = next;
  }
  return h + body + m.text + std::string(1, '\0');
}

enum Damage {
  kBadFrameId, kChainLoop, kLinkOutOfFile, kTruncatedData, kHeaderOnly, kIndexShort, kIndexLong,
  kIndexMissing, kFreeChainBroken, kControlTooLong, kLengthBeyondFrame, kCountsDisagree, kUpdateFrame,
  kIndexPlaceholder, kEndBeyondFile,
  // The damaged-base table: each with and without the .sqi.
  kCutChain, kSkippedLink, kLoopingLinks, kDuplicateUids, kDuplicateUidsRefused, kFrameIdsDestroyed,
  kShortFileFrameIdDestroyed, kDirtyCutBeforeEnd, kDirtyFreeInChain,
  kSdmShort = 100, kSdmNoNul, kSdmEmpty, kSdmOddNames,
};

// Damages the area; answers the message positions whose fate the case leaves open.
std::set<std::size_t> damageSquish(SquishFiles& s, int damage, std::size_t count, bool withoutIndex) {
  std::set<std::size_t> open;
  auto frame = [&](std::size_t i) { return s.frames[i]; };
  // Messages from position i on, which a base without its index cannot reach past damage the
  // repair refuses (its index is rebuilt from a chain that stops there).
  auto fromOn = [&](std::size_t i) {
    std::set<std::size_t> rest;
    for (std::size_t k = i; k < count; ++k) rest.insert(k);
    return rest;
  };
  auto uidOf = [&](std::size_t i) { return get32(s.sqi, 12 * i + 4); };
  switch (damage) {
    case kCutChain: put32(s.sqd, frame(3) + 4, 0); break;
    case kSkippedLink: put32(s.sqd, frame(3) + 4, static_cast<std::uint32_t>(frame(5))); break;
    case kLoopingLinks: put32(s.sqd, frame(6) + 4, static_cast<std::uint32_t>(frame(2))); break;
    case kDuplicateUids:
      put32(s.sqi, 12 * 5 + 4, uidOf(4));
      put32(s.sqd, frame(5) + 28 + 214, uidOf(4));
      break;
    case kDuplicateUidsRefused:
      // A repeated UMSGID in neighbouring entries, and a frame id destroyed so that the
      // repair refuses the base: the index stays as it is, repetition and all.
      put32(s.sqi, 12 * 5 + 4, uidOf(4));
      put32(s.sqd, frame(8), 0x0BADF00Du);
      open = withoutIndex ? fromOn(8) : std::set<std::size_t>{8};
      break;
    case kFrameIdsDestroyed:
      put32(s.sqd, frame(4), 0);
      put32(s.sqd, frame(7), 0x12345678u);
      open = withoutIndex ? fromOn(4) : std::set<std::size_t>{4, 7};
      break;
    case kShortFileFrameIdDestroyed:
      // The data file ends before end_frame, and its frames stop at a destroyed id with whole
      // frames after it: not a torn last frame.
      put32(s.sqd, 120, static_cast<std::uint32_t>(s.sqd.size() + 5000));
      put32(s.sqd, frame(4), 0x12345678u);
      open = withoutIndex ? fromOn(4) : std::set<std::size_t>{4};
      break;
    case kDirtyCutBeforeEnd:
      // A writer's session died (the dirty mark) on a base whose chain is cut after message 7
      // and whose end_frame names message 8: the index lists 8 and 9, which no append of that
      // session can have left.
      put16(s.sqd, 2, 0x5144);
      put32(s.sqd, 120, static_cast<std::uint32_t>(frame(8)));
      put32(s.sqd, 108, static_cast<std::uint32_t>(frame(7)));
      put32(s.sqd, frame(7) + 4, 0);
      break;
    case kDirtyFreeInChain:
      // A died session's base with one message frame marked free inside the chain: it is a
      // message still (the reference reader reads it by the chain), and its next link is no
      // kill's, so the message after it stays as well.
      put16(s.sqd, 2, 0x5144);
      put16(s.sqd, frame(8) + 24, 1);
      break;
    case kBadFrameId: put32(s.sqd, frame(2), 0x12345678u); open = withoutIndex ? fromOn(2) : std::set<std::size_t>{2}; break;
    case kChainLoop: put32(s.sqd, frame(5) + 4, static_cast<std::uint32_t>(frame(1))); break;
    case kLinkOutOfFile:
      put32(s.sqd, frame(3) + 4, 0x7FFFFFF0u);
      put32(s.sqd, frame(6) + 8, 0x10u);
      open = {3, 6};
      break;
    case kTruncatedData: s.sqd.resize(frame(count - 1) + 100); open = {count - 1}; break;
    case kHeaderOnly: s.sqd.resize(200); for (std::size_t i = 0; i < count; ++i) open.insert(i); break;
    case kIndexShort: s.sqi.resize(s.sqi.size() - 24); break;
    case kIndexLong: s.sqi += s.sqi.substr(0, 24) + std::string(12, '\xFF'); break;
    case kIndexMissing: s.sqi = "-"; break;  // replaced by removal below
    case kFreeChainBroken:
      put32(s.sqd, 112, static_cast<std::uint32_t>(frame(4)));  // a live frame claimed as free
      put32(s.sqd, 116, 0x7FFFFF00u);
      break;
    case kControlTooLong: put32(s.sqd, frame(3) + 20, 0x00FFFFFFu); open = {3}; break;
    case kLengthBeyondFrame: put32(s.sqd, frame(4) + 16, 0x7FFFFFFFu); open = {4}; break;
    case kCountsDisagree: put32(s.sqd, 8, static_cast<std::uint32_t>(count + 3)); break;
    case kUpdateFrame: put16(s.sqd, frame(1) + 24, 3); open = {1}; break;
    case kIndexPlaceholder: put32(s.sqi, 12 * 2, 0); put32(s.sqi, 12 * 2 + 4, 0xFFFFFFFFu); break;
    case kEndBeyondFile: put32(s.sqd, 120, static_cast<std::uint32_t>(s.sqd.size() + 5000)); break;
    default: break;
  }
  return open;
}

}  // namespace

std::vector<CorruptCase> corruptCases(bool withSdm) {
  std::vector<CorruptCase> cases = {
      {"Squish: bad frame id", true, kBadFrameId},
      {"Squish: message chain loops", true, kChainLoop},
      {"Squish: links out of the file", true, kLinkOutOfFile},
      {"Squish: data file cut inside the last frame", true, kTruncatedData},
      {"Squish: data file shorter than its header", true, kHeaderOnly},
      {"Squish: index shorter than the count", true, kIndexShort},
      {"Squish: index longer than the count", true, kIndexLong},
      {"Squish: index file missing", true, kIndexMissing},
      {"Squish: free chain broken", true, kFreeChainBroken},
      {"Squish: control length beyond the frame", true, kControlTooLong},
      {"Squish: message length beyond the frame", true, kLengthBeyondFrame},
      {"Squish: num_msg and high_msg disagree", true, kCountsDisagree},
      {"Squish: update frame left by a crash", true, kUpdateFrame},
      {"Squish: index placeholder inside the count", true, kIndexPlaceholder},
      {"Squish: end_frame beyond the file", true, kEndBeyondFile},
  };
  const std::pair<const char*, int> damagedBases[] = {
      {"chain cut", kCutChain},
      {"chain skips a message", kSkippedLink},
      {"chain links loop", kLoopingLinks},
      {"repeated UMSGID", kDuplicateUids},
      {"repeated UMSGID, repair refused", kDuplicateUidsRefused},
      {"frame ids destroyed", kFrameIdsDestroyed},
      {"bad frame id", kBadFrameId},
      {"data file shorter than end_frame, frame id destroyed", kShortFileFrameIdDestroyed},
      {"dirty mark, chain cut before end_frame", kDirtyCutBeforeEnd},
      {"dirty mark, a frame marked free inside the chain", kDirtyFreeInChain},
  };
  for (const auto& [name, damage] : damagedBases) {
    for (bool withoutIndex : {false, true}) {
      cases.push_back({std::string("Squish damaged base: ") + name + (withoutIndex ? ", .sqi missing" : ""), true,
                       damage, withoutIndex});
    }
  }
  if (withSdm) {
    cases.push_back({"*.MSG: file shorter than 190 bytes", false, kSdmShort});
    cases.push_back({"*.MSG: text without NUL", false, kSdmNoNul});
    cases.push_back({"*.MSG: empty file", false, kSdmEmpty});
    cases.push_back({"*.MSG: odd file names", false, kSdmOddNames});
  }
  return cases;
}

void runCorruptCase(const Tools& tools, const CorruptCase& cc, const std::string& dir, Checker& checker, Figures& f) {
  // The node: the usual configuration, a Squish Junk area, the damaged BAD_MSGS.
  Layout layout;
  layout.badSquish = cc.squish;
  layout.junkSquish = true;
  layout.count = 0;
  layout.seed = 700u + static_cast<unsigned>(cc.damage);
  Prepared p;
  std::string error;
  if (!prepare(layout, dir, p, error)) {
    f.fail(cc.name + ": set-up: " + error);
    return;
  }
  std::mt19937 rng(layout.seed);
  std::set<long> disposable;
  std::vector<MessageImage> mail = makeMail(10, 9000000 + cc.damage * 100, rng, 0, disposable);
  // Both kinds must be there: the first message is disposable, the second counted.
  mail[0].control = "\x01" "AREA:JUNK.FIRST\x01MSGID: 1";
  disposable.insert(serialOf(mail[0]));
  mail[1].control = "\x01" "AREA:FIDONEWS\x01MSGID: 2";
  disposable.erase(serialOf(mail[1]));
  std::set<std::size_t> open;
  removeTree(dir + "/bad");
  (void)makeDirs(dir + "/bad");
  std::string damagedSqd;
  std::vector<MessageImage> salvageable;
  if (cc.squish) {
    SquishFiles s = buildSquish(mail);
    open = damageSquish(s, cc.damage, mail.size(), cc.withoutIndex);
    (void)writeFile(dir + "/bad/bad.sqd", s.sqd);
    if (cc.damage != kIndexMissing && !cc.withoutIndex) (void)writeFile(dir + "/bad/bad.sqi", s.sqi);
    damagedSqd = s.sqd;
    salvageable = scanFrames(s.sqd);
  } else {
    for (std::size_t i = 0; i < mail.size(); ++i) {
      std::string file = sdmFile(mail[i]);
      std::string name = dir + "/bad/bad/" + std::to_string(i + 2) + ".msg";
      if (i == 3) {
        if (cc.damage == kSdmShort) file.resize(120), open.insert(i);
        if (cc.damage == kSdmEmpty) file.clear(), open.insert(i);
        if (cc.damage == kSdmNoNul) file.pop_back();
        if (cc.damage == kSdmOddNames) name = dir + "/bad/bad/0005.MSG";
      }
      (void)makeDirs(dir + "/bad/bad");
      (void)writeFile(name, file);
    }
    if (cc.damage == kSdmOddNames) {
      (void)writeFile(dir + "/bad/bad/0.msg", sdmFile(mail[4]));
      (void)writeFile(dir + "/bad/bad/notes.msg", "not a message");
      (void)makeDirs(dir + "/bad/bad/7.msg");
    }
  }
  ++f.corruptAreas;
  const std::string label = "corrupt area (" + cc.name + ")";
  // A run over a handful of messages takes milliseconds; one that has not ended after ten
  // seconds does not end (one second is short for a machine busy with other work).
  constexpr int kHangSeconds = 10;
  auto runOnce = [&]() {
    ChildSpec spec;
    spec.argv = {tools.quarix};
    spec.workDir = dir;
    spec.timeoutSeconds = kHangSeconds;
    return runChild(spec);
  };
  // No message a frame scan of the damaged data file reads may be gone from both areas: it
  // is still in BAD_MSGS (read by the library, or the data file is byte for byte the damaged
  // one, which a refused repair leaves), or it has its copy in the Junk area.
  auto checkSalvageable = [&](const std::string& when) {
    if (!cc.squish) return;
    std::vector<MessageImage> inBad, inJunk;
    std::string why;
    long skipped = 0;
    (void)readArea("$" + dir + "/bad/bad", inBad, why, true, false, &skipped);
    (void)readArea("$" + dir + "/junk/junk", inJunk, why);
    std::string sqdNow;
    const bool untouched = readFile(dir + "/bad/bad.sqd", sqdNow) && sqdNow == damagedSqd;
    std::set<std::string> kept;
    for (const MessageImage& m : inBad) kept.insert(neutralKey(m));
    for (const MessageImage& m : inJunk) kept.insert(neutralKey(m));
    for (const MessageImage& m : salvageable) {
      ++f.messagesChecked;
      if (!untouched && !kept.count(neutralKey(m))) {
        f.fail(label + ": " + when + ": message serial " + std::to_string(serialOf(m)) +
                   " LOST: a frame scan read it before, and it is neither in BAD_MSGS nor in the Junk area",
               true);
      }
    }
  };
  ChildResult r = runOnce();
  ++f.runs;
  if (r.timedOut) f.fail(label + ": quarix hung (no end within " + std::to_string(kHangSeconds) + " seconds)");
  else if (!r.exited) f.fail(label + ": quarix crashed: " + describe(r));
  else if (r.exitCode != 0 && r.exitCode != 2) f.fail(label + ": " + describe(r));

  std::vector<MessageImage> bad1, junk1;
  const std::string bad = (cc.squish ? "$" : "") + dir + "/bad/bad";
  const std::string junk = "$" + dir + "/junk/junk";
  std::string readError;
  // Damaged messages may stay damaged where they are: the rest is read around them.
  long unreadable = 0;
  const bool badRead = readArea(bad, bad1, readError, true, false, &unreadable);
  if (!readArea(junk, junk1, readError)) f.fail(label + ": Junk area unreadable: " + readError);
  std::map<std::string, int> inBad, inJunk;
  for (const MessageImage& m : bad1) ++inBad[neutralKey(m)];
  for (const MessageImage& m : junk1) ++inJunk[neutralKey(m)];
  std::set<std::string> known;
  for (std::size_t i = 0; i < mail.size(); ++i) {
    known.insert(neutralKey(mail[i]));
    if (open.count(i)) continue;
    ++f.messagesChecked;
    const std::string k = neutralKey(mail[i]);
    const bool isDisposable = disposable.count(serialOf(mail[i])) != 0;
    const std::string which = "message " + std::to_string(i + 1) + " (serial " + std::to_string(serialOf(mail[i])) + ")";
    if (r.exited && r.exitCode == 2) {
      if (inJunk[k]) f.fail(label + ": BAD_MSGS did not open, yet " + which + " was moved");
      continue;
    }
    if (isDisposable && !inJunk[k]) {
      f.fail(label + ": intact disposable " + which + " was not moved to the Junk area", badRead && !inBad[k]);
    } else if (!isDisposable && badRead && !inBad[k]) {
      f.fail(label + ": intact counted " + which + " is gone from BAD_MSGS", true);
    }
  }
  if (!badRead && r.exited && r.exitCode == 0) f.fail(label + ": BAD_MSGS unreadable after the run: " + readError);
  for (const MessageImage& m : junk1) {
    if (!known.count(neutralKey(m))) f.fail(label + ": the Junk area holds a message that is no exact copy (serial " + std::to_string(serialOf(m)) + ")");
  }
  if (fileExists(dir + "/junk/junk.sqd")) {
    ChildSpec spec;
    spec.argv = {tools.quarixMsg, "check", junk};
    spec.workDir = dir;
    ChildResult c = runChild(spec);
    if (!(c.exited && c.exitCode == 0)) f.fail(label + ": quarix-msg check of the Junk area: " + describe(c));
    const std::string verdict = checker.reference(junk);
    if (verdict != "skipped") ++f.referenceChecks;
    if (verdict != "sound" && verdict != "skipped") f.fail(label + ": msgref check of the Junk area: " + verdict);
  }
  std::string out;
  (void)readFile(dir + "/" + p.outputName, out);
  if (out.compare(0, p.output0.size(), p.output0) != 0 || (out.size() > p.output0.size() && out.back() != '\n'))
    f.fail(label + ": the Output file is not its old contents followed by whole lines");
  checkSalvageable("after the first run");
  // A second run over whatever the first left must not crash or hang either, nor lose what
  // the first one kept.
  ChildResult again = runOnce();
  ++f.runs;
  if (again.timedOut) {
    f.fail(label + ": second run: quarix hung (no end within " + std::to_string(kHangSeconds) + " seconds)");
  } else if (!again.exited || (again.exitCode != 0 && again.exitCode != 2)) f.fail(label + ": second run: " + describe(again));
  checkSalvageable("after the second run");
}

}  // namespace rel
