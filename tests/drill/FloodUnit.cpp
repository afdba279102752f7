/*
 * Drives a pseudo-terminal's master side from one thread, which sends random bytes and otherwise
 * passes what it hears to the line protocol and writes back the replies. StartFlood, Flooded and
 * FloodDone share only atomics with that thread; the heard text is under a mutex.
 */
#include "tests/drill/FloodUnit.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <random>

namespace glzp::drill {

namespace {

constexpr std::size_t kChunk = 4096;
constexpr int kPace = 20;  // ms a look at the line may wait

}  // namespace

FloodUnit::FloodUnit(const std::string& path) {
  created = pty.Create(path).Ok();
  if (created) runner = std::thread([this] { Run(); });
}

FloodUnit::~FloodUnit() {
  // Run looks at stop at least about every kPace ms. The join comes before Close so the thread
  // cannot use a closed descriptor.
  stop = true;
  if (runner.joinable()) runner.join();
  pty.Close();
  pty.RemoveLink();
}

void FloodUnit::StartFlood(std::size_t bytes, unsigned seed) {
  // Seed before count: Run starts on a nonzero floodLeft and then reads the seed.
  floodSeed = seed;
  floodLeft = bytes;
}

std::string FloodUnit::Heard() {
  const std::lock_guard<std::mutex> guard(lock);
  return heard;
}

void FloodUnit::Run() {
  std::mt19937 random;
  unsigned seeded = 0;
  std::string out;           // waiting to be written
  std::size_t outFlood = 0;  // how much of out is flood
  std::array<char, kChunk> buffer{};
  bool wasFlooding = false;
  while (!stop) {
    if (out.empty() && floodLeft > 0) {
      if (floodSeed != seeded) {
        seeded = floodSeed;
        random.seed(seeded);
      }
      const std::size_t size = std::min(kChunk, floodLeft.load());
      for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>(random()));
      outFlood = size;
      wasFlooding = true;
    }
    // POLLOUT is asked for only with bytes waiting; an idle writable line would otherwise end each
    // poll at once.
    pollfd p{pty.MasterFd(), static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
    if (poll(&p, 1, kPace) <= 0) continue;
    if (p.revents & POLLIN) {
      const ssize_t got = read(pty.MasterFd(), buffer.data(), buffer.size());
      if (got > 0) {
        const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
        {
          const std::lock_guard<std::mutex> guard(lock);
          heard.append(bytes);
        }
        const std::string reply = protocol.Hear(bytes);
        if (floodLeft == 0) out += reply;  // during the flood nobody answers
      }
    }
    if ((p.revents & POLLOUT) && !out.empty()) {
      const ssize_t written = write(pty.MasterFd(), out.data(), out.size());
      if (written > 0) {
        const auto count = static_cast<std::size_t>(written);
        // Flood bytes lead out, because a chunk is made only when out is empty. If 1000 of 4096
        // are written, 3096 remain to be counted.
        const std::size_t ofFlood = std::min(count, outFlood);
        outFlood -= ofFlood;
        flooded += ofFlood;
        floodLeft -= ofFlood;
        out.erase(0, count);
      }
    }
    // The flood is over: a report at once, so the console need not wait for a poll.
    if (wasFlooding && floodLeft == 0 && out.empty()) {
      wasFlooding = false;
      out = protocol.Announce();
    }
    // A hung-up line makes poll return at once, so this pause keeps the loop from spinning.
    if (p.revents & (POLLHUP | POLLERR)) poll(nullptr, 0, kPace);
  }
}

}  // namespace glzp::drill
