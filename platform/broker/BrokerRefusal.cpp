/*
 * Turns a failed attempt at the broker into a Reason that tells a person what to change.
 * ConnackRefusal goes by the broker's code and by which credentials the settings hold, TlsRefusal
 * by the text the libraries logged during the handshake, and LostBeforeAnswer covers a connection
 * that ended with no answer at all. The permanent flag is set where the same settings would be
 * refused again, and left off for unlisted codes and lost connections. The password itself is only
 * tested for being empty and never put into a text.
 */
#include "platform/broker/BrokerRefusal.h"

#include <algorithm>
#include <array>

namespace glzp::platform::broker {

namespace {

// MQTT 5 CONNACK codes.
constexpr int kUnsupportedVersion = 0x84;
constexpr int kClientIdRefused = 0x85;
constexpr int kBadPassword = 0x86;
constexpr int kNotAuthorized = 0x87;
constexpr int kBanned = 0x8A;
constexpr int kBadAuthMethod = 0x8C;

// What libmosquitto and OpenSSL log for the check of the broker's certificate.
constexpr std::string_view kHostNameFailed = "host name verification failed";
constexpr std::string_view kVerifyFailed = "certificate verify failed";
// What OpenSSL says when the far end answers the handshake with anything but TLS.
constexpr std::array<std::string_view, 3> kNoTls{"unexpected eof while reading",
                                                 "wrong version number", "packet length too long"};
constexpr std::string_view kOpenSslLine = "OpenSSL Error";

// A host with a colon is an IPv6 address and gets brackets, so that its own colons stay apart from
// the port's: "::1" with port 1883 becomes "[::1]:1883".
std::string Where(const ConnectSettings& settings) {
  const bool v6 = settings.host.find(':') != std::string::npos;
  return (v6 ? '[' + settings.host + ']' : settings.host) + ':' + std::to_string(settings.port);
}

std::string WithoutFullStop(std::string_view text) {
  if (text.ends_with('.')) text.remove_suffix(1);
  return std::string(text);
}

// The reason of OpenSSL's last error line: "certificate verify failed" from
// "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed".
std::string OpenSslReason(std::string_view log) {
  // Overwritten by each OpenSSL line, so the last one counts; stays empty when the log has none.
  std::string_view reason;
  for (std::size_t start = 0; start < log.size();) {
    // A last line without a newline ends at the log's size, and start then moves past it and ends
    // the loop.
    const std::size_t end = std::min(log.find('\n', start), log.size());
    const std::string_view line = log.substr(start, end - start);
    // With no colon in the line, rfind gives npos, which plus one wraps to 0, and the whole line
    // becomes the reason.
    if (line.starts_with(kOpenSslLine)) reason = line.substr(line.rfind(':') + 1);
    start = end + 1;
  }
  while (reason.starts_with(' ')) reason.remove_prefix(1);
  return std::string(reason);
}

}  // namespace

Reason ConnackRefusal(int code, std::string_view said, const ConnectSettings& settings) {
  const std::string words = " (" + std::string(said) + ")";
  const std::string user = "user '" + settings.user + "'";
  switch (code) {
    case kBadPassword:
    case kNotAuthorized:
      // The user is looked at before the password, since a password counts only with a user: an
      // anonymous client is told to name one, a user without a password to supply it, and only
      // with both is the password itself put in doubt.
      if (settings.user.empty()) {
        return {code,
                "the broker lets no anonymous client in" + words +
                    ": name a user in the address (mqtt://USER@HOST...) and give its password "
                    "in the file --password-file names, or in " +
                    kPasswordVariable,
                true};
      }
      if (settings.password.empty()) {
        return {code,
                "the broker refused " + user + words +
                    ": no password was given; put it in a file that --password-file names "
                    "(mode 600), or in " +
                    kPasswordVariable,
                true};
      }
      return {code,
              "the broker refused " + user + words +
                  ": the password is wrong, or the broker has no such user; check the password "
                  "that --password-file or " +
                  kPasswordVariable + " gives, and the broker's password file",
              true};
    case kClientIdRefused:
      return {code, "the broker refused the client id '" + settings.clientId + "'" + words, true};
    case kUnsupportedVersion:
    case kBanned:
    case kBadAuthMethod:
      return {code, "the broker refused this client" + words, true};
    // A code not listed above may pass with time, so it is not permanent and leaves room for
    // another attempt.
    default:
      return {code, "refused by the broker: " + std::string(said), false};
  }
}

Reason TlsRefusal(std::string_view log, const ConnectSettings& settings) {
  const std::string reason = OpenSslReason(log);
  // Searched for in the whole log, as its line need not be an OpenSSL one, and before the reason
  // is compared, so that a wrong name is not reported as an untrusted certificate.
  if (log.find(kHostNameFailed) != std::string_view::npos) {
    return {0,
            "the broker's certificate does not name " + settings.host + " (" +
                std::string(kHostNameFailed) + "): dial a name it holds, or have one made for " +
                settings.host,
            true};
  }
  // The reason has to match in full; a longer or differently worded one falls through to the
  // general text at the end, which quotes it.
  if (reason == kVerifyFailed) {
    const std::string signer = settings.caFile.empty()
                                   ? "a CA this system trusts (--ca-file names one)"
                                   : "the CA in " + settings.caFile;
    return {0,
            "the broker's certificate is not trusted (" + reason + "): it is not signed by " +
                signer + ", or it has expired or is not valid yet",
            true};
  }
  for (const std::string_view noTls : kNoTls) {
    if (reason == noTls) {
      return {0,
              Where(settings) + " does not speak TLS (" + reason +
                  "): a plain MQTT port; give the broker's TLS port (8883 unless set otherwise)",
              true};
    }
  }
  return {0,
          "the TLS handshake with " + Where(settings) + " failed" +
              (reason.empty() ? std::string() : " (" + reason + ")"),
          true};
}

// Silence is no proof of a TLS port, so the text only suggests one and the reason is not
// permanent. The full stop is taken off because the sentence goes on after what was said.
Reason LostBeforeAnswer(std::string_view said, const ConnectSettings& settings) {
  return {0,
          WithoutFullStop(said) + " before the broker answered: if " + Where(settings) +
              " is a TLS port, the address is mqtts://",
          false};
}

}  // namespace glzp::platform::broker
