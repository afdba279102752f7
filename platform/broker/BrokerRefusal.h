// What a failed attempt to reach the broker says to whoever set it up: the cause in words
// that say what to fix, never the password, and whether another attempt with the same
// settings could go better (Reason::permanent). Pure; the client hands in what it saw.
//   kPasswordVariable  the environment variable both programs read the password from
//   ConnackRefusal     a CONNACK of 0x80 or above, with the broker's own words for it
//   TlsRefusal         a TLS handshake that failed, from the library's log of the attempt
//   LostBeforeAnswer   a plain connection the broker closed before its CONNACK
#pragma once

#include <string>
#include <string_view>

#include "platform/broker/BrokerClient.h"

namespace glzp::platform::broker {

inline constexpr const char* kPasswordVariable = "GLZP_MQTT_PASSWORD";

// Permanent for the codes about this client (the account, its client id, the protocol,
// a ban); a broker that is busy, unavailable or over a quota is tried again.
Reason ConnackRefusal(int code, std::string_view said, const ConnectSettings& settings);
// log: the error lines the library logged during the handshake (OpenSSL's among them).
// Always permanent: a certificate or a port without TLS stays as it is.
Reason TlsRefusal(std::string_view log, const ConnectSettings& settings);
Reason LostBeforeAnswer(std::string_view said, const ConnectSettings& settings);

}  // namespace glzp::platform::broker
