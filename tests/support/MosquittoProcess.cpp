/*
 * Runs a real mosquitto broker as a child process out of a temporary directory that holds its
 * passwords, certificates, configuration and logs. The first Start prepares that directory and
 * chooses the ports; later starts reuse both, so clients find a restarted broker where it was.
 * Start returns true only once every configured listener accepts connections. A pid above 0 marks
 * a running child, and Stop has to clear it before another Start can succeed. Destruction stops
 * the broker and then removes the directory.
 */
#include "tests/support/MosquittoProcess.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/base/posix/PosixClock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Ser2netProcess.h"

namespace glzp::integration {

namespace {

constexpr const char* kMosquitto = "/usr/sbin/mosquitto";
constexpr platform::Millis kStartLimit = 10'000;
constexpr platform::Millis kStopLimit = 3'000;

// A server certificate the CA signs: its key, its names and its days (negative: expired).
bool SignServer(const std::string& dir, const std::string& name, const std::string& names,
                const std::string& days, const std::string& log) {
  // All files of one certificate share this base: for "expired" they are expired.ext, .key, .csr
  // and .crt in dir. The CA's ca.crt and ca.key must already be there, so MakeCertificates has to
  // run first.
  const std::string base = dir + "/" + name;
  // The names go into an extension file because openssl x509 -req takes the extensions to sign
  // from there.
  std::ofstream(base + ".ext") << "subjectAltName=" << names << "\n";
  return RunLogged(
             {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
              "-nodes", "-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=" + name},
             log) &&
         RunLogged({"openssl", "x509", "-req", "-in", base + ".csr", "-CA", dir + "/ca.crt",
                    "-CAkey", dir + "/ca.key", "-CAcreateserial", "-out", base + ".crt", "-days",
                    days, "-extfile", base + ".ext"},
                   log);
}

// A self-signed CA; with signed, also a server certificate for 127.0.0.1 and localhost.
bool MakeCertificates(const std::string& dir, const std::string& log) {
  const std::string ec = "ec";
  const std::vector<std::string> key = {"-newkey", ec, "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                        "-nodes"};
  // Puts the shared key arguments between head and tail: "openssl req -x509", then "-newkey ec ...
  // -nodes", then the output files and subject. With -x509 in head the result is a self-signed
  // certificate, without it a signing request. The -nodes leaves the key unencrypted, so that
  // nothing asks for a passphrase.
  auto request = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), key.begin(), key.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return RunLogged(head, log);
  };
  std::ofstream(dir + "/server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  // The chain stops at the first command that fails. The wrong CA signs none of the server
  // certificates, so a client that trusts only that one has to reject this broker.
  return request({"openssl", "req", "-x509"}, {"-keyout", dir + "/ca.key", "-out", dir + "/ca.crt",
                                               "-days", "2", "-subj", "/CN=glzp test CA"}) &&
         request({"openssl", "req", "-x509"},
                 {"-keyout", dir + "/wrong-ca.key", "-out", dir + "/wrong-ca.crt", "-days", "2",
                  "-subj", "/CN=glzp wrong CA"}) &&
         request({"openssl", "req"}, {"-keyout", dir + "/server.key", "-out", dir + "/server.csr",
                                      "-subj", "/CN=localhost"}) &&
         RunLogged({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.crt",
                    "-CAkey", dir + "/ca.key", "-CAcreateserial", "-out", dir + "/server.crt",
                    "-days", "2", "-extfile", dir + "/server.ext"},
                   log);
}

}  // namespace

// An unknown user gets an empty password rather than an error.
std::string BrokerPassword(const std::string& user) {
  for (const BrokerUser& known : kBrokerUsers) {
    if (user == known.name) return known.password;
  }
  return {};
}

MosquittoProcess::MosquittoProcess(MosquittoOptions options, std::string alsoListenOn)
    : options(std::move(options)), alsoListenOn(std::move(alsoListenOn)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "glzp-mosquitto-XXXXXX").string();
  // mkdtemp fills in the X's within pattern itself, so directory is taken from it only afterwards.
  // If it fails, directory stays empty and Start returns false.
  if (mkdtemp(pattern.data()) != nullptr) directory = pattern;
}

MosquittoProcess::~MosquittoProcess() {
  Stop();
  if (!directory.empty()) {
    std::error_code ignored;
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::filesystem::remove_all(directory, ignored);
  }
}

bool MosquittoProcess::Prepare() {
  const std::string log = directory + "/setup.log";
  const std::string passwords = directory + "/passwords";
  // Creates the file empty, since mosquitto_passwd without -c only updates a file that exists.
  std::ofstream(passwords).close();
  for (const BrokerUser& user : kBrokerUsers) {
    if (!RunLogged({"mosquitto_passwd", "-b", passwords, user.name, user.password}, log))
      return false;
  }
  if (options.tls && !MakeCertificates(directory, log)) return false;
  // Each faulty certificate has just one fault: "expired" carries the right names but is out of
  // date, "elsewhere" is in date but names another host. A client's refusal can thus be put down
  // to that one check.
  const std::string ours = "IP:127.0.0.1,DNS:localhost";
  if (options.tls && options.faultyTls &&
      !(SignServer(directory, "expired", ours, "-1", log) &&
        SignServer(directory, "elsewhere", "DNS:elsewhere.invalid", "2", log))) {
    return false;
  }
  port = FreePort();
  // With per_listener_settings false, the one password file and the one ACL file hold for all the
  // listeners added below.
  std::ostringstream config;
  // As root mosquitto would drop to its own user, which cannot read this folder.
  config << "user root\n"
         << "per_listener_settings false\n"
         << "persistence false\n"
         << "log_dest stderr\n"
         << "log_type all\n"
         << "allow_anonymous true\n"
         << "password_file " << passwords << "\n"
         << "acl_file " << options.aclFile << "\n"
         << "listener " << port << " 127.0.0.1\n";
  if (!alsoListenOn.empty()) {
    // The same port on a second address, so both are reached with one port number.
    config << "listener " << port << " " << alsoListenOn << "\n";
  }
  if (options.tls) {
    tlsPort = FreePort();
    config << "listener " << tlsPort << " 127.0.0.1\n"
           << "cafile " << directory << "/ca.crt\n"
           << "certfile " << directory << "/server.crt\n"
           << "keyfile " << directory << "/server.key\n";
  }
  if (options.tls && options.faultyTls) {
    expiredTlsPort = FreePort();
    elsewhereTlsPort = FreePort();
    for (const auto& [listener, name] :
         {std::pair{expiredTlsPort, "expired"}, std::pair{elsewhereTlsPort, "elsewhere"}}) {
      config << "listener " << listener << " 127.0.0.1\n"
             << "cafile " << directory << "/ca.crt\n"
             << "certfile " << directory << "/" << name << ".crt\n"
             << "keyfile " << directory << "/" << name << ".key\n";
    }
  }
  if (!options.httpDir.empty()) {
    // Mosquitto listens on every interface here whatever address it is given.
    webSocketsPort = FreePort();
    config << "listener " << webSocketsPort << "\n"
           << "protocol websockets\n"
           << "http_dir " << options.httpDir << "\n";
  }
  std::ofstream(directory + "/mosquitto.conf") << config.str();
  // Set only at the end, so after a failed setup the next Start goes through all of it again.
  prepared = true;
  return true;
}

bool MosquittoProcess::Start() {
  if (directory.empty() || pid > 0 || access(kMosquitto, X_OK) != 0) return false;
  if (!prepared && !Prepare()) return false;
  pid =
      SpawnLogged({kMosquitto, "-c", directory + "/mosquitto.conf"}, directory + "/mosquitto.log");
  if (pid < 0) return false;
  const platform::posix::PosixClock clock;
  const platform::Millis deadline = clock.Now() + kStartLimit;
  auto listening = [this] {
    // A port of 0 means that listener was not configured and is not waited for.
    return Listening(port) && (tlsPort == 0 || Listening(tlsPort)) &&
           (expiredTlsPort == 0 || Listening(expiredTlsPort)) &&
           (elsewhereTlsPort == 0 || Listening(elsewhereTlsPort)) &&
           (webSocketsPort == 0 || Listening(webSocketsPort));
  };
  while (!listening()) {
    // The broker ended by itself, for instance over a bad configuration. This waitpid has already
    // reaped it, so pid is cleared to keep a later Stop or Restart from signalling a number that
    // may belong to another process.
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return false;
    }
    if (clock.Now() >= deadline) {
      Stop();
      return false;
    }
    poll(nullptr, 0, 20);  // a listening socket cannot be waited for from outside
  }
  return true;
}

void MosquittoProcess::Stop() {
  // Also reached with pid at -1, from the destructor or a Restart when nothing runs, so EndChild
  // has to accept that value.
  EndChild(pid, kStopLimit);
  pid = -1;
}

bool MosquittoProcess::Restart(bool killed) {
  // SIGKILL gives the broker no chance to shut down in order, as in a crash. Stop is still needed
  // afterwards, because Start refuses while pid is above 0.
  if (killed && pid > 0) kill(pid, SIGKILL);
  Stop();
  return Start();
}

std::string MosquittoProcess::Log() const {
  std::ostringstream text;
  for (const char* name : {"/setup.log", "/mosquitto.log"}) {
    std::ifstream file(directory + name);
    // A file that is absent or empty is skipped: inserting an empty buffer would set the fail bit
    // on text, and everything after it would be lost. With an empty setup.log, for example, the
    // broker's own log would not appear.
    if (file.peek() != std::ifstream::traits_type::eof()) text << file.rdbuf();
  }
  return text.str();
}

}  // namespace glzp::integration
