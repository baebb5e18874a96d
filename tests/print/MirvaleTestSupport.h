// The layout engine registered for the test, the offscreen screen pinned to
// a size, and the script statement the tests write.
#ifndef CORVANTA_TESTS_PRINT_MIRVALETESTSUPPORT_H
#define CORVANTA_TESTS_PRINT_MIRVALETESTSUPPORT_H

#include <stdlib.h>

#include <string>

#include "ServerTest.h"
#include "tests/FakePrinterSystem.h"

class MirvaleTest : public ServerTest {
 protected:
  MirvaleTest() : ServerTest(LAYOUT_ENGINE_LIBRARY, "mirvale") {}

  void SetUp() override {
    // The screen must be pinned before the application object exists.
    const std::string platform = std::string("offscreen:configfile=") + MIRVALE_SCREEN_CONFIG;
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    ServerTest::SetUp();
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }

  // One object statement of the layout-script language.
  static std::string Obj(const std::string& name, const std::string& text,
                         const std::string& attr1 = "") {
    return "\tmv.AddObject \"" + name + "\", 1, 1000, 1000, 0, 0, \"" + text + "\", \"\", \"" +
           attr1 + "\", \"\"\r\n";
  }
};

// The same, for tests whose documents print: the pages go to the printers
// of tests/print/fixtures/printers.ini, never to the machine's.
class PrintingMirvaleTest : public MirvaleTest {
 protected:
  FakePrinters printers_{PRINTERS_FIXTURE};
  // The document of the last job sent (a copy kept by the fake printers);
  // empty when none was sent.
  std::string Printed() const {
    return printers_->jobs.empty() ? std::string() : printers_->jobs.back().pdfPath;
  }
};

#endif
