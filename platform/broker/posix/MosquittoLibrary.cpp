/*
 * Opens the MQTT library by its soname at run time, fills the function table from it and
 * initialises it; an object is made only when all of this has succeeded. Load stops at the first
 * failure, closes the handle if it got one, and returns the reason as text. The object then owns
 * the loader handle and the table, whose pointers may be called only until its destructor closes
 * the handle.
 */
#include "platform/broker/posix/MosquittoLibrary.h"

#include <dlfcn.h>

#include <utility>

#include "platform/broker/posix/MosquittoApi.h"

namespace glzp::platform::broker::posix {

namespace {

std::string LoaderReason() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "no reason given";
}

// The symbol into its slot; the first one missing is kept in missing, and the rest
// are not looked for.
template <typename Function>
void Resolve(void* handle, const char* name, Function& slot, std::string& missing) {
  if (!missing.empty()) return;
  // Clears any older error, so that LoaderReason tells of this lookup.
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    missing = std::string(name) + " (" + LoaderReason() + ")";
    return;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's function
  slot = reinterpret_cast<Function>(symbol);
}

}  // namespace

std::string MosquittoLibrary::BuiltSoname() {
  return GLZP_MOSQUITTO_SONAME;
}

Result<std::unique_ptr<MosquittoLibrary>> MosquittoLibrary::Load(const std::string& soname) {
  const std::string library = "the MQTT library " + soname;
  // A name with a slash would be opened as a path, past the loader's search.
  if (soname.empty() || soname.find('/') != std::string::npos) {
    return Outcome{library + " is no library name"};
  }
  dlerror();
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Outcome{"cannot load " + library + " (" + LoaderReason() + ")"};
  auto api = std::make_unique<MosquittoApi>();
  std::string missing;
// For newClient this becomes Resolve(handle, "mosquitto_new", api->newClient, missing).
#define GLZP_MOSQUITTO_RESOLVE(member, function) Resolve(handle, #function, api->member, missing);
  GLZP_MOSQUITTO_FUNCTIONS(GLZP_MOSQUITTO_RESOLVE)
#undef GLZP_MOSQUITTO_RESOLVE
  if (!missing.empty()) {
    dlclose(handle);
    return Outcome{library + " lacks " + missing};
  }
  if (const int rc = api->libInit(); rc != MOSQ_ERR_SUCCESS) {
    // The text is copied into the outcome before dlclose, which may unmap the string strerror
    // returned.
    Outcome failed{library + " cannot be set up: " + api->strerror(rc)};
    dlclose(handle);
    return failed;
  }
  return std::unique_ptr<MosquittoLibrary>(new MosquittoLibrary(handle, std::move(api)));
}

MosquittoLibrary::MosquittoLibrary(void* handle, std::unique_ptr<MosquittoApi> api)
    : handle(handle), api(std::move(api)) {}

MosquittoLibrary::~MosquittoLibrary() {
  // Comes before dlclose, after which this pointer may lead to unmapped code.
  api->libCleanup();
  dlclose(handle);
}

}  // namespace glzp::platform::broker::posix
