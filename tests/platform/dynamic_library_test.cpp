// Libraries loaded at run time: the functions of one that loads, and the
// loader's reason when a library does not load or a function is not in it.
#include "comrt/dynamic_library.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>

#include "temp_dir.hpp"

namespace {

TEST(DynamicLibraryTest, ResolvesTheFunctionsOfALibraryThatLoads) {
  comrt::DynamicLibrary math("libm.so.6");
  ASSERT_TRUE(math.Loaded()) << math.Error();
  double (*cosine)(double) = nullptr;
  ASSERT_TRUE(math.Resolve(cosine, "cos"));
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_TRUE(math.Error().empty());
  EXPECT_TRUE(math.Missing().empty());

  // A missing function is named, with the loader's words; the library and
  // what was resolved before stay usable.
  void (*absent)() = reinterpret_cast<void (*)()>(1);
  EXPECT_FALSE(math.Resolve(absent, "no_such_function_here"));
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(math.Missing(), "no_such_function_here");
  EXPECT_NE(math.Error().find("no_such_function_here"), std::string::npos) << math.Error();
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

  // Kept, the handle is the caller's and still the library's.
  void* handle = math.Keep();
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(math.Loaded());
  EXPECT_EQ(math.Symbol("cos"), nullptr);
  EXPECT_NE(::dlsym(handle, "cos"), nullptr);
  ::dlclose(handle);
}

TEST(DynamicLibraryTest, ALibraryThatDoesNotLoadSaysWhy) {
  TempDir dir;
  const std::string missing = dir.path() + "/libnot-there.so";
  const std::string broken = dir.path() + "/libbroken.so";
  FILE* file = std::fopen(broken.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("no shared object\n", file);
  std::fclose(file);
  for (const std::string& path : {missing, broken}) {
    SCOPED_TRACE(path);
    comrt::DynamicLibrary library(path);
    EXPECT_FALSE(library.Loaded());
    EXPECT_NE(library.Error().find(path), std::string::npos) << library.Error();
    void (*function)() = nullptr;
    EXPECT_FALSE(library.Resolve(function, "anything"));
    EXPECT_EQ(library.Keep(), nullptr);
  }
}

}  // namespace
