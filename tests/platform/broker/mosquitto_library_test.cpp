// libmosquitto loaded at run time: the build's own library loads with every function
// found; a library that is not there, one that lacks the functions, and a path instead
// of a name each fail with a text that names the library and says why.
#include "platform/broker/posix/MosquittoLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace glzp::platform::broker::posix {
namespace {

TEST(MosquittoLibrary, TheBuildsOwnLibraryLoadsByItsSoname) {
  EXPECT_TRUE(MosquittoLibrary::BuiltSoname().starts_with("libmosquitto.so."))
      << MosquittoLibrary::BuiltSoname();
  const Result<std::unique_ptr<MosquittoLibrary>> loaded = MosquittoLibrary::Load();
  ASSERT_TRUE(loaded) << loaded.Failure().Text();
}

struct Unloadable {
  const char* soname;
  const char* reason;  // a part of the failure's text besides the name
};

TEST(MosquittoLibrary, WhatCannotBeLoadedSaysWhichLibraryAndWhy) {
  const Unloadable cases[] = {
      {"libglzp-absent.so.9", "cannot open shared object file"},  // the loader's reason
      {"libc.so.6", "lacks mosquitto_lib_init"},                  // loads, but no MQTT in it
      {"./libmosquitto.so.1", "is no library name"},              // a path past the search
      {"/usr/lib/libmosquitto.so.1", "is no library name"},
  };
  for (const Unloadable& c : cases) {
    const Result<std::unique_ptr<MosquittoLibrary>> loaded = MosquittoLibrary::Load(c.soname);
    ASSERT_FALSE(loaded) << c.soname;
    const std::string text = loaded.Failure().Text();
    EXPECT_NE(text.find(c.soname), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace glzp::platform::broker::posix
