// What the broker refuses, told before anything starts: the real glzp and glzpd against a
// real mosquitto with the shipped ACL, its TLS listeners (certificates made by openssl in
// the broker's folder: the right CA, another CA, an expired certificate, one for another
// name) and its plain port. Each refusal ends the program with status 2 and one line that
// names the cause and what to fix, never the password; the console has not touched the
// terminal (nothing else came out) and glzpd has not touched its line. Lines the broker
// does not refuse pass the check: a console then needs its terminal, which it has not.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/MosquittoProcess.h"
#include "tests/support/SimProcess.h"

namespace glzp::integration {
namespace {

constexpr platform::Millis kPatience = 15'000;
constexpr const char* kLayout = "it";
constexpr const char* kNoTerminal = "glzp: standard input and output must be a terminal\n";

// The broker for every case, its folder for the password files.
class BrokerRefusal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("GLZP_MQTT_PASSWORD");  // the cases give their passwords in files
    broker =
        std::make_unique<MosquittoProcess>(MosquittoOptions{GLZP_MOSQUITTO_ACL, true, {}, true});
    started = broker->Start();
    folder = (std::filesystem::temp_directory_path() / "glzp-refusal-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) started = false;
  }
  static void TearDownTestSuite() {
    broker.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // A private file holding the password.
  static std::string PasswordFile(const std::string& password) {
    std::string path = folder + "/" + std::to_string(files++) + ".password";
    std::ofstream(path) << password << "\n";
    chmod(path.c_str(), 0600);
    return path;
  }
  static std::string Address(const std::string& scheme, const std::string& user,
                             const std::string& host, int port) {
    return scheme + "://" + (user.empty() ? "" : user + "@") + host + ":" + std::to_string(port);
  }

  // Runs a program to its end; its exit status and all it wrote.
  struct Run {
    int status = -1;
    std::string output;
  };
  static Run RunToEnd(std::vector<std::string> args) {
    const std::string log = folder + "/" + std::to_string(files++) + ".log";
    const pid_t pid = SpawnLogged(std::move(args), log);
    const std::optional<int> status = WaitChild(pid, kPatience);
    if (!status) EndChild(pid, 1'000);
    std::ifstream file(log);
    std::ostringstream text;
    text << file.rdbuf();
    return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, text.str()};
  }

  static inline std::unique_ptr<MosquittoProcess> broker;
  static inline bool started = false;
  static inline std::string folder;
  static inline int files = 0;
};

// How a case's program reaches the broker.
struct Line {
  const char* what;
  std::string scheme;
  std::string user;
  std::string password;  // empty: none given
  std::string host;
  int port;
  std::string caFile;
  std::string says;  // the part of the one line after the address; empty: no refusal
};

std::vector<Line> Lines(const MosquittoProcess& broker, const std::string& user,
                        const std::string& password) {
  const int plain = broker.Port();
  const std::string ca = broker.CaFile();
  return {
      {"a wrong password", "mqtt", user, "not-the-password", "127.0.0.1", plain, "",
       "the broker refused user '" + user +
           "' (Not authorized): the password is wrong, or the broker has no such user; check "
           "the password that --password-file or GLZP_MQTT_PASSWORD gives, and the broker's "
           "password file"},
      {"an unknown user", "mqtt", "nosuchuser", password, "127.0.0.1", plain, "",
       "the broker refused user 'nosuchuser' (Not authorized): the password is wrong, or the "
       "broker has no such user; check the password that --password-file or "
       "GLZP_MQTT_PASSWORD gives, and the broker's password file"},
      {"no password", "mqtt", user, "", "127.0.0.1", plain, "",
       "the broker refused user '" + user +
           "' (Not authorized): no password was given; put it in a file that --password-file "
           "names (mode 600), or in GLZP_MQTT_PASSWORD"},
      // The shipped ACL makes every account it does not name an operator.
      {"an account the ACL names nowhere", "mqtt", "unlisted", BrokerPassword("unlisted"),
       "127.0.0.1", plain, "", ""},
      {"another CA", "mqtts", user, password, "localhost", broker.TlsPort(), broker.WrongCaFile(),
       "the broker's certificate is not trusted (certificate verify failed): it is not signed by "
       "the CA in " +
           broker.WrongCaFile() + ", or it has expired or is not valid yet"},
      {"an expired certificate", "mqtts", user, password, "localhost", broker.ExpiredTlsPort(), ca,
       "the broker's certificate is not trusted (certificate verify failed): it is not signed by "
       "the CA in " +
           ca + ", or it has expired or is not valid yet"},
      {"a certificate for another name", "mqtts", user, password, "localhost",
       broker.ElsewhereTlsPort(), ca,
       "the broker's certificate does not name localhost (host name verification failed): dial "
       "a name it holds, or have one made for localhost"},
      {"TLS to the plain port", "mqtts", user, password, "127.0.0.1", plain, ca,
       "127.0.0.1:" + std::to_string(plain) +
           " does not speak TLS (unexpected eof while reading): a plain MQTT port; give the "
           "broker's TLS port (8883 unless set otherwise)"},
      {"the right account in TLS", "mqtts", user, password, "localhost", broker.TlsPort(), ca, ""},
      {"the right account", "mqtt", user, password, "127.0.0.1", plain, "", ""},
  };
}

TEST_F(BrokerRefusal, TheConsoleSaysWhyBeforeTheScreen) {
  ASSERT_TRUE(started) << broker->Log();
  std::vector<Line> lines = Lines(*broker, "operator1", BrokerPassword("operator1"));
  // Nothing retained for the layout: the check's own message tells a reader from a
  // refused one. A visitor may send nothing, so it cannot tell, and lets the console on.
  lines.push_back({"a visitor, no glzpd yet", "mqtt", "visitor", BrokerPassword("visitor"),
                   "127.0.0.1", broker->Port(), "", ""});
  lines.push_back({"anonymous", "mqtt", "", "", "127.0.0.1", broker->Port(), "", ""});
  for (const Line& line : lines) {
    const std::string device =
        Address(line.scheme, line.user, line.host, line.port) + "/" + kLayout;
    std::vector<std::string> args{GLZP_PATH, "--device", device};
    if (!line.password.empty()) {
      args.insert(args.end(), {"--password-file", PasswordFile(line.password)});
    }
    if (!line.caFile.empty()) args.insert(args.end(), {"--ca-file", line.caFile});
    const Run run = RunToEnd(args);
    if (line.says.empty()) {
      EXPECT_EQ(run.status, 1) << line.what;
      EXPECT_EQ(run.output, kNoTerminal) << line.what;
      continue;
    }
    EXPECT_EQ(run.status, 2) << line.what;
    EXPECT_EQ(run.output, "glzp: " + device + ": " + line.says + "\n") << line.what;
    EXPECT_EQ(run.output.find(BrokerPassword("operator1")), std::string::npos) << line.what;
  }
}

TEST_F(BrokerRefusal, GlzpdSaysWhyBeforeItTouchesTheLine) {
  ASSERT_TRUE(started) << broker->Log();
  SimProcess sim{{"--keep"}};
  ASSERT_TRUE(sim.Started());
  std::vector<Line> lines = Lines(*broker, "glzpd", BrokerPassword("glzpd"));
  for (const Line& line : lines) {
    if (line.says.empty()) continue;  // a line the broker takes would be served
    const std::string address = Address(line.scheme, line.user, line.host, line.port);
    std::vector<std::string> args{GLZPD_PATH, "--device", sim.Device(), "--broker",
                                  address,    "--layout", kLayout};
    if (!line.password.empty()) {
      args.insert(args.end(), {"--password-file", PasswordFile(line.password)});
    }
    if (!line.caFile.empty()) args.insert(args.end(), {"--ca-file", line.caFile});
    const Run run = RunToEnd(args);
    EXPECT_EQ(run.status, 2) << line.what;
    EXPECT_EQ(run.output, "glzpd: " + address + "/" + kLayout + ": " + line.says + "\n")
        << line.what;
  }
  EXPECT_EQ(sim.ReceivedText(), "");
}

// An ACL that lets an account send but read nothing (as one that names only the command
// patterns does): the console says so before its screen, with what to add.
TEST_F(BrokerRefusal, AnAccountThatMayReadNothingIsToldBeforeTheScreen) {
  const std::string acl = folder + "/send-only.acl";
  std::ofstream(acl) << "user glzpd\ntopic readwrite glzp/#\n"
                     << "pattern write glzp/+/command/%u/%c\n";
  MosquittoProcess sendOnly{MosquittoOptions{acl, false, {}, false}};
  ASSERT_TRUE(sendOnly.Start()) << sendOnly.Log();
  const std::string device = Address("mqtt", "operator1", "127.0.0.1", sendOnly.Port()) + "/it";
  const Run run = RunToEnd({GLZP_PATH, "--device", device, "--password-file",
                            PasswordFile(BrokerPassword("operator1"))});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output,
            "glzp: " + device +
                ": the broker lets user 'operator1' read nothing of layout 'it' (not even what it "
                "sends comes back): the ACL (acl_file) gives it no read access, as for an account "
                "it does not name; add 'topic read glzp/#' under 'user operator1'\n");
}

}  // namespace
}  // namespace glzp::integration
