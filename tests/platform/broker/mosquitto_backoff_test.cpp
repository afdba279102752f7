// The real client's attempts against a port of 127.0.0.1 where nothing listens: the
// refusal comes at once, so the test's own clock alone decides when the next try runs.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/broker/posix/MosquittoClient.h"
#include "tests/support/LoadedMosquitto.h"

namespace glzp::platform::broker::posix {
namespace {

struct Recorder : BrokerEvents {
  void Connected(const Reason& /*connack*/) override { log.emplace_back("connected"); }
  void Disconnected(const Reason& why) override { log.push_back("disconnected: " + why.text); }
  void MessageReceived(const Message& /*message*/) override {}
  void PublishAcknowledged(int /*messageId*/) override {}
  void PublishRefused(int /*messageId*/, const Reason& /*why*/) override {}
  std::vector<std::string> log;
};

// A port of 127.0.0.1 held without listening: a connection to it is refused at once.
class RefusingPort {
 public:
  RefusingPort() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
  }
  ~RefusingPort() { close(fd); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t Port() const { return port; }

 private:
  int fd;
  std::uint16_t port = 0;
};

TEST(MosquittoClientBackoff, TriesAgainAtOneTwoFourSecondsOfTheCallersClock) {
  const auto library = integration::LoadedMosquitto();
  Recorder recorder;
  ConnectSettings settings;
  settings.host = "127.0.0.1";
  const RefusingPort refusing;
  ASSERT_NE(refusing.Port(), 0);
  settings.port = refusing.Port();
  MosquittoClient client(*library, settings, recorder);
  ASSERT_TRUE(client.Connect().Ok());
  EXPECT_LE(client.Due(), 0);

  const std::vector<Millis> tries = {0, 1'000, 3'000, 7'000, 15'000};
  for (std::size_t i = 0; i < tries.size(); ++i) {
    const Millis at = tries[i];
    if (at > 0) {
      client.Service(0, at - 1);
      EXPECT_EQ(recorder.log.size(), i) << "tried before " << at;
    }
    client.Service(0, at);
    ASSERT_EQ(recorder.log.size(), i + 1) << "no try at " << at;
    EXPECT_NE(recorder.log.back().find("refused"), std::string::npos) << recorder.log.back();
  }
  EXPECT_EQ(client.Due(), 15'000 + 16'000);
  EXPECT_EQ(client.Poll().fd, -1);

  client.Disconnect();
  client.Service(0, 20'000);
  EXPECT_EQ(recorder.log.back(), "disconnected: disconnected");
  EXPECT_EQ(client.Due(), BrokerClient::kNotDue);
}

}  // namespace
}  // namespace glzp::platform::broker::posix
