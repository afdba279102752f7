// A private directory tree for tests that need real files: made under the temporary
// directory, filled with files, folders, links, FIFOs and sockets by relative path, and removed
// with everything in it when the tree goes out of scope.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace glzp::tests {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "glzp-tree.XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  std::filesystem::path Path(const std::string& relative) const { return root / relative; }
  // Each makes the folders above it as needed and returns the full path.
  std::filesystem::path File(const std::string& relative, const std::string& text = "") const {
    std::ofstream(Folders(relative)) << text;
    return Path(relative);
  }
  std::filesystem::path Folder(const std::string& relative) const {
    std::filesystem::create_directories(Path(relative));
    return Path(relative);
  }
  std::filesystem::path Link(const std::string& relative, const std::string& target) const {
    std::filesystem::create_symlink(target, Folders(relative));
    return Path(relative);
  }
  std::filesystem::path Fifo(const std::string& relative) const {
    mkfifo(Folders(relative).c_str(), 0600);
    return Path(relative);
  }
  // A listening Unix socket; the descriptor (-1 on failure) is the caller's to close.
  int Socket(const std::string& relative) const {
    const std::string path = Folders(relative).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                    listen(fd, 1) != 0)) {
      close(fd);
      return -1;
    }
    return fd;
  }

  std::filesystem::path root;

 private:
  std::filesystem::path Folders(const std::string& relative) const {
    std::filesystem::create_directories(Path(relative).parent_path());
    return Path(relative);
  }
};

}  // namespace glzp::tests
