// libmosquitto for a test's or a benchmark's own clients: loaded, or the program ends at
// once saying why, since none of its broker sessions could run without it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/broker/posix/MosquittoLibrary.h"

namespace glzp::integration {

inline std::unique_ptr<platform::broker::posix::MosquittoLibrary> LoadedMosquitto() {
  auto loaded = platform::broker::posix::MosquittoLibrary::Load();
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.Failure().Text().c_str());
    std::exit(1);
  }
  return std::move(*loaded);
}

}  // namespace glzp::integration
