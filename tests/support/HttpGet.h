// One plain HTTP request to a server on 127.0.0.1, for the tests of what the broker's
// WebSockets listener serves (the board's files).
//   HttpGet  the whole answer, status line and headers included; empty when nothing
//            answers within seconds
#pragma once

#include <string>

namespace glzp::integration {

std::string HttpGet(int port, const std::string& path);

}  // namespace glzp::integration
