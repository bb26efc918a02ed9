// main.cpp: quarix-msg, a command-line tool over the message-base library for sysops and
// tests: list, show, dump, add and check Squish ("$" path) and *.MSG areas.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tools/quarix_msg/commands.h"

namespace {

constexpr const char* kUsage =
    "usage: quarix-msg COMMAND AREA [N]\n"
    "\n"
    "AREA is a Squish base (path without extension) when it begins with \"$\",\n"
    "else a *.MSG directory.\n"
    "\n"
    "commands:\n"
    "  list AREA     one line per message: number, UID, from, to, subject, origin\n"
    "                address and AREA tag, separated by tabs\n"
    "  show AREA N   header, kludges (SOH shown as ^A) and text of message N\n"
    "  dump AREA     one JSON object per message\n"
    "  add AREA      append one message per JSON line of standard input (the area is\n"
    "                created when missing)\n"
    "  check AREA    walk and read every message; exit 0 when sound, 1 when damaged\n"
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
  const int wanted = isShow ? 4 : 3;
  if (argc < wanted) return usageError(isShow ? "show needs an AREA and a message number"
                                              : "the command needs an AREA");
  if (argc > wanted) return usageError("too many arguments");
  const std::string_view area = argv[2];
  if (area.empty() || area == "$") return usageError("the AREA path is empty");

  int status;
  if (command == "list") {
    status = quarix_msg::runList(area, stdout);
  } else if (isShow) {
    unsigned long number = 0;
    if (!parseNumber(argv[3], number)) return usageError("N must be a message number from 1");
    status = quarix_msg::runShow(area, number, stdout);
  } else if (command == "dump") {
    status = quarix_msg::runDump(area, stdout);
  } else if (command == "add") {
    status = quarix_msg::runAdd(area, stdin);
  } else {
    status = quarix_msg::runCheck(area, stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "quarix-msg: cannot write the output\n");
    return 1;
  }
  return status;
}
