// libcups is mapped only once the printers talk to a print server, and a
// library that cannot be loaded fails every call that needs the server as
// an unreachable server does, saying why.
#include "printers/cups_library.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "comrt/printers.hpp"

namespace {

bool CupsMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/libcups.so.2") != std::string::npos) return true;
  return false;
}

}  // namespace

// In a child, so that the library the listing maps stays out of this
// process and of any test that runs after this one in it.
TEST(CupsLibrary, IsMappedOnlyOnceThePrintersAreListed) {
  ASSERT_FALSE(CupsMapped()) << "the test program itself maps libcups";
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    comrt::PrinterSystem& printers = comrt::Printers();
    printers.SetDefaultOverride("Elsewhere");
    const bool answered = printers.DefaultPrinter() == "Elsewhere" &&
                          printers.Options("Elsewhere", comrt::PrintTicket()).size() == 4;
    if (!answered) ::_exit(3);
    if (CupsMapped()) ::_exit(1);
    printers.Installed();
    ::_exit(CupsMapped() ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 3) << "the printers did not answer without a server";
  EXPECT_NE(WEXITSTATUS(status), 1) << "libcups is mapped before any printer is asked for";
  EXPECT_NE(WEXITSTATUS(status), 2) << "libcups is not mapped after the printers were listed";
}

TEST(CupsLibrary, OneThatCannotBeLoadedFailsEveryServerCallAndSaysWhy) {
  // A library that is not there, and one that is but has none of the
  // functions (the C library's maths, which every process has).
  const struct {
    const char* library;
    const char* reason;
  } cases[] = {
      {"libcups-absent.so.2", "libcups-absent.so.2: cannot open shared object file"},
      {"libm.so.6", "undefined symbol: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    std::unique_ptr<comrt::PrinterSystem> cups = comrt::MakeCupsPrinterSystem(c.library);
    const std::string why = cups->WhyUnreachable();
    const std::string told =
        std::string("the print server's library ") + c.library + " could not be loaded: ";
    EXPECT_EQ(why.substr(0, told.size()), told) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_TRUE(cups->Installed().empty());
    EXPECT_EQ(cups->SystemDefault(), "");
    EXPECT_TRUE(cups->Papers("Any").empty());
    EXPECT_TRUE(cups->Trays("Any").empty());
    std::string error;
    EXPECT_EQ(cups->Submit("Any", "/nonexistent.pdf", "Job", {}, error), 0);
    EXPECT_EQ(error, why);
  }
  EXPECT_FALSE(CupsMapped());
}

// A print that sends nothing to paper keeps the print server from its own
// thread only: a paper print on another thread meanwhile still asks it.
TEST(CupsLibrary, APaperlessPrintLeavesOtherThreadsTheirServer) {
  EXPECT_FALSE(comrt::PrintServerIsUnused());
  {
    const comrt::PrintServerUnused paperless;
    EXPECT_TRUE(comrt::PrintServerIsUnused());
    bool elsewhere = true;
    std::thread([&] { elsewhere = comrt::PrintServerIsUnused(); }).join();
    EXPECT_FALSE(elsewhere);
  }
  EXPECT_FALSE(comrt::PrintServerIsUnused());
}
