// What a refused attempt says: the cause and what to fix, from the CONNACK code and the
// settings, or from the library's log of a failed handshake (the lines libmosquitto 2.0
// and OpenSSL 3 write); never the password; permanent only where trying again cannot help.
#include "platform/broker/BrokerRefusal.h"

#include <gtest/gtest.h>

#include <string>

namespace glzp::platform::broker {
namespace {

constexpr const char* kSecret = "operator1-secret";

ConnectSettings Settings(const std::string& user, const std::string& password) {
  ConnectSettings settings;
  settings.host = "broker.club";
  settings.port = 8883;
  settings.tls = true;
  settings.caFile = "/etc/glzp/ca.crt";
  settings.user = user;
  settings.password = password;
  settings.clientId = "glzp-7";
  return settings;
}

TEST(BrokerRefusal, ACredentialRefusalSaysWhatToFixAndIsPermanent) {
  struct Case {
    int code;
    const char* said;
    std::string user;
    std::string password;
    std::string text;
    bool permanent;
  };
  const Case cases[] = {
      {0x87, "Not authorized", "operator1", kSecret,
       "the broker refused user 'operator1' (Not authorized): the password is wrong, or the "
       "broker has no such user; check the password that --password-file or GLZP_MQTT_PASSWORD "
       "gives, and the broker's password file",
       true},
      {0x86, "Bad user name or password", "operator1", "",
       "the broker refused user 'operator1' (Bad user name or password): no password was given; "
       "put it in a file that --password-file names (mode 600), or in GLZP_MQTT_PASSWORD",
       true},
      {0x87, "Not authorized", "", "",
       "the broker lets no anonymous client in (Not authorized): name a user in the address "
       "(mqtt://USER@HOST...) and give its password in the file --password-file names, or in "
       "GLZP_MQTT_PASSWORD",
       true},
      {0x85, "Client identifier not valid", "operator1", kSecret,
       "the broker refused the client id 'glzp-7' (Client identifier not valid)", true},
      {0x8A, "Banned", "operator1", kSecret, "the broker refused this client (Banned)", true},
      // A broker that is busy or away for a while is tried again.
      {0x89, "Server busy", "operator1", kSecret, "refused by the broker: Server busy", false},
      {0x88, "Server unavailable", "operator1", kSecret,
       "refused by the broker: Server unavailable", false},
  };
  for (const Case& c : cases) {
    const Reason why = ConnackRefusal(c.code, c.said, Settings(c.user, c.password));
    EXPECT_EQ(why.code, c.code);
    EXPECT_EQ(why.text, c.text);
    EXPECT_EQ(why.permanent, c.permanent) << c.text;
    EXPECT_EQ(why.text.find(kSecret), std::string::npos);
  }
}

TEST(BrokerRefusal, AFailedHandshakeSaysWhichCheckFailed) {
  struct Case {
    std::string log;
    std::string caFile;
    std::string text;
  };
  const Case cases[] = {
      {"Error: host name verification failed.\n"
       "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed\n",
       "/etc/glzp/ca.crt",
       "the broker's certificate does not name broker.club (host name verification failed): "
       "dial a name it holds, or have one made for broker.club"},
      {"OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed\n",
       "/etc/glzp/ca.crt",
       "the broker's certificate is not trusted (certificate verify failed): it is not signed by "
       "the CA in /etc/glzp/ca.crt, or it has expired or is not valid yet"},
      {"OpenSSL Error[0]: error:1416F086:SSL routines:tls_process_server_certificate:certificate "
       "verify failed\n",
       "",
       "the broker's certificate is not trusted (certificate verify failed): it is not signed by "
       "a CA this system trusts (--ca-file names one), or it has expired or is not valid yet"},
      {"OpenSSL Error[0]: error:0A000126:SSL routines::unexpected eof while reading\n",
       "/etc/glzp/ca.crt",
       "broker.club:8883 does not speak TLS (unexpected eof while reading): a plain MQTT port; "
       "give the broker's TLS port (8883 unless set otherwise)"},
      {"OpenSSL Error[0]: error:0A00010B:SSL routines::wrong version number\n", "/etc/glzp/ca.crt",
       "broker.club:8883 does not speak TLS (wrong version number): a plain MQTT port; give the "
       "broker's TLS port (8883 unless set otherwise)"},
      {"OpenSSL Error[0]: error:0A000410:SSL routines::sslv3 alert handshake failure\n",
       "/etc/glzp/ca.crt",
       "the TLS handshake with broker.club:8883 failed (sslv3 alert handshake failure)"},
      {"", "/etc/glzp/ca.crt", "the TLS handshake with broker.club:8883 failed"},
  };
  for (const Case& c : cases) {
    ConnectSettings settings = Settings("operator1", kSecret);
    settings.caFile = c.caFile;
    const Reason why = TlsRefusal(c.log, settings);
    EXPECT_EQ(why.text, c.text);
    EXPECT_TRUE(why.permanent) << c.text;
  }
}

TEST(BrokerRefusal, APlainConnectionClosedBeforeTheAnswerMayBeATlsPort) {
  ConnectSettings settings = Settings("operator1", kSecret);
  settings.host = "::1";
  settings.port = 8883;
  const Reason why = LostBeforeAnswer("The connection was lost.", settings);
  EXPECT_EQ(why.text,
            "The connection was lost before the broker answered: if [::1]:8883 is a TLS port, the "
            "address is mqtts://");
  EXPECT_FALSE(why.permanent);
}

}  // namespace
}  // namespace glzp::platform::broker
