// quillet runs as a practice's workstations print: several processes at
// once on paper (the private CUPS server's queue that keeps its jobs) and
// to PDF, each output checked for its own patient; an unusable temporary
// folder; and what killed print runs left behind, swept by the next print.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "harness_test_support.h"

namespace {

namespace fs = std::filesystem;
using harness_test::PdfText;
using harness_test::ReadFile;
using harness_test::Sandbox;

const std::string kServer = std::string(CORVANTA_TEST_DIR) + "/../cups/cups.sock";
constexpr const char* kHeldQueue = "CorvantaHeld";
constexpr int kProcesses = 6;

// The patients of this test process: their names carry the process id (in
// letters), so that tests running at the same time on the same queue tell
// their jobs apart.
std::string Patient(int n) {
  static const std::string tag = [] {
    std::string letters;
    for (char digit : std::to_string(getpid())) letters += char('a' + (digit - '0'));
    return letters;
  }();
  return "Patientin" + tag + std::string(1, char('A' + n));
}

// A process id that no process has (any more).
pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Runs a shell command line as the user uid (group uid), who is not root:
// its exit status.
int RunAs(uid_t uid, const std::string& command) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
}

class QuilletPrintIsolation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(box_.RegisterComponent(true));
    ASSERT_TRUE(box_.Register("libLayoutEngine.so"));
    ASSERT_TRUE(box_.Register("libPagewright.so"));
    dir_ = box_.dir();
    // The test invoice under several patients' names.
    ASSERT_EQ(0, box_.Quillet("--test 01 --xml --out '" + dir_ + "/base.xml'"));
    const std::string base = ReadFile(dir_ + "/base.xml");
    for (int n = 0; n < kProcesses; ++n) {
      std::ofstream(Stored(n)) << std::regex_replace(base, std::regex("Keller"), Patient(n));
    }
    // The forms, printing on the queue that keeps its jobs.
    fs::create_directories(Forms());
    for (const auto& entry :
         fs::directory_iterator(std::string(CORVANTA_SOURCE_DIR) + "/resources/forms")) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".mvs" || ext == ".mvd") fs::copy(entry.path(), Forms());
    }
    const std::string settings = Forms() + "/invoicerequest400_summary_dt.mvd";
    std::string text = ReadFile(settings);
    text = std::regex_replace(text, std::regex("DeviceName=\r\n"),
                              std::string("DeviceName=") + kHeldQueue + "\r\n");
    std::ofstream(settings, std::ios::binary) << text;
    fs::create_directories(Tmp());
    fs::create_directories(Data());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(Forms(), ignored);
  }

  std::string Stored(int n) const { return dir_ + "/p" + std::to_string(n) + ".xml"; }
  // A folder of a lower-case name: the print road keeps a settings path in
  // lower case (see print/jobs/PrintJob.h).
  std::string Forms() const {
    return std::string(CORVANTA_TEST_DIR) + "/isolation-forms-" + std::to_string(getpid());
  }
  std::string Tmp() const { return dir_ + "/tmp"; }
  std::string Data() const { return dir_ + "/data"; }
  std::string Spool() const { return Data() + "/corvanta/spool"; }
  std::string Environment(const std::string& tmp) const {
    return "CUPS_SERVER='" + kServer + "' TMPDIR='" + tmp + "' XDG_DATA_HOME='" + Data() + "' ";
  }
  // One quillet print of stored document n, as a shell command.
  std::string PrintCommand(int n, const std::string& printTemplate, const std::string& tmp) const {
    return "(cd '" + dir_ + "/work' && " + Environment(tmp) + "CORVANTA_REGISTRY='" + box_.store() +
           "' QT_QPA_PLATFORM=offscreen exec '" + harness_test::kBin + "/quillet' --file '" +
           Stored(n) + "' --forms '" + Forms() + "' --print '" + printTemplate +
           "') >/dev/null 2>'" + dir_ + "/err" + std::to_string(n) + ".txt'";
  }
  std::string Err(int n) const { return ReadFile(dir_ + "/err" + std::to_string(n) + ".txt"); }

  // The document of a job the held queue keeps.
  static std::string QueueDocument(int job) {
    char name[32];
    std::snprintf(name, sizeof name, "/d%05d-001", job);
    return fs::path(kServer).parent_path().string() + "/spool" + name;
  }
  // The jobs the held queue took since before that hold this test's
  // patients (other tests may print on the queue at the same time).
  std::set<int> NewJobs(const std::set<int>& before) const {
    std::set<int> jobs;
    for (int job : HeldJobs())
      if (!before.count(job) && !PatientsIn(PdfText(QueueDocument(job))).empty()) jobs.insert(job);
    return jobs;
  }
  // The jobs the held queue keeps, by number.
  std::set<int> HeldJobs() const {
    const std::string list = dir_ + "/jobs.txt";
    harness_test::Run("lpstat -h '" + kServer + "' -W not-completed -o " + kHeldQueue + " >'" +
                      list + "' 2>/dev/null");
    std::set<int> jobs;
    const std::string text = ReadFile(list);
    const std::regex job(std::string(kHeldQueue) + "-([0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), job);
         it != std::sregex_iterator(); ++it)
      jobs.insert(std::stoi((*it)[1]));
    return jobs;
  }
  void Purge(const std::set<int>& jobs) const {
    for (int job : jobs)
      harness_test::Run("cancel -h '" + kServer + "' -x " + kHeldQueue + "-" + std::to_string(job) +
                        " 2>/dev/null");
  }
  // The patients whose names a text holds.
  static std::set<std::string> PatientsIn(const std::string& text) {
    std::set<std::string> found;
    for (int n = 0; n < kProcesses; ++n)
      if (text.find(Patient(n)) != std::string::npos) found.insert(Patient(n));
    return found;
  }
  void SetUpWorkFolder() const { fs::create_directories(dir_ + "/work"); }

  Sandbox box_;
  std::string dir_;
};

// Six processes print six patients' invoices at once, each on paper and to
// its own PDF: every queue document and every PDF holds its own patient,
// and nothing of the jobs is left in the spool or temporary folders.
TEST_F(QuilletPrintIsolation, SeveralProcessesAtOnceEachPrintTheirOwnPatient) {
  ASSERT_TRUE(fs::exists(kServer)) << "no print server at " << kServer
                                   << "; start it with: scripts/cups-test-server.sh start <build>";
  SetUpWorkFolder();
  const std::set<int> before = HeldJobs();
  std::string all;
  for (int n = 0; n < kProcesses; ++n) {
    const std::string pdf = dir_ + "/out" + std::to_string(n) + ".pdf";
    all += PrintCommand(n, "hcSummary(PDF=" + pdf + ")=InvoiceRequest400_Summary_dt.mvs", Tmp()) +
           " & ";
  }
  ASSERT_EQ(0, harness_test::Run("(" + all + "wait)"));

  const std::set<int> jobs = NewJobs(before);
  std::set<std::string> onPaper;
  for (int job : jobs) {
    const std::string document = QueueDocument(job);
    const std::set<std::string> patients = PatientsIn(PdfText(document));
    EXPECT_EQ(patients.size(), 1u) << document;
    onPaper.insert(patients.begin(), patients.end());
  }
  Purge(jobs);
  EXPECT_EQ(jobs.size(), size_t(kProcesses));
  EXPECT_EQ(onPaper.size(), size_t(kProcesses));
  for (int n = 0; n < kProcesses; ++n) {
    SCOPED_TRACE(Err(n));
    const std::string pdf = dir_ + "/out" + std::to_string(n) + ".pdf";
    EXPECT_EQ(PatientsIn(PdfText(pdf)), std::set<std::string>{Patient(n)}) << pdf;
    EXPECT_EQ(Mode(pdf), 0600u) << pdf;
  }
  EXPECT_TRUE(fs::is_empty(Spool()));
  EXPECT_TRUE(fs::is_empty(Tmp()));
  EXPECT_TRUE(fs::is_empty(dir_ + "/work"));
}

// Without a temporary folder to use the job fails with abort info, and no
// page file goes to the working folder instead.
TEST_F(QuilletPrintIsolation, PageFilesNeverGoToTheWorkingFolder) {
  SetUpWorkFolder();
  const std::string readOnly = dir_ + "/readonly";
  fs::create_directories(readOnly);
  ASSERT_EQ(0, harness_test::Run("chmod 500 '" + readOnly + "'"));
  // root writes into any folder whatever its mode; an immutable one it cannot.
  const bool locked =
      geteuid() != 0 || harness_test::Run("chattr +i '" + readOnly + "' 2>/dev/null") == 0;
  std::vector<std::string> cases = {dir_ + "/missing"};
  if (locked) cases.push_back(readOnly);
  for (const std::string& tmp : cases) {
    SCOPED_TRACE(tmp);
    const std::string pdf = dir_ + "/never.pdf";
    EXPECT_EQ(1, harness_test::Run(PrintCommand(0, "hcSummary(PDF_NOPRINT=" + pdf + ")", tmp)));
    EXPECT_NE(Err(0).find("Es gibt keinen privaten tempor"), std::string::npos) << Err(0);
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_TRUE(fs::is_empty(dir_ + "/work"));
  }
  if (geteuid() == 0 && locked) harness_test::Run("chattr -i '" + readOnly + "'");
  harness_test::Run("chmod 700 '" + readOnly + "'");
  EXPECT_TRUE(fs::is_empty(readOnly));
}

// What a print run killed with SIGKILL leaves (its process folder with page
// files, a partial PDF beside the target, a spool document) is removed by
// the next print; the same of a live process, or of another user, stays.
TEST_F(QuilletPrintIsolation, WhatAKilledPrintLeftIsSweptByTheNextPrint) {
  ASSERT_TRUE(fs::exists(kServer)) << "no print server at " << kServer;
  SetUpWorkFolder();
  const std::string dead = std::to_string(DeadPid());
  const std::string live = std::to_string(getpid());
  const std::string out = dir_ + "/out";
  fs::create_directories(out);
  fs::create_directories(Spool());
  fs::permissions(Data() + "/corvanta", fs::perms::owner_all);
  fs::permissions(Spool(), fs::perms::owner_all);
  const auto plant = [](const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "Keller";
    return path;
  };
  // The partial PDF of a killed export is swept whatever its target was.
  const std::vector<std::string> swept = {
      plant(Tmp() + "/corvanta-print." + dead + "-AbCdEf/pdf1_InvoiceRequest400_Summary_dt_1.emf"),
      plant(out + "/t.pdf.partial." + dead + "-XyZ123"),
      plant(out + "/other.pdf.partial." + dead + "-XyZ123"),
      plant(Spool() + "/InvoiceRequest400_Summary_dt_1." + dead + "-QwErTy.pdf"),
  };
  std::vector<std::string> kept = {
      plant(Tmp() + "/corvanta-print." + live + "-AbCdEf/pdf1_x1.emf"),
      plant(out + "/t.pdf.partial." + live + "-XyZ123"),
      plant(out + "/other.pdf.partial." + live + "-XyZ123"),
      plant(out + "/other.pdf." + dead + "-XyZ123"),
  };
  if (geteuid() == 0) {
    const std::string foreign = plant(Tmp() + "/corvanta-print." + dead + "-Foreig/p.emf");
    ASSERT_EQ(0, chown(fs::path(foreign).parent_path().c_str(), 4321, 4321));
    kept.push_back(foreign);
    const std::string foreignPartial = plant(out + "/f.pdf.partial." + dead + "-Foreig");
    ASSERT_EQ(0, chown(foreignPartial.c_str(), 4321, 4321));
    kept.push_back(foreignPartial);
  }
  const std::set<int> before = HeldJobs();
  EXPECT_EQ(0, harness_test::Run(PrintCommand(
                   0, "hcSummary(PDF=" + out + "/t.pdf)=InvoiceRequest400_Summary_dt.mvs", Tmp())))
      << Err(0);
  const std::set<int> jobs = NewJobs(before);
  Purge(jobs);
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_EQ(PatientsIn(PdfText(out + "/t.pdf")), std::set<std::string>{Patient(0)});
  for (const std::string& path : swept) {
    EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path()) &&
                 fs::path(path).parent_path().filename().string().rfind("corvanta-print.", 0) == 0)
        << path;
  }
  for (const std::string& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

// A practice user who is not root asks for a PDF in a folder that is not
// theirs to write: the call is refused before any paper, with the cause,
// and the queue gets no job.
TEST_F(QuilletPrintIsolation, APdfFolderTheUserMayNotWriteIsRefusedBeforeThePaper) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user (uid 4321) needs root";
  ASSERT_TRUE(fs::exists(kServer)) << "no print server at " << kServer;
  constexpr uid_t kUser = 4321;
  // The user's own folder with their registry store, temporary and data
  // folders; the sandbox only to pass through (and to read the invoice).
  const std::string home = dir_ + "/user";
  fs::create_directories(home + "/tmp");
  fs::create_directories(home + "/data");
  ASSERT_EQ(0, harness_test::Run("chown -R 4321:4321 '" + home + "' && chmod 700 '" + home +
                                 "' && chmod 711 '" + dir_ + "'"));
  const std::string foreign = dir_ + "/foreign";
  fs::create_directories(foreign);
  fs::permissions(foreign, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  std::string command = "cd '" + home + "' && export CUPS_SERVER='" + kServer + "' TMPDIR='" +
                        home + "/tmp' XDG_DATA_HOME='" + home + "/data' HOME='" + home +
                        "' CORVANTA_REGISTRY='" + home + "/registry.db' QT_QPA_PLATFORM=offscreen";
  for (const char* library : {"Corvanta400", "LayoutEngine", "Pagewright", "Olvane", "Quimbel",
                              "Rostiva", "Selvane", "Tivorn", "Umbrin"})
    command += " && '" + harness_test::kBin + "/regsvr' --store '" + home + "/registry.db' '" +
               harness_test::kBin + "/lib" + library + ".so' >/dev/null 2>&1";
  command += " && exec '" + harness_test::kBin + "/quillet' --file '" + Stored(0) + "' --forms '" +
             Forms() + "' --print 'hcSummary(PDF=" + foreign +
             "/x.pdf)=InvoiceRequest400_Summary_dt.mvs' >/dev/null 2>'" + home + "/err.txt'";
  const std::set<int> before = HeldJobs();
  const int rc = RunAs(kUser, command);
  const std::string err = ReadFile(home + "/err.txt");
  const std::set<int> jobs = NewJobs(before);
  Purge(jobs);
  harness_test::Run("chmod 700 '" + dir_ + "'");
  EXPECT_EQ(rc, 1) << err;
  EXPECT_NE(err.find("In den Ordner '" + foreign +
                     "/' des PDF-Dokuments kann nicht geschrieben werden (keine "
                     "Schreibberechtigung) - es wurde nichts gedruckt"),
            std::string::npos)
      << err;
  EXPECT_TRUE(jobs.empty());
  EXPECT_TRUE(fs::is_empty(foreign));
}

}  // namespace
