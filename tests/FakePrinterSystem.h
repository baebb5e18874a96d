// A printer system read from a small INI file, for tests (the fixture
// tests/print/fixtures/printers.ini): each section but
// [Printers] is one printer, in file order, with the keys Driver, Port,
// Share, Server, Trays ("keyword,keyword") and Papers
// ("name:width x length,..." in hundredths of a millimetre); [Printers]
// Default names the default printer. Jobs are kept, not printed: each job's
// document is copied as it arrives, since its sender removes it once sent.
#ifndef CORVANTA_TESTS_FAKEPRINTERSYSTEM_H
#define CORVANTA_TESTS_FAKEPRINTERSYSTEM_H

#include <string>
#include <vector>

#include "comrt/printers.hpp"

class FakePrinterSystem : public comrt::PrinterSystem {
 public:
  struct Job {
    // pdfPath is the kept copy of the document sent from sentPath, whose
    // mode bits were sentMode.
    std::string printer, title, pdfPath;
    comrt::PrintOptions options;
    std::string sentPath;
    unsigned sentMode = 0;
    std::string Option(const std::string& name) const;
  };

  explicit FakePrinterSystem(const std::string& iniPath);
  ~FakePrinterSystem() override;

  std::vector<comrt::PrinterInfo> Installed() override {
    return Silent() ? std::vector<comrt::PrinterInfo>{} : printers_;
  }
  // The server named when it stops answering (silentAfter, unansweredFrom).
  std::string NotAnswering() override { return Silent() || unanswered_ ? kServer : ""; }
  std::string SystemDefault() override { return default_; }
  std::vector<comrt::PrinterPaper> Papers(const std::string& printer) override;
  std::vector<comrt::PrinterTray> Trays(const std::string& printer) override;
  int Submit(const std::string& printer, const std::string& pdfPath, const std::string& title,
             const comrt::PrintOptions& options, std::string& error) override;

  // A printer stopped or refusing jobs from now on, as a spooler tells it.
  void SetState(const std::string& printer, bool stopped, bool accepting);

  std::vector<Job> jobs;
  // From the n-th job on (counted from 1; 0 never) the server takes the job
  // and gives no answer: kept as the other jobs (it may print), it fails
  // as taken without an answer.
  int unansweredFrom = 0;
  // Once this many jobs were sent (0 never), the server answers nothing:
  // no printers, and every job fails unsent.
  int silentAfter = 0;
  static constexpr const char* kServer = "fake-server:631";

 private:
  bool Silent() const { return silentAfter > 0 && int(jobs.size()) >= silentAfter; }
  bool unanswered_ = false;
  std::string ini_;
  std::vector<comrt::PrinterInfo> printers_;
  std::string default_;
  std::string kept_;
};

// Installs a fake printer system for the life of a test and puts the one
// before back.
class FakePrinters {
 public:
  explicit FakePrinters(const std::string& iniPath);
  ~FakePrinters();
  FakePrinterSystem& operator*() const { return *fake_; }
  FakePrinterSystem* operator->() const { return fake_; }

 private:
  FakePrinterSystem* fake_;
  std::unique_ptr<comrt::PrinterSystem> before_;
};

#endif
