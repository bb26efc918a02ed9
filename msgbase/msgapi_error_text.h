// msgapi_error_text.h: the console texts of MSGAPI error codes.
#ifndef QUARIX_MSGBASE_MSGAPI_ERROR_TEXT_H
#define QUARIX_MSGBASE_MSGAPI_ERROR_TEXT_H

namespace quarix {

// Stands for the library's last error (msgapierr).
inline constexpr int kLastMsgApiError = -1;

// The text of a 16-bit MSGAPI error code.  -1 (0xFFFF) is replaced by msgapierr first; the
// codes 0 to 13 have their own texts and every other code reads "No error".
[[nodiscard]] const char* msgApiErrorText(int code);

}  // namespace quarix

#endif
