// libmosquitto, loaded at run time and set up for the process while this lives: opened
// by its soname through the system loader's own search (never a path), every function
// of MosquittoApi resolved, mosquitto_lib_init called; cleaned up and closed at the end.
// Only what speaks MQTT loads it: glzpd at its start, the console for a broker line, so
// a console on a tty maps neither it nor OpenSSL.
//   BuiltSoname  the soname of the library the build was made against
//   Load         the library, or why not: which library, and the loader's reason
#pragma once

#include <memory>
#include <string>

#include "platform/base/Outcome.h"

namespace glzp::platform::broker::posix {

struct MosquittoApi;

class MosquittoLibrary {
 public:
  static std::string BuiltSoname();
  static Result<std::unique_ptr<MosquittoLibrary>> Load(const std::string& soname = BuiltSoname());

  ~MosquittoLibrary();
  MosquittoLibrary(const MosquittoLibrary&) = delete;
  MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;

  const MosquittoApi& Api() const { return *api; }

 private:
  MosquittoLibrary(void* handle, std::unique_ptr<MosquittoApi> api);

  void* handle;  // dlopen's
  std::unique_ptr<MosquittoApi> api;
};

}  // namespace glzp::platform::broker::posix
