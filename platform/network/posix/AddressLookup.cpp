/*
 * Turns a host and port into socket addresses through getaddrinfo. Start settles a numeric host on
 * the spot and hands a name to a detached thread; both leave their result in a shared Job. WaitFor
 * and Take read that Job under its mutex, and Take drops it, which lets the next Start begin
 * afresh.
 */
#include "platform/network/posix/AddressLookup.h"

#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace glzp::platform::posix {

namespace {

std::vector<SocketAddress> Lookup(const std::string& host, std::uint16_t port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::vector<SocketAddress> out;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // Guards the memcpy below, whose target is one sockaddr_storage.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress address;
    std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    out.push_back(address);
  }
  freeaddrinfo(found);
  return out;
}

}  // namespace

struct AddressLookup::Job {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::vector<SocketAddress> addresses;
};

std::optional<std::vector<SocketAddress>> NumericAddresses(const std::string& host,
                                                           std::uint16_t port) {
  std::vector<SocketAddress> found = Lookup(host, port, AI_NUMERICHOST);
  // With AI_NUMERICHOST a host name fails without a query to the resolver, so an empty list means
  // a name here.
  if (found.empty()) return std::nullopt;
  return found;
}

void AddressLookup::Start(const std::string& host, std::uint16_t port) {
  if (job) return;
  job = std::make_shared<Job>();
  if (auto numeric = NumericAddresses(host, port)) {
    job->addresses = std::move(*numeric);
    job->done = true;
    return;
  }
  // Detached: a lookup still running when the program ends is simply dropped.
  std::thread([shared = job, host, port] {
    // Done before taking the lock, so a slow resolver never blocks WaitFor or Take on the mutex.
    std::vector<SocketAddress> found = Lookup(host, port, 0);
    const std::lock_guard lock(shared->mutex);
    shared->addresses = std::move(found);
    shared->done = true;
    shared->finished.notify_all();
  }).detach();
}

bool AddressLookup::WaitFor(Millis limit) {
  if (!job) return false;
  std::unique_lock lock(job->mutex);
  // The predicate covers a lookup that finished before the wait began, as well as spurious
  // wake-ups.
  return job->finished.wait_for(lock, std::chrono::milliseconds(limit),
                                [this] { return job->done; });
}

std::optional<std::vector<SocketAddress>> AddressLookup::Take() {
  if (!job) return std::nullopt;
  {
    const std::lock_guard lock(job->mutex);
    if (!job->done) return std::nullopt;
  }
  // Needs no lock: the thread writes the addresses before it sets done, and not after. The guard's
  // scope has ended because reset may destroy the Job along with its mutex.
  std::vector<SocketAddress> found = std::move(job->addresses);
  job.reset();
  return found;
}

}  // namespace glzp::platform::posix
