// main.cpp: quarix-msg, a command-line tool over the message-base library for sysops and
// tests: list, show, dump, add and check Squish ("$" path) and *.MSG areas.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/platform_io.h"
#include "tools/quarix_msg/area_repair.h"
#include "tools/quarix_msg/commands.h"
#include "tools/quarix_msg/platform_lock.h"

namespace {

constexpr const char* kUsage =
    "usage: quarix-msg COMMAND [OPTION] AREA [N]\n"
    "\n"
    "AREA is a Squish base (path without extension) when it begins with \"$\",\n"
    "else a *.MSG directory.\n"
    "\n"
    "commands:\n"
    "  list [--tag PATTERN] AREA\n"
    "                one line per message: number, UID, from, to, subject, origin\n"
    "                address and AREA tag, separated by tabs; with --tag only the\n"
    "                messages whose tag matches PATTERN (* ? [set] \\ escapes, case\n"
    "                ignored; an empty PATTERN selects the messages without a tag)\n"
    "  show AREA N   header, kludges (SOH shown as ^A) and text of message N\n"
    "  dump AREA     one JSON object per message\n"
    "  add AREA      append one message per JSON line of standard input (the area is\n"
    "                created when missing)\n"
    "  check [--repair] AREA\n"
    "                walk and read every message; exit 0 when sound, 1 when damaged;\n"
    "                with --repair a Squish area is checked, locked so that the\n"
    "                library mends what it safely can, checked again, and what\n"
    "                changed is shown\n"
    "\n"
    "exit codes: 0 done, 1 failed or damaged, 2 bad command line\n";

int usageError(const char* what) {
  std::fprintf(stderr, "quarix-msg: %s\n(quarix-msg --help shows the usage)\n", what);
  return 2;
}

// A message number: decimal digits only, 1 to 2^32-1.
bool parseNumber(const char* text, unsigned long& number) {
  if (!*text || std::strlen(text) > 10) return false;
  unsigned long long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (value == 0 || value > 0xFFFFFFFFull) return false;
  number = static_cast<unsigned long>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit fails the write that reaches it (and add or a repair reports it) instead
  // of ending the tool in the middle of a base.
  quarix::core_io::failWritesPastFileSizeLimit();
  quarix::msg_tool::useBinaryStandardOutput();
  if (argc < 2) return usageError("no command given");
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool isShow = command == "show";
  const bool known = isShow || command == "list" || command == "dump" || command == "add" ||
                     command == "check";
  if (!known) {
    std::fprintf(stderr, "quarix-msg: unknown command \"%s\"\n", argv[1]);
    return usageError("commands are list, show, dump, add and check");
  }
  // Options stand between the command and the AREA: --tag PATTERN for list, --repair for
  // check.  Anything else there that begins with "--" is refused rather than taken for a
  // path (a *.MSG directory of such a name can be given as ./--name).
  int at = 2;
  std::optional<std::string_view> tagPattern;
  bool repair = false;
  while (at < argc && std::strncmp(argv[at], "--", 2) == 0) {
    const std::string_view option = argv[at];
    if (command == "list" && option == "--tag" && !tagPattern) {
      if (at + 1 >= argc) return usageError("--tag needs a PATTERN (\"\" for no tag)");
      tagPattern = std::string_view(argv[at + 1]);
      at += 2;
    } else if (command == "check" && option == "--repair" && !repair) {
      repair = true;
      ++at;
    } else {
      std::fprintf(stderr, "quarix-msg: %.*s does not take the option \"%s\"\n",
                   static_cast<int>(command.size()), command.data(), argv[at]);
      return usageError("options are list --tag PATTERN and check --repair, once each");
    }
  }
  const int wanted = at + (isShow ? 2 : 1);
  if (argc < wanted) return usageError(isShow ? "show needs an AREA and a message number"
                                              : "the command needs an AREA");
  if (argc > wanted) return usageError("too many arguments");
  const std::string_view area = argv[at];
  if (area.empty() || area == "$") return usageError("the AREA path is empty");

  int status;
  if (command == "list") {
    status = quarix::msg_tool::runList(area, tagPattern, stdout);
  } else if (isShow) {
    unsigned long number = 0;
    if (!parseNumber(argv[at + 1], number)) {
      return usageError("N must be a message number from 1");
    }
    status = quarix::msg_tool::runShow(area, number, stdout);
  } else if (command == "dump") {
    status = quarix::msg_tool::runDump(area, stdout);
  } else if (command == "add") {
    status = quarix::msg_tool::runAdd(area, stdin);
  } else if (repair) {
    status = quarix::msg_tool::runRepair(area, stdout);
  } else {
    status = quarix::msg_tool::runCheck(area, stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "quarix-msg: cannot write the output\n");
    return 1;
  }
  return status;
}
