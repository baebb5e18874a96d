// Printing through a real CUPS server: the layout engine's pages as one
// job on the private server that scripts/cups-test-server.sh starts (CI
// starts it), reached through CUPS_SERVER. Without it the test fails and
// says how to start it.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MirvaleEngine.h"
#include "comrt/codepage.h"
#include "comrt/printers.hpp"

namespace {

// Prints a two-page document on a live CUPS queue and checks the job from both ends: the queue's
// own record and the PDF written for it. The test first proves that the server answers and the
// queue is set up as expected, then lets the engine lay out and print, waits for the job to end
// and has pdfinfo count the pages. An output file from an earlier run is removed before printing,
// so that it cannot pass for this job's result.
constexpr const char* kQueue = "CorvantaTest";

// QApplication keeps references to argc and argv for its whole life, so they are static like the
// application itself. The platform is set first because the constructor reads it; a value already
// in the environment is kept.
QApplication& App() {
  static int argc = 1;
  static char name[] = "cups_print_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// The newest job of the queue, once it has ended (or after 30 s).
bool WaitForNewestJob(std::string& title, ipp_jstate_t& state) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
    int newest = 0;
    for (int i = 0; i < count; ++i) {
      // CUPS numbers its jobs upwards, so the highest id is the newest job, whatever the order of
      // the list.
      if (jobs[i].id < newest) continue;
      newest = jobs[i].id;
      title = jobs[i].title ? jobs[i].title : "";
      state = jobs[i].state;
    }
    cupsFreeJobs(count, jobs);
    // newest stays 0 while the queue is empty. The IPP states ascend, and canceled, aborted and
    // completed come last, so a failed job also returns true and the caller must check the state.
    if (newest && state >= IPP_JSTATE_CANCELED) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(CupsPrintTest, ATwoPageDocumentIsOneJobWithTwoPages) {
  const char* server = std::getenv("CUPS_SERVER");
  ASSERT_TRUE(server && *server) << "CUPS_SERVER names no print server";
  http_t* http =
      httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 3000, nullptr);
  ASSERT_NE(http, nullptr) << "no print server at " << server
                           << "; start it with: scripts/cups-test-server.sh start <build folder>";
  httpClose(http);

  App();
  std::unique_ptr<comrt::PrinterSystem> cups = comrt::MakeCupsPrinterSystem();
  const std::optional<comrt::PrinterInfo> queue = cups->Find(kQueue);
  ASSERT_TRUE(queue) << "the server has no queue " << kQueue;
  EXPECT_EQ(queue->driver, "Generic PDF Printer");
  EXPECT_EQ(queue->port.rfind("file:", 0), 0u) << queue->port;
  EXPECT_EQ(queue->server, "");
  EXPECT_EQ(cups->SystemDefault(), kQueue);
  int a4 = 0;
  // Widths are hundredths of a millimetre: 21000 is 210 mm, and 50 allows half a millimetre either
  // way.
  for (const comrt::PrinterPaper& p : cups->Papers(kQueue))
    a4 += p.name == "iso_a4_210x297mm" && std::abs(p.width - 21000) <= 50;
  EXPECT_EQ(a4, 1);

  // CUPS_SERVER is used as a path here: /tmp/c/cups.sock would give /tmp/c/out/job.pdf.
  const std::filesystem::path output =
      std::filesystem::path(server).parent_path() / "out" / "job.pdf";
  std::filesystem::remove(output);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string script = folder.filePath("form.mvs").toStdString();
  std::ofstream(script, std::ios::binary)
      << "mv.AddObject \"BODY\", 1, 1440, 1440, 0, 0, \"Rechnung\", \"\", \"\", \"\"\r\n";

  // The engine's two pages, printed as the print run does.
  layout::MirvaleEngine engine;
  std::vector<std::u16string> errors;
  engine.SetErrorSink([&](int16_t, const std::u16string& text) { errors.push_back(text); });
  engine.SetSpoolFolder(folder.path().toStdString());
  ASSERT_EQ(engine.LoadScriptFile(comrt::from_utf8(script)), 1);
  engine.SetPageSize(9);
  engine.BeginOutput();
  engine.OutputObjects();
  engine.NewPage();
  engine.OutputObjects();
  engine.EndOutput();
  ASSERT_EQ(engine.PageCount(), 2);
  engine.job_name = u"Rechnung_4711_1700000000";
  engine.settings.collate = 1;
  ASSERT_EQ(engine.PrintPages(1, 2), 1) << (errors.empty() ? "" : comrt::to_utf8(errors[0]));

  std::string title;
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  ASSERT_TRUE(WaitForNewestJob(title, state)) << "the job did not end";
  EXPECT_EQ(state, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(title, "Rechnung_4711_1700000000");

  QProcess info;
  info.start("pdfinfo", {QString::fromStdString(output.string())});
  ASSERT_TRUE(info.waitForFinished(10000));
  const QString text = QString::fromUtf8(info.readAllStandardOutput());
  // The line end after the 2 keeps a count such as 20 from matching.
  EXPECT_TRUE(text.contains(QRegularExpression("Pages:\\s+2\\n"))) << text.toStdString();
}

}  // namespace
