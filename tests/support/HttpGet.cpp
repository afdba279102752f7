/*
 * Sends a single GET over a loopback socket and gathers what comes back until the server closes, a
 * read fails or nothing more arrives in time.
 */
#include "tests/support/HttpGet.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace glzp::integration {

std::string HttpGet(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // Under HTTP/1.0, without keep-alive asked for, the server closes the connection after its
    // answer, and that end is what stops the read loop.
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      std::array<char, 4096> buffer{};
      pollfd wait{fd, POLLIN, 0};
      // The 10 seconds apply to each wait, not to the whole answer; after a timeout the part
      // received so far is returned.
      while (poll(&wait, 1, 10'000) == 1) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got <= 0) break;
        answer.append(buffer.data(), static_cast<std::size_t>(got));
      }
    }
  }
  close(fd);
  return answer;
}

}  // namespace glzp::integration
