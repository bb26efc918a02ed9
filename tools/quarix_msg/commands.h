// commands.h: the subcommands of quarix-msg.  Each answers the process exit code:
// 0 done (check: sound), 1 failed (check: damaged); usage errors (2) are main's.
#ifndef QUARIX_TOOLS_COMMANDS_H
#define QUARIX_TOOLS_COMMANDS_H

#include <cstdio>
#include <optional>
#include <string_view>

namespace quarix::msg_tool {

// With a tag pattern only the messages whose AREA tag matches it (wildcards, letters A-Z
// folded) are listed; an empty pattern lists the messages without a tag.
[[nodiscard]] int runList(std::string_view area, std::optional<std::string_view> tagPattern,
                          std::FILE* out);
[[nodiscard]] int runShow(std::string_view area, unsigned long number, std::FILE* out);
[[nodiscard]] int runDump(std::string_view area, std::FILE* out);
[[nodiscard]] int runAdd(std::string_view area, std::FILE* in);
[[nodiscard]] int runCheck(std::string_view area, std::FILE* out);

}  // namespace quarix::msg_tool

#endif
