// rel_powercut.h: what a disk may hold after a power loss.  The library's change log of a run
// (QUARIX_MSGAPI_CHANGE_LOG) lists every change of a file's bytes or of a folder's names and
// every sync; a power cut at any point of it leaves each file as it was at its last sync plus
// any subset of the later writes, landed in any order, and each folder with its names as at
// its last sync plus any subset of the later name changes.
#ifndef QUARIX_TESTS_RELIABILITY_REL_POWERCUT_H
#define QUARIX_TESTS_RELIABILITY_REL_POWERCUT_H

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace rel {

struct FileChange {
  char type = 0;            // W write, T truncate, S sync, C create, L link, U unlink, R rename, D folder sync,
                            // F filesystem sync (the files it vouched for follow as S)
  std::uint64_t inode = 0;  // the file changed or named
  std::uint64_t number = 0; // offset of a write, size of a truncation
  std::string first;        // the bytes written, or the path named (rename: the old one)
  std::string second;       // a rename's new path
};

[[nodiscard]] bool readChangeLog(const std::string& path, std::vector<FileChange>& changes, std::string& error);

// A folder tree as names (relative to its root) of files, and the files' bytes by inode.
struct TreeImage {
  std::map<std::string, std::uint64_t> names;
  std::map<std::uint64_t, std::string> files;
};

[[nodiscard]] bool snapshotTree(const std::string& root, TreeImage& image, std::string& error);
// Writes the image as a new tree at root (which must not exist); hard links become copies.
[[nodiscard]] bool writeTree(const TreeImage& image, const std::string& root, std::string& error);

// Where the power cuts fall: before each change and sync of the log, and after its last change.
[[nodiscard]] std::vector<std::size_t> cutPoints(const std::vector<FileChange>& changes);

// The tree after a power cut before changes[cut]: `before` is the synced tree the run started
// from, root the run's folder (log paths are relative to it or below it).  Every change that a
// later sync (of the file, or of the folder for a name) made durable is in; of the others each
// is in with probability 1/2, writes in a random order.  pending counts the changes that were
// not durable.
[[nodiscard]] TreeImage afterPowerCut(const TreeImage& before, const std::vector<FileChange>& changes,
                                      std::size_t cut, const std::string& root, std::mt19937_64& rng,
                                      long& pending);

}  // namespace rel

#endif
