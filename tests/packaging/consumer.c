/* consumer.c: a third-party C99 program built against the installed quarix/msgapi.h and
 * libmsgapi32.  It lists a Squish base (number, UID, from, to, subject, text length; tabs
 * between) and, given a second base, copies the first message into it.
 * Usage: consumer BASE [COPY]
 * Exit 0 done, 1 a library call failed. */
#include <quarix/msgapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failed(const char* what) {
  fprintf(stderr, "consumer: %s failed, msgapierr %u\n", what, (unsigned)msgapierr);
  return 1;
}

/* Reads message n whole; the caller frees *text and *ctrl. */
static int readWhole(HAREA area, dword n, XMSG* header, byte** text, dword* textLength, byte** ctrl,
                     dword* ctrlLength) {
  HMSG msg = MsgOpenMsg(area, MOPEN_READ, n);
  if (msg == NULL) return 0;
  *textLength = MsgGetTextLen(msg);
  *ctrlLength = MsgGetCtrlLen(msg);
  *text = malloc(*textLength + 1);
  *ctrl = malloc(*ctrlLength + 1);
  int ok = *text != NULL && *ctrl != NULL &&
           MsgReadMsg(msg, header, 0, *textLength, *text, *ctrlLength, *ctrl) != (dword)-1;
  MsgCloseMsg(msg);
  return ok;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: consumer BASE [COPY]\n");
    return 2;
  }
  MINF minf;
  memset(&minf, 0, sizeof minf);
  minf.req_version = MSGAPI_VERSION;
  minf.haveshare = 1;
  if (MsgOpenApi(&minf) != 0) return failed("MsgOpenApi");

  HAREA area = MsgOpenArea(argv[1], MSGAREA_NORMAL, MSGTYPE_SQUISH);
  if (area == NULL) return failed("MsgOpenArea");
  int status = 0;
  for (dword n = 1; n <= area->num_msg && status == 0; ++n) {
    XMSG header;
    byte *text = NULL, *ctrl = NULL;
    dword textLength = 0, ctrlLength = 0;
    if (!readWhole(area, n, &header, &text, &textLength, &ctrl, &ctrlLength)) {
      status = failed("reading a message");
    } else {
      printf("%lu\t%lu\t%.36s\t%.36s\t%.72s\t%lu\n", (unsigned long)n, (unsigned long)MsgMsgnToUid(area, n),
             header.from, header.to, header.subj, (unsigned long)textLength);
    }
    if (status == 0 && n == 1 && argc > 2) {
      HAREA copy = MsgOpenArea(argv[2], MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
      HMSG out = copy != NULL ? MsgOpenMsg(copy, MOPEN_CREATE, 0) : NULL;
      if (out == NULL || MsgWriteMsg(out, 0, &header, text, textLength, textLength, ctrlLength, ctrl) != 0) {
        status = failed("copying message 1");
      }
      if (out != NULL) MsgCloseMsg(out);
      if (copy != NULL) MsgCloseArea(copy);
    }
    free(text);
    free(ctrl);
  }
  MsgCloseArea(area);
  MsgCloseApi();
  return status;
}
