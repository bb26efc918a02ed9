// consumer.cpp: a third-party C++ program built against the installed quarix/msgapi.h and
// libmsgapi32.  It prints what consumer.c prints for a Squish base, with the C++ library's
// containers and the header's constants in typed contexts.
// Usage: consumer_cpp BASE     Exit 0 done, 1 a library call failed.
#include <quarix/msgapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int failed(const char* what) {
  std::fprintf(stderr, "consumer_cpp: %s failed, msgapierr %u\n", what, unsigned{msgapierr});
  return 1;
}

std::string field(const char* text, std::size_t room) {
  std::size_t n = 0;
  while (n < room && text[n] != '\0') ++n;
  return std::string(text, n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer_cpp BASE\n");
    return 2;
  }
  MINF minf{};
  minf.req_version = MSGAPI_VERSION;
  minf.haveshare = 1;
  if (MsgOpenApi(&minf) != 0) return failed("MsgOpenApi");
  HAREA area = MsgOpenArea(argv[1], MSGAREA_NORMAL, MSGTYPE_SQUISH);
  if (area == nullptr) return failed("MsgOpenArea");
  static_assert(sizeof(XMSG) == XMSG_SIZE);
  int status = 0;
  for (HMSG msg; status == 0 && (msg = MsgOpenMsg(area, MOPEN_READ, MSGNUM_NEXT)) != nullptr;) {
    const dword n = area->cur_msg;
    std::vector<byte> text(MsgGetTextLen(msg) + 1);
    XMSG header{};
    if (MsgReadMsg(msg, &header, 0, MsgGetTextLen(msg), text.data(), 0, nullptr) == static_cast<dword>(-1)) {
      status = failed("MsgReadMsg");
    } else {
      std::printf("%lu\t%lu\t%s\t%s\t%s\t%lu\n", static_cast<unsigned long>(n),
                  static_cast<unsigned long>(MsgMsgnToUid(area, n)), field(header.from, sizeof header.from).c_str(),
                  field(header.to, sizeof header.to).c_str(), field(header.subj, sizeof header.subj).c_str(),
                  static_cast<unsigned long>(MsgGetTextLen(msg)));
    }
    MsgCloseMsg(msg);
  }
  if (status == 0 && area->cur_msg != area->num_msg) status = failed("the walk");
  MsgCloseArea(area);
  MsgCloseApi();
  return status;
}
