// squish_file_names.h: which names of a Squish base's two files the library opens.
//
// The format's Unix writers create lower-case names; some copies from other systems carry
// upper-case ones.  This is the one place of that choice: the driver opens by it, and
// quarix-msg (which links the library) names the files it measures around a repair by it, so
// that both always speak of the same files.  It touches no file itself: the caller answers
// for each name whether it exists.
#ifndef QUARIX_MSGAPI_SQUISH_FILE_NAMES_H
#define QUARIX_MSGAPI_SQUISH_FILE_NAMES_H

namespace squish {

enum class BaseFile { data, index };

// What follows the base path in the file's name: .sqd, .SQD, .sqi or .SQI.
[[nodiscard]] constexpr const char* baseFileSuffix(BaseFile file, bool upper) {
  if (file == BaseFile::data) return upper ? ".SQD" : ".sqd";
  return upper ? ".SQI" : ".sqi";
}

struct FileNameCase {
  bool upperData = false;
  bool upperIndex = false;
};

// exists(file, upper) answers whether that name beside the base path is there; it is asked
// only as far as the choice needs.  Upper-case names are taken only when they are all there
// is; an index missing in both cases follows the case of the data file, so that the index
// made for an upper-case data file is upper-case too.
template <typename Exists>
[[nodiscard]] FileNameCase chooseFileNameCase(Exists&& exists) {
  FileNameCase chosen;
  chosen.upperData = !exists(BaseFile::data, false) && exists(BaseFile::data, true);
  chosen.upperIndex =
      !exists(BaseFile::index, false) && (chosen.upperData || exists(BaseFile::index, true));
  return chosen;
}

}  // namespace squish

#endif
