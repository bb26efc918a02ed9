// rel_powercut.cpp: the change log, tree images, and the disk after a power cut.
#include "tests/reliability/rel_powercut.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "tests/reliability/rel_area.h"

namespace rel {
namespace {

std::uint64_t getLe(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// A path of the log relative to the run's folder: "./" and repeated separators dropped.
std::string relativeTo(const std::string& root, const std::string& path) {
  std::string p = path;
  if (!root.empty() && p.compare(0, root.size() + 1, root + "/") == 0) p.erase(0, root.size() + 1);
  std::string out;
  std::size_t pos = 0;
  while (pos <= p.size()) {
    std::size_t slash = p.find('/', pos);
    if (slash == std::string::npos) slash = p.size();
    const std::string part = p.substr(pos, slash - pos);
    if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
    pos = slash + 1;
  }
  return out;
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool isWriteLike(char type) { return type == 'W' || type == 'T'; }
bool isNameChange(char type) { return type == 'C' || type == 'L' || type == 'U' || type == 'R'; }

void applyData(std::string& file, const FileChange& c) {
  if (c.type == 'T') {
    file.resize(static_cast<std::size_t>(c.number));
    return;
  }
  const std::size_t end = static_cast<std::size_t>(c.number) + c.first.size();
  if (file.size() < end) file.resize(end);  // a hole reads as zeros
  std::memcpy(file.data() + c.number, c.first.data(), c.first.size());
}

void applyName(TreeImage& t, const FileChange& c, const std::string& root) {
  const std::string path = relativeTo(root, c.first);
  switch (c.type) {
    case 'C':
      t.names[path] = c.inode;
      t.files[c.inode];  // a new file starts empty
      break;
    case 'L': t.names[path] = c.inode; break;
    case 'U': t.names.erase(path); break;
    case 'R':
      t.names.erase(path);
      t.names[relativeTo(root, c.second)] = c.inode;
      break;
    default: break;
  }
}

}  // namespace

bool readChangeLog(const std::string& path, std::vector<FileChange>& changes, std::string& error) {
  std::string bytes;
  changes.clear();
  if (!fileExists(path)) return true;  // nothing written at all
  if (!readFile(path, bytes)) {
    error = "cannot read the change log " + path;
    return false;
  }
  std::size_t pos = 0;
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 41) {
      error = "the change log ends in a partial record";
      return false;
    }
    FileChange c;
    c.type = static_cast<char>(raw[pos]);
    c.inode = getLe(raw + pos + 1, 8);
    c.number = getLe(raw + pos + 9, 8);
    const std::uint64_t l1 = getLe(raw + pos + 25, 8), l2 = getLe(raw + pos + 33, 8);
    pos += 41;
    if (l1 > bytes.size() - pos || l2 > bytes.size() - pos - l1) {
      error = "the change log ends in a partial record";
      return false;
    }
    c.first.assign(bytes, pos, l1);
    c.second.assign(bytes, pos + l1, l2);
    pos += l1 + l2;
    changes.push_back(std::move(c));
  }
  // A file created during the run may get the inode number of one removed before: each
  // creation starts a file of its own, numbered above any inode of the tree the run began with.
  std::map<std::uint64_t, std::uint64_t> current;
  std::uint64_t next = std::uint64_t{1} << 62;
  for (FileChange& c : changes) {
    if (c.type == 'C') current[c.inode] = next++;
    if (c.type == 'D') continue;
    auto it = current.find(c.inode);
    if (it != current.end()) c.inode = it->second;
  }
  return true;
}

bool snapshotTree(const std::string& root, TreeImage& image, std::string& error) {
  std::vector<std::string> todo = {""};
  while (!todo.empty()) {
    const std::string rel = todo.back();
    todo.pop_back();
    const std::string dir = rel.empty() ? root : root + "/" + rel;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
      error = "cannot list " + dir;
      return false;
    }
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      const std::string name = rel.empty() ? e->d_name : rel + "/" + e->d_name;
      struct stat st;
      if (::lstat((root + "/" + name).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        todo.push_back(name);
        continue;
      }
      const auto inode = static_cast<std::uint64_t>(st.st_ino);
      image.names[name] = inode;
      if (!image.files.count(inode) && !readFile(root + "/" + name, image.files[inode])) {
        error = "cannot read " + name;
        ::closedir(d);
        return false;
      }
    }
    ::closedir(d);
  }
  return true;
}

bool writeTree(const TreeImage& image, const std::string& root, std::string& error) {
  if (!makeDirs(root)) {
    error = "cannot make " + root;
    return false;
  }
  for (const auto& [name, inode] : image.names) {
    const std::string folder = folderOf(name);
    auto it = image.files.find(inode);
    if ((!folder.empty() && !makeDirs(root + "/" + folder)) ||
        !writeFile(root + "/" + name, it == image.files.end() ? std::string() : it->second)) {
      error = "cannot write " + root + "/" + name;
      return false;
    }
  }
  return true;
}

std::vector<std::size_t> cutPoints(const std::vector<FileChange>& changes) {
  // Before every change and sync, not only before writes: a name that reaches the disk ahead
  // of the bytes it names (a link before its file's sync) shows only in a cut between the two.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i <= changes.size(); ++i) cuts.push_back(i);
  return cuts;
}

TreeImage afterPowerCut(const TreeImage& before, const std::vector<FileChange>& changes, std::size_t cut,
                        const std::string& root, std::mt19937_64& rng, long& pending) {
  // Walking back from the cut: a change is durable when a sync of its file (or of its folder,
  // for a name) comes after it and before the cut.
  std::set<std::uint64_t> syncedFiles;
  std::set<std::string> syncedFolders;
  std::vector<char> durable(cut, 0);
  for (std::size_t i = cut; i-- > 0;) {
    const FileChange& c = changes[i];
    if (c.type == 'S') syncedFiles.insert(c.inode);
    else if (c.type == 'D') syncedFolders.insert(relativeTo(root, c.first));
    else if (isWriteLike(c.type)) durable[i] = syncedFiles.count(c.inode) != 0;
    else if (isNameChange(c.type)) {
      const std::string path = relativeTo(root, c.type == 'R' ? c.second : c.first);
      durable[i] = syncedFolders.count(folderOf(path)) != 0;
    }
  }
  TreeImage t = before;
  std::vector<std::size_t> lateWrites, lateNames;
  std::bernoulli_distribution coin(0.5);
  pending = 0;
  for (std::size_t i = 0; i < cut; ++i) {
    const FileChange& c = changes[i];
    const bool write = isWriteLike(c.type), name = isNameChange(c.type);
    if (!write && !name) continue;
    if (!durable[i]) {
      ++pending;
      if (!coin(rng)) continue;
      (write ? lateWrites : lateNames).push_back(i);
      continue;
    }
    if (write) applyData(t.files[c.inode], c);
    else applyName(t, c, root);
  }
  // Name changes land in their order (a folder's journal keeps it); the bytes of writes in any.
  for (std::size_t i : lateNames) applyName(t, changes[i], root);
  std::shuffle(lateWrites.begin(), lateWrites.end(), rng);
  for (std::size_t i : lateWrites) applyData(t.files[changes[i].inode], changes[i]);
  return t;
}

}  // namespace rel
