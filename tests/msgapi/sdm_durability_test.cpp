// sdm_durability_test.cpp: the batches of a *.MSG area: new messages synced and named together
// with one sync of the folder per batch, never a name before its bytes, never a kill before
// the copy it stands for; where a batch ends; what a batch that fails to end leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

#include "platform_file.h"
#include "sdm_test_util.h"
#include "tests/reliability/rel_powercut.h"

using namespace sdmtest;

namespace {

#if QUARIX_FAULT_HOOKS  // the change log and the batch size are test hooks
// The library reads both variables once, at its first use of them: set before any test runs.
// Batches of 6,000 bytes hold three of the messages below.
constexpr const char* kBatchBytes = "6000";
std::string changeLogPath() { return "/tmp/quarix-sdm-durability-" + std::to_string(getpid()) + ".log"; }

class HookEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QUARIX_MSGAPI_CHANGE_LOG", changeLogPath().c_str(), 1);
    setenv("QUARIX_MSGAPI_BATCH_BYTES", kBatchBytes, 1);
  }
  void TearDown() override { std::remove(changeLogPath().c_str()); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HookEnvironment);

// The change log as the power-cut tests read it (created files renumbered past the old ones).
std::vector<rel::FileChange> readChanges() {
  std::vector<rel::FileChange> changes;
  std::string error;
  EXPECT_TRUE(rel::readChangeLog(changeLogPath(), changes, error)) << error;
  return changes;
}

// A name change's path (a rename's new one), or a folder sync's folder.
const std::string& pathOf(const rel::FileChange& c) { return c.type == 'R' ? c.second : c.first; }

HAREA openOrCreate(const std::string& path) { return MsgOpenArea(path.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM); }

void clearChanges() { ASSERT_EQ(truncate(changeLogPath().c_str(), 0), 0); }

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
bool isMessageName(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".msg") == 0 && name[0] != '.';
}

Msg numbered(int i) {
  Msg m;
  m.subj = "message " + std::to_string(i);
  m.ctrl = std::string(1, '\x01') + "AREA:JUNK";
  m.text = std::string(2000, static_cast<char>('a' + i % 26));
  return m;
}

void fill(HAREA a, int count) {
  for (int i = 1; i <= count; ++i) ASSERT_EQ(create(a, numbered(i)), 0);
  endBatch(a);
}

// A BAD_MSGS area and a Junk area of a move, both new and open.
struct MoveAreas {
  TempDir d;
  std::string badDir = d / "bad", junkDir = d / "junk";
  HAREA bad = openOrCreate(badDir);
  HAREA junk = openOrCreate(junkDir);
};

std::vector<std::string> messageNames(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& n : listNames(dir)) {
    if (isMessageName(n)) out.push_back(n);
  }
  return out;
}

bool anyTemporary(const std::string& dir) {
  for (const std::string& n : listNames(dir)) {
    if (n.rfind(".sdm-", 0) == 0) return true;
  }
  return false;
}

// The program's move: BAD_MSGS locked for the walk, each message copied into the Junk area
// and then killed by its number.
void move(HAREA bad, HAREA junk) {
  ASSERT_EQ(MsgLock(bad), 0);
  while (HMSG h = MsgOpenMsg(bad, MOPEN_READ, MSGNUM_NEXT)) {
    const dword n = bad->cur_msg;
    ReadBack r = readOpen(bad, h);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(MsgCloseMsg(h), 0);
    ASSERT_EQ(createWith(junk, r.x, r.text, r.ctrl), 0);
    ASSERT_EQ(MsgKillMsg(bad, n), 0);
  }
  ASSERT_EQ(MsgUnlock(bad), 0);
}

TEST(SdmDurability, AMoveSyncsEachNewFileOnceAndEachBatchsFolderOnceBeforeTheKillsGoOut) {
  startApi(0);
  MoveAreas areas;
  auto& [d, badDir, junkDir, bad, junk] = areas;
  ASSERT_TRUE(bad && junk);
  constexpr int kMessages = 12;
  fill(bad, kMessages);
  clearChanges();
  move(bad, junk);
  ASSERT_EQ(MsgCloseArea(junk), 0);
  ASSERT_EQ(MsgCloseArea(bad), 0);

  // Walk the log with what a power cut at each point could lose: a file's writes until its
  // sync, a name until its folder's sync.
  std::set<std::uint64_t> unsyncedFiles;  // written since their last sync
  std::map<std::string, int> pendingLinks;  // folder -> names given since its last sync
  int junkFileSyncs = 0, junkFolderSyncs = 0, badFolderSyncs = 0, junkLinks = 0, badUnlinks = 0, wholeSyncs = 0;
  for (const rel::FileChange& c : readChanges()) {
    const std::string& path = pathOf(c);
    switch (c.type) {
      case 'W': unsyncedFiles.insert(c.inode); break;
      case 'S':
        unsyncedFiles.erase(c.inode);
        junkFileSyncs += 1;
        break;
      case 'L':
      case 'R':
        ++pendingLinks[folderOf(path)];
        if (folderOf(path) == junkDir) {
          ++junkLinks;
          EXPECT_EQ(unsyncedFiles.count(c.inode), 0u) << path << " was named before its bytes were synced";
        }
        break;
      case 'U':
        if (folderOf(path) == badDir && isMessageName(path)) {
          ++badUnlinks;
          EXPECT_EQ(pendingLinks[junkDir], 0) << path << " was killed before its copy's name was synced";
        }
        break;
      case 'F': ++wholeSyncs; break;
      case 'D':
        pendingLinks[path] = 0;
        if (path == junkDir) ++junkFolderSyncs;
        if (path == badDir) ++badFolderSyncs;
        break;
      default: break;
    }
  }
  EXPECT_EQ(junkLinks, kMessages);
  EXPECT_EQ(badUnlinks, kMessages);
  EXPECT_EQ(junkFileSyncs, kMessages);  // each new file vouched for once, none of BAD_MSGS
  // Batches of three messages: four syncs of each folder (the Junk area's batches, and the
  // kills that each made durable; a busy machine may end a batch early by its age).
  EXPECT_GE(junkFolderSyncs, 2);
  EXPECT_LE(junkFolderSyncs, kMessages / 2);
  // Where the system has it, one sync of the filesystem per batch stands for the files' own.
  if (wholeSyncs > 0) {
    EXPECT_EQ(wholeSyncs, junkFolderSyncs);
  }
  EXPECT_GE(badFolderSyncs, 1);
  EXPECT_LE(badFolderSyncs, junkFolderSyncs);
  EXPECT_TRUE(messageNames(badDir).empty());
  EXPECT_EQ(messageNames(junkDir).size(), static_cast<std::size_t>(kMessages));
  EXPECT_FALSE(anyTemporary(junkDir));
}

// Each way a batch of creates ends: the caller, any program, and a power loss then find the
// messages under their names.
TEST(SdmDurability, TheBatchEndsWhereTheCallerOrAKillWouldRelyOnIt) {
  struct Case {
    const char* name;
    bool closesJunk;
    // Acts on the Junk area j (and the BAD_MSGS area b holding one message); true when every
    // call succeeded.
    bool (*end)(HAREA j, HAREA b);
  };
  const Case cases[] = {
      {"a read of the area", false, [](HAREA j, HAREA) { return readMsg(j, 1).ok; }},
      {"a question for a number", false, [](HAREA j, HAREA) { return MsgMsgnToUid(j, 2) == 3u; }},
      {"MsgLock", false, [](HAREA j, HAREA) { return MsgLock(j) == 0 && MsgUnlock(j) == 0; }},
      {"MsgCloseArea", true, [](HAREA j, HAREA) { return MsgCloseArea(j) == 0; }},
      {"MsgCloseApi", false, [](HAREA, HAREA) { return MsgCloseApi() == 0; }},
      {"a kill in another area", false, [](HAREA, HAREA b) { return MsgKillMsg(b, 1) == 0; }},
      {"MsgUnlock of another area with kills", false,
       [](HAREA, HAREA b) { return MsgLock(b) == 0 && MsgKillMsg(b, 1) == 0 && MsgUnlock(b) == 0; }},
      {"its age at the next create", false, [](HAREA j, HAREA) {
         usleep(60 * 1000);
         return create(j, numbered(3)) == 0 && j->num_msg == 3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startApi(0);
    TempDir d;
    HAREA j = openOrCreate(d / "junk");
    HAREA b = openOrCreate(d / "bad");
    ASSERT_TRUE(j && b);
    fill(b, 1);
    // Two messages are less than a batch: answered and listed, not yet named in the folder.
    ASSERT_EQ(create(j, numbered(1)), 0);
    ASSERT_EQ(create(j, numbered(2)), 0);
    EXPECT_EQ(j->num_msg, 2u);
    EXPECT_TRUE(messageNames(d / "junk").empty());
    EXPECT_TRUE(c.end(j, b));
    const std::vector<std::string> names = messageNames(d / "junk");
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "2.msg");
    EXPECT_EQ(names[1], "3.msg");
    EXPECT_FALSE(anyTemporary(d / "junk"));
    startApi(0);
    if (!c.closesJunk) {
      EXPECT_EQ(MsgCloseArea(j), 0);
    }
    EXPECT_EQ(MsgCloseArea(b), 0);
  }
}

// The move's step for the first message of bad: its copy created in junk, then its kill,
// both answered (the unlink waits for the copy).
void moveFirst(HAREA bad, HAREA junk) {
  ReadBack r = readMsg(bad, 1);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(createWith(junk, r.x, r.text, r.ctrl), 0);
  ASSERT_EQ(MsgKillMsg(bad, 1), 0);
}

// A batch whose sync fails: the kill that relies on it is refused and said, its original stays,
// and so does every later original of the process until the Junk area is closed.
TEST(SdmDurability, AFailedSyncOfABatchKeepsTheOriginalsItStandsFor) {
  startApi(0);
  MoveAreas areas;
  auto& [d, badDir, junkDir, bad, junk] = areas;
  ASSERT_TRUE(bad && junk);
  fill(bad, 3);
  for (bool fileSync : {true, false}) {
    SCOPED_TRACE(fileSync ? "the new file's sync fails" : "the folder's sync fails");
    ASSERT_EQ(MsgLock(bad), 0);
    ASSERT_NO_FATAL_FAILURE(moveFirst(bad, junk));
    mapi_os::FaultPlan plan;
    plan.failSyncAt = fileSync ? 1 : 2;  // the batch's syncs: the file, then the folder
    mapi_os::setFaultPlan(plan);
    EXPECT_EQ(MsgUnlock(bad), -1);  // where the program says " ! error msgDelete"
    EXPECT_EQ(msgapierr, MERR_NODS);
    mapi_os::setFaultPlan(mapi_os::FaultPlan{});
    EXPECT_EQ(messageNames(badDir).size(), 3u);
    EXPECT_EQ(bad->num_msg, 3u);
    // A copy whose bytes the disk did not vouch for is not published; one whose folder sync
    // failed keeps its name (the create was answered), beside its original.
    EXPECT_EQ(messageNames(junkDir).size(), fileSync ? 0u : 1u);
    EXPECT_FALSE(anyTemporary(junkDir));
    // Later kills are refused while the Junk area that lost a batch is open.
    ASSERT_EQ(MsgLock(bad), 0);
    ASSERT_EQ(MsgKillMsg(bad, 2), 0);
    EXPECT_EQ(MsgUnlock(bad), -1);
    EXPECT_EQ(messageNames(badDir).size(), 3u);
    ASSERT_EQ(MsgCloseArea(junk), 0);
    junk = openOrCreate(junkDir);
    ASSERT_NE(junk, nullptr);
  }
  ASSERT_EQ(MsgLock(bad), 0);
  ASSERT_EQ(MsgKillMsg(bad, 3), 0);
  EXPECT_EQ(MsgUnlock(bad), 0);  // with the area closed, kills go out again
  EXPECT_EQ(messageNames(badDir).size(), 2u);
  EXPECT_EQ(MsgCloseArea(junk), 0);
  EXPECT_EQ(MsgCloseArea(bad), 0);
}

// A batch that fails to end at a later create takes the copies answered before it along: the
// kills of their originals, queued meanwhile, never go out, not even once the Junk area that
// lost the batch is closed.
TEST(SdmDurability, KillsQueuedForCopiesOfAFailedBatchNeverGoOut) {
  startApi(0);
  MoveAreas areas;
  auto& [d, badDir, junkDir, bad, junk] = areas;
  ASSERT_TRUE(bad && junk);
  fill(bad, 4);
  ASSERT_EQ(MsgLock(bad), 0);
  for (int i = 1; i <= 2; ++i) ASSERT_NO_FATAL_FAILURE(moveFirst(bad, junk));  // their batch still open
  mapi_os::FaultPlan plan;
  plan.failSyncAt = 1;  // the third copy fills the batch, which ends there, and its sync fails
  plan.failAlways = true;
  mapi_os::setFaultPlan(plan);
  ReadBack third = readMsg(bad, 1);
  ASSERT_TRUE(third.ok);
  (void)createWith(junk, third.x, third.text, third.ctrl);
  (void)MsgCloseArea(junk);
  mapi_os::setFaultPlan(mapi_os::FaultPlan{});
  EXPECT_EQ(MsgUnlock(bad), -1);
  EXPECT_EQ(msgapierr, MERR_NODS);
  EXPECT_EQ(messageNames(badDir).size(), 4u) << "an original left for a copy that its batch dropped";
  EXPECT_EQ(MsgCloseArea(bad), 0);
}

// Every batch that is lost counts, not only the area's first: a kill queued after one loss and
// before the next may stand for a copy of the later batch, and must not go out once the Junk
// area that lost both is closed.
TEST(SdmDurability, EveryLostBatchRefusesTheKillsQueuedBeforeIt) {
  startApi(0);
  MoveAreas areas;
  auto& [d, badDir, junkDir, bad, junk] = areas;
  ASSERT_TRUE(bad && junk);
  fill(bad, 3);
  mapi_os::FaultPlan plan;
  plan.failSyncAt = 1;
  plan.failAlways = true;
  ASSERT_EQ(MsgLock(bad), 0);
  ASSERT_NO_FATAL_FAILURE(moveFirst(bad, junk));
  mapi_os::setFaultPlan(plan);
  EXPECT_EQ(MsgUnlock(bad), -1);  // the first batch is lost, and the kill that waited for it
  ASSERT_EQ(MsgLock(bad), 0);
  ASSERT_NO_FATAL_FAILURE(moveFirst(bad, junk));  // a copy into the next batch, and its kill
  EXPECT_EQ(MsgCloseArea(junk), -1);              // that batch is lost as well
  mapi_os::setFaultPlan(mapi_os::FaultPlan{});
  (void)MsgUnlock(bad);
  EXPECT_EQ(messageNames(badDir).size(), 3u) << "an original left for a copy that its batch dropped";
  EXPECT_TRUE(messageNames(junkDir).empty());  // neither batch was published
  EXPECT_EQ(MsgCloseArea(bad), 0);
}

// Another program takes a number the batch had handed out: the message is published under the
// next free one, and the handle that created it follows it there.
TEST(SdmDurability, ANumberTakenMeanwhileMovesTheMessageAndItsHandleFollows) {
  startApi(0);
  TempDir d;
  HAREA a = openOrCreate(d.path());
  ASSERT_NE(a, nullptr);
  Msg m = numbered(1);
  HMSG h = MsgOpenMsg(a, MOPEN_CREATE, 0);
  ASSERT_NE(h, nullptr);
  XMSG x = makeHeader(m);
  const std::string text = m.text + std::string(1, '\0');
  ASSERT_EQ(MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>(text.data()), static_cast<dword>(text.size()),
                        static_cast<dword>(text.size()), 0, nullptr),
            0);
  ASSERT_EQ(create(a, numbered(2)), 0);  // 3.msg-to-be
  const std::string other = rawHeader("Other program") + std::string(1, '\0');
  writeFile(d / "2.msg", other);
  // The handle rewrites its header: that ends the batch, and must reach its own message.
  std::memcpy(x.subj, "Changed", 8);
  ASSERT_EQ(MsgWriteMsg(h, 0, &x, nullptr, 0, 0, 0, nullptr), 0);
  ASSERT_EQ(MsgCloseMsg(h), 0);
  EXPECT_EQ(readFile(d / "2.msg"), other);
  EXPECT_EQ(messageNames(d.path()), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  ASSERT_EQ(MsgLock(a), 0);
  ASSERT_EQ(a->num_msg, 3u);
  EXPECT_STREQ(readMsg(a, 1).x.from, "Other program");
  EXPECT_EQ(readMsg(a, 2).text, numbered(2).text);
  ReadBack moved = readMsg(a, 3);
  EXPECT_EQ(moved.uid, 4u);
  EXPECT_STREQ(moved.x.subj, "Changed");
  EXPECT_EQ(moved.text, m.text);
  ASSERT_EQ(MsgUnlock(a), 0);
  EXPECT_EQ(MsgCloseArea(a), 0);
}

// A process forked with a batch open leaves the parent's messages to the parent.
TEST(SdmDurability, AForkedChildDoesNotPublishItsParentsBatch) {
  startApi(0);
  TempDir d;
  HAREA a = openOrCreate(d.path());
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(create(a, numbered(1)), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool ok = create(a, numbered(2)) == 0 && MsgCloseArea(a) == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's own message took the next number; the parent's stays its own to publish.
  EXPECT_EQ(messageNames(d.path()), std::vector<std::string>{"3.msg"});
  ASSERT_EQ(MsgCloseArea(a), 0);
  EXPECT_EQ(messageNames(d.path()), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_FALSE(anyTemporary(d.path()));
}
#endif

}  // namespace
