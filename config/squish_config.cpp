// squish_config.cpp: the nested read of the Squish configuration for its EchoArea tags.
#include "config/squish_config.h"

#include "config/word_splitter.h"
#include "core/allocation.h"

namespace quarix {

bool SquishConfigKeyword::convert(const char* word, DynString& item) { return item.assign(word); }

int SquishConfigKeyword::parse(std::int32_t line, char* value) {
  WordSplitter words(value);
  const char* name = words.next();
  if (!name) name = "";
  ConfigFile nested(name, false);
  if (!new EchoAreaKeyword(nested, "EchoArea", target_)) return report(line, "out of memory", nullptr);

  FileStream& console = consoleStream();
  console.putText("Reading ");
  console.putText(name);
  console.putText("... ");
  (void)console.flush();  // the console shows what it can; nothing to do about a failure
  int status = nested.read();
  // Otherwise the nested reader's message has already ended the console line.
  if (status == kReadOk) console.newline();
  return status;
}

bool EchoAreaKeyword::convert(const char* word, DynString& item) { return item.assign(word); }

int EchoAreaKeyword::parse(std::int32_t line, char* value) {
  WordSplitter words(value);
  const char* tag = words.next();
  if (!tag) tag = "";
  std::uint64_t failuresBefore = allocationFailures();
  if (addItem(tag)) return kReadOk;
  // Only a tag too long for a string (or missing memory) gets here.
  return reportUnstored(line, tag, failuresBefore);
}

}  // namespace quarix
