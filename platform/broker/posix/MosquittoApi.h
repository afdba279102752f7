// The libmosquitto functions the client calls, as one table of typed pointers filled
// when the library is loaded at run time: the programs do not link it, so a console on
// a tty line never maps it nor, through it, OpenSSL. <mosquitto.h> still gives the
// types and constants. A function the client starts to call is added to the list, or
// the build fails at the link.
//   GLZP_MOSQUITTO_FUNCTIONS   the list: the table's member, the library's name for it
//   MosquittoApi               the table
#pragma once

#include <mosquitto.h>

// clang-format off
#define GLZP_MOSQUITTO_FUNCTIONS(X)                                \
  X(libInit, mosquitto_lib_init)                                   \
  X(libCleanup, mosquitto_lib_cleanup)                             \
  X(strerror, mosquitto_strerror)                                  \
  X(reasonString, mosquitto_reason_string)                         \
  X(subTopicCheck, mosquitto_sub_topic_check)                      \
  X(newClient, mosquitto_new)                                      \
  X(destroy, mosquitto_destroy)                                    \
  X(intOption, mosquitto_int_option)                               \
  X(connectV5CallbackSet, mosquitto_connect_v5_callback_set)       \
  X(disconnectV5CallbackSet, mosquitto_disconnect_v5_callback_set) \
  X(publishV5CallbackSet, mosquitto_publish_v5_callback_set)       \
  X(messageV5CallbackSet, mosquitto_message_v5_callback_set)       \
  X(subscribeV5CallbackSet, mosquitto_subscribe_v5_callback_set)   \
  X(logCallbackSet, mosquitto_log_callback_set)                    \
  X(tlsSet, mosquitto_tls_set)                                     \
  X(usernamePwSet, mosquitto_username_pw_set)                      \
  X(willSetV5, mosquitto_will_set_v5)                              \
  X(connectAsync, mosquitto_connect_async)                         \
  X(connectBindV5, mosquitto_connect_bind_v5)                      \
  X(disconnectV5, mosquitto_disconnect_v5)                         \
  X(socket, mosquitto_socket)                                      \
  X(wantWrite, mosquitto_want_write)                               \
  X(loopRead, mosquitto_loop_read)                                 \
  X(loopWrite, mosquitto_loop_write)                               \
  X(loopMisc, mosquitto_loop_misc)                                 \
  X(publishV5, mosquitto_publish_v5)                               \
  X(subscribeV5, mosquitto_subscribe_v5)                           \
  X(propertyAddString, mosquitto_property_add_string)              \
  X(propertyAddBinary, mosquitto_property_add_binary)              \
  X(propertyAddInt32, mosquitto_property_add_int32)                \
  X(propertyReadInt32, mosquitto_property_read_int32)              \
  X(propertyReadString, mosquitto_property_read_string)            \
  X(propertyReadBinary, mosquitto_property_read_binary)            \
  X(propertyFreeAll, mosquitto_property_free_all)
// clang-format on

namespace glzp::platform::broker::posix {

struct MosquittoApi {
// NOLINTNEXTLINE(bugprone-macro-parentheses): member is the name being declared
#define GLZP_MOSQUITTO_SLOT(member, function) decltype(&::function) member = nullptr;
  GLZP_MOSQUITTO_FUNCTIONS(GLZP_MOSQUITTO_SLOT)
#undef GLZP_MOSQUITTO_SLOT
};

}  // namespace glzp::platform::broker::posix
