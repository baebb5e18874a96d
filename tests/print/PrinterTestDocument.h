// A printer document for tests: a computer name of the test's choice, the
// log kept, the dialog answered by the test, the fake printers installed,
// and a settings file of its own in a fresh folder.
#ifndef CORVANTA_TESTS_PRINT_PRINTERTESTDOCUMENT_H
#define CORVANTA_TESTS_PRINT_PRINTERTESTDOCUMENT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "comrt/profile.h"
#include "print/printers/PrinterDocument.h"
#include "tests/FakePrinterSystem.h"

class PrinterTestDocument : public PrinterDocument {
 public:
  std::string computer = "WS2";
  std::vector<std::string> log;
  // Answers the dialog (1 OK, 0 cancel, -1 failure); null: cancel.
  std::function<int(JobSettings&, bool)> dialog;

  std::string GetComputerNameText() override { return computer; }
  void LogMessage(const char* text) override { log.push_back(text); }
  bool Logged(const std::string& line) const {
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  }

 protected:
  int ShowPrinterDialog(JobSettings& job, bool pageSetup) override {
    return dialog ? dialog(job, pageSetup) : 0;
  }
};

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/printer-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ini_ = folder_ + "/form.mvd";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void WriteIni(const std::string& text) { std::ofstream(ini_, std::ios::binary) << text; }
  std::string IniText() const {
    std::ifstream in(ini_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Key(const char* section, const char* key) const {
    char value[1024] = {};
    GetPrivateProfileStringA(section, key, "<none>", value, sizeof value, ini_.c_str());
    return value;
  }

  FakePrinters printers_{CORVANTA_PRINT_FIXTURES "/printers.ini"};
  PrinterTestDocument doc_;
  std::string folder_, ini_;
};

#endif
