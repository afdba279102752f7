/*
 * A ring buffer in which head is the oldest character's index and count the number held; the write
 * position is derived from both, so full and empty stay distinct.
 */
#include "platform/serial/ReceiveQueue.h"

#include <algorithm>

namespace glzp::platform {

std::size_t ReceiveQueue::Push(std::string_view bytes) {
  const std::size_t taken = std::min(bytes.size(), Room());
  for (std::size_t i = 0; i < taken; ++i) {
    ring[(head + count) % kCapacity] = bytes[i];
    ++count;
  }
  return taken;
}

char ReceiveQueue::Take() {
  const char c = ring[head];
  head = (head + 1) % kCapacity;
  --count;
  return c;
}

std::string_view ReceiveQueue::OldestRun() const {
  // With head 500 and count 20 the run is 12 long; the other 8 start at index 0.
  return {ring.data() + head, std::min(count, kCapacity - head)};
}

void ReceiveQueue::Drop(std::size_t dropped) {
  // Clamped first, as the unsigned count would otherwise wrap below zero.
  dropped = std::min(dropped, count);
  head = (head + dropped) % kCapacity;
  count -= dropped;
}

std::string ReceiveQueue::Newest(std::size_t wanted) const {
  wanted = std::min(wanted, count);
  std::string newest;
  newest.reserve(wanted);
  for (std::size_t i = count - wanted; i < count; ++i) newest += ring[(head + i) % kCapacity];
  return newest;
}

}  // namespace glzp::platform
