// response_files.h: expandResponseFiles, which replaces "@file" arguments by the file's lines.
//
// Each line (its line end removed) is one argument; empty lines are skipped and lines are not
// split at blanks; a line that begins with "@" is expanded in turn.  A file that does not open
// leaves its argument unchanged, and so does a file that is already being expanded (one that
// names itself, directly or through others): the switch parser then rejects the argument.
// The same holds when memory for the expansion runs out.
#ifndef QUARIX_DRIVER_RESPONSE_FILES_H
#define QUARIX_DRIVER_RESPONSE_FILES_H

#include <cstddef>

namespace quarix {

// Owns the argument vector the expansion makes and the texts of the lines in it.
class ArgumentVector {
 public:
  ArgumentVector() = default;
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;
  ~ArgumentVector();

  [[nodiscard]] bool push(char* argument);
  [[nodiscard]] bool pushOwned(char* text);  // frees text when it cannot be added
  // Drops the arguments from count on, freeing the texts this vector made among them.
  void truncate(int count);
  [[nodiscard]] int count() const { return count_; }
  [[nodiscard]] char** arguments() { return arguments_; }

 private:
  [[nodiscard]] bool grow();
  char** arguments_ = nullptr;  // count_ arguments and a null
  bool* owned_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
};

// Nesting beyond this many response files is taken as a loop as well.
inline constexpr int kMaxResponseFileDepth = 32;

// Walks the arguments from the first (the program name included); on return argc and argv
// describe the expanded vector, which lives as long as storage.
void expandResponseFiles(int& argc, char**& argv, ArgumentVector& storage);

}  // namespace quarix

#endif
