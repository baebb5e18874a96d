// File names of loaded libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comrt/com.h"
#include "comrt/module.h"
#include "comrt/win32.h"

namespace {

// Checks that an address leads to the file name of the module that holds it, and that
// GetModuleFileName copies such a name into a buffer by its cut-off rules. Library paths are made
// canonical before they are compared, since one file can be reached by several spellings.
std::string canonical(const std::string& p) { return std::filesystem::canonical(p).string(); }

TEST(ModulePath, NamesTheLibraryThatHoldsAnAddress) {
  const std::string runtime = comrt::module_path(reinterpret_cast<const void*>(&CoInitialize));
  EXPECT_EQ(canonical(runtime), canonical(std::string(CORVANTA_BIN_DIR) + "/libcomrt.so"));
  EXPECT_EQ(runtime.front(), '/');
  const std::string folder = comrt::module_folder(reinterpret_cast<const void*>(&CoInitialize));
  // Adding 1 to the position keeps the slash: "/a/b.so" gives "/a/".
  EXPECT_EQ(folder, runtime.substr(0, runtime.rfind('/') + 1));
  EXPECT_EQ(folder.back(), '/');

  const std::string program = canonical("/proc/self/exe");
  EXPECT_EQ(comrt::module_path(nullptr), program);
  EXPECT_EQ(comrt::module_path(comrt::this_module()), program) << "this test program's own";
  EXPECT_EQ(comrt::module_path(reinterpret_cast<const void*>(&canonical)), program);
  // No module holds address 1, and the answer is an empty string.
  EXPECT_EQ(comrt::module_path(reinterpret_cast<const void*>(1)), "");
}

TEST(ModulePath, GetModuleFileNameCutsAtTheBuffer) {
  const std::string program = comrt::module_path(nullptr);
  const DWORD len = static_cast<DWORD>(program.size());
  char buf[4096];
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), len);
  EXPECT_EQ(std::string(buf), program);

  char small[6];
  SetLastError(0);
  // A cut name returns the buffer size, not the full length: five characters and the terminator
  // fill the six bytes.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 6u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), program.substr(0, 5)) << "cut and terminated";

  // Exactly one byte short of the terminator is cut too.
  std::string exact(len, 'x');
  // The result equals that of the full copy above, so by itself it can't tell a caller that the
  // last character was lost.
  EXPECT_EQ(GetModuleFileNameA(nullptr, exact.data(), len), len);
  EXPECT_EQ(exact.substr(0, len - 1), program.substr(0, len - 1));
  EXPECT_EQ(exact[len - 1], '\0');

  char16_t wide[4096];
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 4096), len);
  EXPECT_EQ(std::u16string(wide), std::u16string(program.begin(), program.end()));
  char16_t wsmall[3];
  // The wide form counts characters, not bytes.
  EXPECT_EQ(GetModuleFileNameW(nullptr, wsmall, 3), 3u);
  EXPECT_EQ(wsmall[2], u'\0');

  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(1), buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
