// response_files_test.cpp: expanding "@file" arguments, loops included.
#include "driver/response_files.h"

#include <string>
#include <vector>

#include "core/allocation.h"
#include "driver_fixture.h"

using namespace quarix;

namespace {

// Checks that an "@file" argument is replaced in place by the lines of that file, and stays as
// typed when the file does not open, is already being expanded or lies too deep. expand() builds a
// C argument vector from strings, runs expandResponseFiles over it and copies the result back;
// tests lay their files before calling it.
class ResponseFilesTest : public ScratchDirTest {
 protected:
  std::vector<std::string> expand(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    char** vector = argv.data();
    // Stays in scope until the results are copied out, so strings it holds for the vector are
    // still alive then.
    ArgumentVector storage;
    expandResponseFiles(argc, vector, storage);
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) out.emplace_back(vector[i]);
    EXPECT_EQ(vector[argc], nullptr);
    return out;
  }
};

using Args = std::vector<std::string>;

TEST_F(ResponseFilesTest, Expansion) {
  struct Case {
    FileSet files;
    Args args;
    Args expected;
  };
  const std::string huge(40000, 'x');
  // "@b" after "@a" is expanded a second time; a file met again inside its own expansion is kept
  // as an argument. In the NUL case the explicit length keeps bytes a plain literal would lose:
  // the first line ends at its NUL, giving "-r", and a line that begins with NUL gives nothing.
  const std::vector<Case> cases = {
      {{}, {"quarix", "-r"}, {"quarix", "-r"}},
      {{{"args.txt", "-r\n-b X:\\Bad\n"}}, {"quarix", "@args.txt"}, {"quarix", "-r", "-b X:\\Bad"}},
      {{{"args.txt", "-r\r\n\r\n\n-l"}}, {"q", "-u", "@args.txt", "-h"}, {"q", "-u", "-r", "-l", "-h"}},
      {{}, {"q", "@missing.txt", "-r"}, {"q", "@missing.txt", "-r"}},
      {{{"empty.txt", "\n\r\n"}}, {"q", "@empty.txt", "-r"}, {"q", "-r"}},
      {{{"a", "-a\n@b\n-a2\n"}, {"b", "-b1\n-b2\n"}}, {"q", "@a", "@b"}, {"q", "-a", "-b1", "-b2", "-a2", "-b1", "-b2"}},
      {{{"prog", "quarix\n-r\n"}}, {"@prog"}, {"quarix", "-r"}},  // the program name is walked too
      {{{"self.rsp", "-r\n@self.rsp\n-l\n"}}, {"q", "@self.rsp"}, {"q", "-r", "@self.rsp", "-l"}},
      {{{"a", "@b\n"}, {"b", "-x\n@a\n"}}, {"q", "@a"}, {"q", "-x", "@a"}},
      {{{"a", "@./a\n"}}, {"q", "@a"}, {"q", "@./a"}},  // another name of the same file
      {{{"long", "-b" + huge + "\n"}}, {"q", "@long"}, {"q", "-b" + huge}},
      {{{"nulbytes", std::string("-r\0junk\n\0\n", 11)}}, {"q", "@nulbytes"}, {"q", "-r"}},
      {{}, {"q", "@"}, {"q", "@"}},  // an empty name does not open
  };
  for (const Case& c : cases) {
    lay(c.files);
    EXPECT_EQ(expand(c.args), c.expected) << c.args.back().substr(0, 20);
  }
}

TEST_F(ResponseFilesTest, DeepButFiniteNestingStops) {
  // r0 names r1 ... r39: nesting beyond the limit keeps the argument.
  FileSet files;
  for (int i = 0; i < 40; ++i) files["r" + std::to_string(i)] = "-" + std::to_string(i) + "\n@r" + std::to_string(i + 1) + "\n";
  lay(files);
  Args out = expand({"q", "@r0"});
  // One entry for "q", one per expanded level and the argument that was kept: a limit of 8 would
  // give "-0" to "-7", then "@r8", 10 in all.
  ASSERT_EQ(out.size(), 2u + kMaxResponseFileDepth);
  EXPECT_EQ(out[1], "-0");
  EXPECT_EQ(out.back(), "@r" + std::to_string(kMaxResponseFileDepth));
}

#if QUARIX_FAULT_HOOKS
TEST_F(ResponseFilesTest, MissingMemoryKeepsTheArgument) {
  lay({{"args.txt", "-r\n-l\n-u\n"}});
  for (std::uint64_t n = 1; n < 40; ++n) {
    setAllocationFaultPlan({n, false});
    Args out = expand({"q", "@args.txt", "-h"});
    std::uint64_t calls = allocationsSoFar();
    setAllocationFaultPlan({});
    // The run made fewer allocations than n, so none was refused and the expansion must be
    // complete; a larger n would only repeat it.
    if (n > calls) {
      EXPECT_EQ(out, (Args{"q", "-r", "-l", "-u", "-h"}));
      break;
    }
    // Either the whole file or the argument itself: never half the file.
    EXPECT_TRUE(out == (Args{"q", "@args.txt", "-h"}) || out == (Args{"q", "-r", "-l", "-u", "-h"})) << n;
  }
}
#endif

}  // namespace
