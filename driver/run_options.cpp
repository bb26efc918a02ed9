// run_options.cpp: banner, switches, configuration, defaults and overrides, usage text.
#include "driver/run_options.h"

#include "config/read_config.h"
#include "core/allocation.h"
#include "core/file_stream.h"
#include "driver/scan.h"

namespace quarix {

namespace {

void consoleLine(const char* text, const char* extra = nullptr) {
  FileStream& console = consoleStream();
  console.putText(text);
  console.putText(extra);
  console.newline();
}

}  // namespace

void printBanner() {
  consoleLine("Quarix; Quarix Manager; Version 3.00");
  consoleLine("Copyright (c) the Quarix Manager developers");
  consoleLine("");
}

int printUsage() {
  // Every description starts in column 22; the spelling is the program's own.
  static const char* const kLines[] = {
      "usagep:",
      "  Quarix [ switches ]",
      "  -?                 This message",
      "  -c <config_file>   Path to configuration file",
      "  -b <badmsg_path>   BAD_MSGS message area",
      "  -j <junk_path>     Junk message area",
      "  -o <output_file>   Where to write quarix report",
      "  -f                 Use FAT names for new areas",
      "  -h                 Enable long filenames for new areas",
      "  -r                 Report only (no addiing or junking)",
      "  -l                 Produce list only (implies -r)",
      "  -u                 Junk unknown feeds",
  };
  for (const char* line : kLines) consoleLine(line);
  consoleLine("");
  return 1;
}

RunOptions::RunOptions(int argc, char** argv) : configPath("Quarix.Cfg") {
  printBanner();
  if (!configPath.ok()) {
    // Without memory for the default name the run could only fail later, and silently.
    consoleLine("out of memory");
    outcome = Outcome::configFailed;
    return;
  }
  HeldValues held;
  parseSwitches(argc, argv, held);
  if (outcome == Outcome::ready) readConfiguration(held);
}

void RunOptions::parseSwitches(int argc, char** argv, HeldValues& held) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' && arg[0] != '/') {
      consoleLine("invalid command line: ", arg);
      outcome = Outcome::usageRequested;
      return;
    }
    const char letter = arg[1];
    DynString* target = nullptr;
    bool* have = nullptr;
    switch (letter) {
      case '?':
        outcome = Outcome::usageRequested;
        return;
      case 'b': target = &held.badMessagesPath; have = &held.haveBadMessagesPath; break;
      case 'c': target = &configPath; break;
      case 'j': target = &held.junkPath; have = &held.haveJunkPath; break;
      case 'o': target = &held.outputPath; have = &held.haveOutputPath; break;
      // Characters after these letters are ignored (-rx acts as -r).
      case 'f': longNames = false; continue;
      case 'h': longNames = true; continue;
      case 'r': reportOnly = true; continue;
      case 'l': listOnly = true; reportOnly = true; continue;
      case 'u': junkUnknownFeeds = true; continue;
      default: {
        FileStream& console = consoleStream();
        console.putText("invalid switch -");
        console.putBytes(&letter, 1);  // a NUL byte for a lone "-" or "/"
        console.newline();
        outcome = Outcome::usageRequested;
        return;
      }
    }
    // A value glued to the letter, else the next argument; without either the switch is ignored.
    const char* holder = arg;
    const char* value = nullptr;
    if (arg[2] != '\0') {
      value = arg + 2;
    } else if (i + 1 < argc) {
      holder = argv[++i];
      value = holder;
    }
    if (!value) continue;
    std::uint64_t failuresBefore = allocationFailures();
    if (!target->assign(value)) {
      if (allocationFailures() != failuresBefore) {
        consoleLine("out of memory");
        outcome = Outcome::configFailed;
      } else {
        // Longer than any path the program can hold.
        consoleLine("invalid command line: ", holder);
        outcome = Outcome::usageRequested;
      }
      return;
    }
    if (have) *have = true;
  }
}

void RunOptions::readConfiguration(const HeldValues& held) {
  const ConfigTargets targets{badMessagesPath, junkPath, outputPath, newAreaPath, uplinks,
                              exclusions,      knownAreas, longNames, delJunk};
  if (!readConfig(configPath.text(), targets)) {
    outcome = Outcome::configFailed;
    return;
  }
  bool defaulted = (badMessagesPath.length() != 0 || badMessagesPath.assign("QUARIX")) &&
                   (newAreaPath.length() != 0 || newAreaPath.assign("C:\\Msgs\\"));
  if (!defaulted) {
    consoleLine("out of memory");
    outcome = Outcome::configFailed;
    return;
  }
  // Copies share the held blocks, so they cannot fail.
  if (held.haveBadMessagesPath) badMessagesPath = held.badMessagesPath;
  if (held.haveOutputPath) outputPath = held.outputPath;
  if (held.haveJunkPath) junkPath = held.junkPath;
}

int RunOptions::run() {
  switch (outcome) {
    case Outcome::usageRequested: return printUsage();
    case Outcome::configFailed: return 2;  // the reader has said why
    case Outcome::ready: break;
  }
  return runScan(*this);
}

}  // namespace quarix
