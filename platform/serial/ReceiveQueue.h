// The serial receive queue: 512 characters in arrival order, filled by the port and
// emptied by the status parser. When full, further characters are refused, so the
// port leaves them in the driver until there is room again.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace glzp::platform {

class ReceiveQueue {
 public:
  static constexpr std::size_t kCapacity = 512;

  bool Empty() const { return count == 0; }
  std::size_t Size() const { return count; }
  std::size_t Room() const { return kCapacity - count; }
  // Appends as many characters as fit; returns how many were taken.
  std::size_t Push(std::string_view bytes);
  // Removes and returns the oldest character; the queue must not be empty.
  char Take();
  // The oldest characters that lie together in the ring: all of them, or those up to
  // its end (the rest follow once these are dropped). Valid until the next Push or Drop.
  std::string_view OldestRun() const;
  // Removes the oldest count characters (at most all of them).
  void Drop(std::size_t count);
  // The newest count characters (all of them when there are fewer), oldest first.
  std::string Newest(std::size_t count) const;

 private:
  std::array<char, kCapacity> ring{};
  std::size_t head = 0;
  std::size_t count = 0;
};

}  // namespace glzp::platform
