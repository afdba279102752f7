/*
 * Prepares a private temporary directory, starts the daemon with its password file and log in
 * there, and cleans both up at the end. Start and StartTls differ in the broker URL and options
 * and meet in StartOn, which writes the password; StartWith does the spawning for all of them. The
 * pid is the shared state: it is set by a start, used by Signal and WaitForExit, and given up once
 * the exit status is known.
 */
#include "tests/integration/DaemonProcess.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "tests/support/ChildProcess.h"
#include "tests/support/MosquittoProcess.h"

namespace glzp::integration {

namespace {

constexpr platform::Millis kStopLimit = 10'000;
constexpr const char* kUser = "glzpd";

}  // namespace

DaemonProcess::DaemonProcess(std::string device, int brokerPort, std::string layout)
    : device(std::move(device)), brokerPort(brokerPort), layout(std::move(layout)) {
  // mkdtemp writes the final name over the X's in the string itself. If it fails, directory stays
  // empty and every start returns false.
  std::string pattern = (std::filesystem::temp_directory_path() / "glzpd-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) directory = pattern;
}

DaemonProcess::~DaemonProcess() {
  // The child goes first, since its log lies in the directory removed next.
  EndChild(pid, kStopLimit);
  if (!directory.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
}

bool DaemonProcess::Start(std::vector<std::string> more) {
  return StartOn("mqtt://" + std::string(kUser) + "@127.0.0.1:" + std::to_string(brokerPort),
                 std::move(more));
}

bool DaemonProcess::StartTls(int tlsPort, const std::string& caFile) {
  return StartOn("mqtts://" + std::string(kUser) + "@127.0.0.1:" + std::to_string(tlsPort),
                 {"--ca-file", caFile});
}

bool DaemonProcess::StartOn(const std::string& brokerUrl, std::vector<std::string> more) {
  if (directory.empty()) return false;
  const std::string passwordFile = directory + "/password";
  {
    // The inner block closes the stream, so the password is on file before the daemon starts to
    // read it.
    std::ofstream file(passwordFile);
    file << BrokerPassword(kUser) << "\n";
  }
  chmod(passwordFile.c_str(), 0600);
  std::vector<std::string> args{"--device", device, "--broker",        brokerUrl,
                                "--layout", layout, "--password-file", passwordFile};
  args.insert(args.end(), more.begin(), more.end());
  return StartWith(std::move(args));
}

bool DaemonProcess::StartWith(std::vector<std::string> args) {
  if (directory.empty()) return false;
  args.insert(args.begin(), GLZPD_PATH);
  pid = SpawnLogged(std::move(args), directory + "/log");
  return pid > 0;
}

void DaemonProcess::Signal(int signal) const {
  if (pid > 0) kill(pid, signal);
}

std::optional<int> DaemonProcess::WaitForExit(platform::Millis limit) {
  if (pid <= 0) return std::nullopt;
  const std::optional<int> status = WaitChild(pid, limit);
  // The number may be given to another process from now on, so Signal must not use it again; a
  // second wait returns nothing.
  if (status) pid = -1;
  return status;
}

std::string DaemonProcess::Log() const {
  std::ifstream file(directory + "/log");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace glzp::integration
