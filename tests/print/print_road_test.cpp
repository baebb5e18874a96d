// The print road's failures as a client meets them, on the private CUPS
// server of scripts/cups-test-server.sh (CUPS_SERVER names its socket):
// each call of the table through ICorvanta with its status, its abort text
// in German, French and Italian, and the files and queue jobs it leaves.
// The calls print the real layout engine's pages onto a queue of the
// test's own, which the cases stop, refuse, remove and put back.
#include <cups/cups.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FormTestAccess.h"
#include "ModalDriver.h"
#include "ServerTest.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/printers.hpp"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "print/dispatch/ManagerPrinting.h"
#include "print/invoice/LLInvoice.h"
#include "printers/cups_library.hpp"
#include "tests/RequestTestAccess.h"
#include "tests/SchemaValidInvoice.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kQueue = "CorvantaRoad";
constexpr const char* kPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

// The application lives to the end of the process (its input devices must
// not outlive the platform plugin at exit).
void App() {
  static int argc = 1;
  static char name[] = "print_road_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// The system's text of a library that is not there, as the component
// would get it: in the locale of the process, which the host's application
// object takes from the environment.
std::string LibraryMissingText(const char* library) {
  if (void* loaded = dlopen(library, RTLD_NOW)) {
    dlclose(loaded);
    return "";
  }
  return dlerror();
}

// A print server that takes the connection and never answers (a listener
// that accepts nothing, as a stopped cupsd) at path; -1 when none could be
// made.
int SilentListener(const std::string& path) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 128) != 0) {
    if (listener >= 0) ::close(listener);
    return -1;
  }
  return listener;
}

std::string Socket() {
  const char* server = std::getenv("CUPS_SERVER");
  return server ? server : "";
}

// lpadmin and its kin on the private server: "tool arguments".
int Admin(const std::string& command) {
  const size_t blank = command.find(' ');
  const std::string line = command.substr(0, blank) + " -h '" + Socket() + "'" +
                           command.substr(blank) + " >/dev/null 2>&1";
  return std::system(line.c_str());
}

void AddQueue(const char* queue = kQueue) {
  ASSERT_EQ(Admin(std::string("lpadmin -p ") + queue + " -E -v file:///dev/null -P " + kPpd), 0);
}

// Every job the queue ever had.
int QueueJobs(const char* queue = kQueue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
  cupsFreeJobs(count, jobs);
  return count < 0 ? 0 : count;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A tiny file system of its own on folder (made here), as root: "ro" when
// mounted read-only, "full" when filled to the last byte. False when it
// cannot be mounted (not root, no mount rights).
bool MountSmall(const std::string& folder, const std::string& kind) {
  fs::create_directories(folder);
  if (std::system(
          ("mount -t tmpfs -o size=64k,mode=0755 tmpfs '" + folder + "' 2>/dev/null").c_str()) != 0)
    return false;
  if (kind == "ro") return std::system(("mount -o remount,ro '" + folder + "'").c_str()) == 0;
  // head stops at the full disk, with an error.
  std::system(("head -c 1M /dev/zero >'" + folder + "/fill' 2>/dev/null").c_str());
  return true;
}
void Unmount(const std::string& folder) {
  std::system(("umount '" + folder + "' 2>/dev/null").c_str());
}

// The largest file this process may write (RLIMIT_FSIZE), a write beyond
// it failing with EFBIG rather than ending the process; RLIM_INFINITY ends
// the limit.
constexpr rlim_t kSmallFileLimit = 12 * 1024;
void FileSizeLimit(rlim_t bytes) {
  std::signal(SIGXFSZ, bytes == RLIM_INFINITY ? SIG_DFL : SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes == RLIM_INFINITY ? limit.rlim_max : bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

// A folder nobody may write: mode 0500 and, as root (who writes into any
// folder whatever its mode), immutable. False when it cannot be locked.
bool Lock(const std::string& folder) {
  fs::create_directories(folder);
  return std::system(("chmod 500 '" + folder + "' && (test $(id -u) != 0 || chattr +i '" + folder +
                      "' 2>/dev/null)")
                         .c_str()) == 0;
}
void Unlock(const std::string& folder) {
  std::system(("chattr -i '" + folder + "' 2>/dev/null; chmod 700 '" + folder + "'").c_str());
}

class PrintRoad : public ServerTest {
 public:
  // Registers or unregisters the PDF component.
  void PdfComponent(bool registered) {
    auto call = reinterpret_cast<HRESULT (*)()>(
        dlsym(module_, registered ? "DllRegisterServer" : "DllUnregisterServer"));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call(), S_OK);
  }

 protected:
  PrintRoad() : ServerTest(PAGEWRIGHT_LIBRARY, "road") {}

  static void SetUpTestSuite() {
    if (Socket().empty()) return;
    Admin(std::string("lpadmin -x ") + kQueue);
    AddQueue();
  }
  static void TearDownTestSuite() {
    if (!Socket().empty()) Admin(std::string("lpadmin -x ") + kQueue);
  }

  void SetUp() override {
    ASSERT_FALSE(Socket().empty())
        << "CUPS_SERVER names no print server; start it with: scripts/cups-test-server.sh start "
           "<build folder>";
    ASSERT_TRUE(comrt::Printers().Find(kQueue)) << "no queue " << kQueue << " on " << Socket();
    App();
    ServerTest::SetUp();
    moduleDir_ = dir_ + "/module/";
    out_ = dir_ + "/out/";
    fs::create_directories(moduleDir_);
    fs::create_directories(out_);
    SetModuleFolder(moduleDir_);
    // The fixture form under every default layout name, each with its
    // settings file naming the test's queue.
    for (const char* language : {"dt", "fr", "it"}) {
      for (const std::string name :
           {"InvoiceRequest400_Summary_", "MDInvoiceRequest400_TG_Detail_"}) {
        const std::string layout = name + language + ".mvs";
        fs::copy_file(CORVANTA_PRINT_FIXTURES "/preview_form.mvs", moduleDir_ + layout);
        std::string settings = layout;
        for (char& c : settings) c = char(std::tolower(static_cast<unsigned char>(c)));
        settings.replace(settings.size() - 4, 4, ".mvd");
        std::ofstream(moduleDir_ + settings) << "[PrinterSetup]\r\nDeviceName=" << kQueue << "\r\n";
      }
    }
    engine_ = dlopen(LAYOUT_ENGINE_LIBRARY, RTLD_NOW);
    ASSERT_NE(engine_, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(engine_, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    ASSERT_EQ(CComObject<CCorvanta>::CreateInstance(&manager_), S_OK);
    manager_->AddRef();
    manager_->put_ForceOutput(enYes);
    // A tiers garant invoice that passes the schema: no other is printed.
    schema_valid::PutSchemaInto(moduleDir_);
    schema_valid::BuildInvoice(ManagerTestAccess::Request(manager_), "1",
                               schema_valid::kRecipientEan, "Zürich", enPaymentGarant);
  }
  void TearDown() override {
    if (manager_) manager_->Release();
    manager_ = nullptr;
    SetModuleFolder("");
    ServerTest::TearDown();
    if (engine_) dlclose(engine_);
  }

  void Language(LanguageType language) { manager_->put_ModuleLanguage(language); }

  struct Outcome {
    HRESULT hr = E_FAIL;
    VARIANT_BOOL status = VARIANT_FALSE;
    std::string abort;
    int jobs = 0;  // queue jobs the call left
  };
  Outcome Finish(HRESULT hr, VARIANT_BOOL status, int jobsBefore) {
    Outcome out{hr, status, {}, QueueJobs() - jobsBefore};
    CComBSTR text;
    VARIANT_BOOL ok = VARIANT_FALSE;
    manager_->GetAbortInfo(&text, &ok);
    out.abort = CBstrEx(text.m_str, true).ToUtf8();
    return out;
  }
  Outcome Print(const std::string& printTemplate) {
    const int before = QueueJobs();
    LONG timestamp = 0;
    VARIANT_BOOL status = VARIANT_FALSE;
    CComBSTR text(CBstrEx::FromUtf8(printTemplate).c_str());
    const HRESULT hr = static_cast<ICorvanta*>(manager_)->Print(text, enNo, enNo, nullptr, nullptr,
                                                                0, &timestamp, nullptr, &status);
    return Finish(hr, status, before);
  }
  Outcome SetupOrAdjust(bool adjust, RequestType type, const std::string& iniPath) {
    const int before = QueueJobs();
    VARIANT_BOOL status = VARIANT_FALSE;
    CComBSTR path(CBstrEx::FromUtf8(iniPath).c_str());
    const HRESULT hr = adjust ? manager_->PrintAdjust(type, enGerman, path, &status)
                              : manager_->PrintSetup(type, enGerman, path, &status);
    return Finish(hr, status, before);
  }

  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(out_))
      if (e.is_regular_file()) names.push_back(e.path().lexically_relative(out_).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string moduleDir_, out_;
  void* engine_ = nullptr;
  CComObject<CCorvanta>* manager_ = nullptr;
};

// An abort text in the component's own words: no Windows error text or
// code, no text of the system's own (its errno texts, in the locale the
// process runs in, and those of the print server's library).
void ExpectOwnWords(const std::string& abort) {
  EXPECT_EQ(abort.find("ERR:"), std::string::npos) << abort;
  EXPECT_EQ(abort.find("0x8007"), std::string::npos) << abort;
  for (int error = 1; error < 134; ++error) {
    const std::string said = std::strerror(error);
    if (said.rfind("Unknown error", 0) != 0) {
      EXPECT_EQ(abort.find(said), std::string::npos) << abort;
    }
  }
  const std::string library = LibraryMissingText("libcups-absent.so.2");
  if (!library.empty()) {
    EXPECT_EQ(abort.find(library), std::string::npos) << abort;
  }
}

// The texts of one outcome in German, French and Italian; "" for none.
struct Texts {
  std::string de, fr, it;
  const std::string& In(LanguageType l) const {
    return l == enFrench ? fr : l == enItalian ? it : de;
  }
};

// Calls refused before anything is printed, or failing at the printer: in
// each language the status, the abort text's beginning and the system's
// detail after it, no job on the queue (but where the PDF failed only
// while it was written, after the paper) and no file but those that were
// there before.
TEST_F(PrintRoad, FailuresAreToldInTheCallersLanguageAndLeaveNothing) {
  struct Case {
    const char* what;
    // Answers the template, or "SKIP: " and why the case cannot run here.
    std::function<std::string(PrintRoad&)> prepare;
    std::function<void()> undo;
    Texts text;
    std::string detail;                  // the system's detail after the text; "" for none
    int jobs = 0;                        // the queue jobs the call leaves
    std::vector<std::string> made = {};  // the files the call writes
  };
  const std::string out = out_;
  const std::string dir = dir_;
  const std::string kept = fs::current_path().string();
  const std::string skipMount = "SKIP: no small file system can be mounted here (needs root)";
  // The printer system a case puts aside, and puts back after it.
  const auto cups = std::make_shared<std::unique_ptr<comrt::PrinterSystem>>();
  const Case cases[] = {
      {"an existing PDF_NOPRINT target",
       [out](PrintRoad&) {
         std::ofstream(out + "old.pdf") << "old";
         return "patSummary(PDF_NOPRINT=" + out + "old.pdf)";
       },
       [] {},
       {"Das PDF-Dokument '" + out + "old.pdf' existiert bereits",
        "Le document PDF '" + out + "old.pdf' existe déjà",
        "Il documento PDF '" + out + "old.pdf' esiste già"},
       ""},
      {"PDF= in a missing folder",
       [out](PrintRoad&) { return "patSummary(PDF=" + out + "no/x.pdf)"; },
       [] {},
       {"Der Ordner '" + out + "no/' des PDF-Dokuments existiert nicht",
        "Le dossier '" + out + "no/' du document PDF n'existe pas",
        "La cartella '" + out + "no/' del documento PDF non esiste"},
       ""},
      {"a PDF target without folder",
       [](PrintRoad&) { return "patSummary(PDF=rel.pdf)"; },
       [] {},
       {"Das PDF-Dokument 'rel.pdf' nennt keinen Ordner",
        "Le document PDF 'rel.pdf' n'indique aucun dossier",
        "Il documento PDF 'rel.pdf' non indica nessuna cartella"},
       ""},
      {"a stopped queue",
       [](PrintRoad&) {
         EXPECT_EQ(Admin(std::string("cupsdisable ") + kQueue), 0);
         return std::string("patSummary");
       },
       [] { Admin(std::string("cupsenable ") + kQueue); },
       {"Der Drucker 'CorvantaRoad' ist angehalten. Es wurde nichts gedruckt.\n",
        "L'imprimante 'CorvantaRoad' est arrêtée. Rien n'a été imprimé.\n",
        "La stampante 'CorvantaRoad' è ferma. Non è stato stampato nulla.\n"},
       ""},
      {"a queue that accepts no jobs",
       [out](PrintRoad&) {
         EXPECT_EQ(Admin(std::string("cupsreject ") + kQueue), 0);
         return "patSummary(PDF=" + out + "r.pdf)";
       },
       [] { Admin(std::string("cupsaccept ") + kQueue); },
       {"Der Drucker 'CorvantaRoad' nimmt keine Druckaufträge an. Es wurde nichts gedruckt.\n",
        "L'imprimante 'CorvantaRoad' n'accepte pas de travaux d'impression. Rien n'a été "
        "imprimé.\n",
        "La stampante 'CorvantaRoad' non accetta lavori di stampa. Non è stato stampato "
        "nulla.\n"},
       ""},
      {"no print server",
       [](PrintRoad&) {
         cupsSetServer("/nonexistent/cups.sock");
         return std::string("patSummary");
       },
       [] { cupsSetServer(Socket().c_str()); },
       {"Es ist kein Druckserver erreichbar. (/nonexistent/cups.sock fehlt: der Druckserver läuft "
        "nicht) Es wurde nichts gedruckt.\n",
        "Aucun serveur d'impression n'est joignable. (/nonexistent/cups.sock manque: le serveur "
        "d'impression ne fonctionne pas) Rien n'a été imprimé.\n",
        "Nessun server di stampa è raggiungibile. (/nonexistent/cups.sock manca: il server di "
        "stampa non è in funzione) Non è stato stampato nulla.\n"},
       ""},
      {"a print server that refuses the connection",
       [](PrintRoad&) {
         cupsSetServer("127.0.0.1:1");
         return std::string("patSummary");
       },
       [] { cupsSetServer(Socket().c_str()); },
       {"Es ist kein Druckserver erreichbar. (127.0.0.1:1 weist die Verbindung ab) Es wurde "
        "nichts gedruckt.\n",
        "Aucun serveur d'impression n'est joignable. (127.0.0.1:1 refuse la connexion) Rien n'a "
        "été imprimé.\n",
        "Nessun server di stampa è raggiungibile. (127.0.0.1:1 rifiuta la connessione) Non è "
        "stato stampato nulla.\n"},
       ""},
      {"no print server library",
       [cups](PrintRoad&) {
         *cups = comrt::SetPrinterSystem(comrt::MakeCupsPrinterSystem("libcups-absent.so.2"));
         return std::string("patSummary");
       },
       [cups] { comrt::SetPrinterSystem(std::move(*cups)); },
       {"Es ist kein Druckserver erreichbar. (die Bibliothek libcups-absent.so.2 des "
        "Druckservers ist nicht installiert) Es wurde nichts gedruckt.\n",
        "Aucun serveur d'impression n'est joignable. (la bibliothèque libcups-absent.so.2 du "
        "serveur d'impression n'est pas installée) Rien n'a été imprimé.\n",
        "Nessun server di stampa è raggiungibile. (la libreria libcups-absent.so.2 del server "
        "di stampa non è installata) Non è stato stampato nulla.\n"},
       ""},
      {"the PDF component unregistered",
       [out](PrintRoad& t) {
         t.PdfComponent(false);
         return "patSummary(PDF_NOPRINT=" + out + "p.pdf)";
       },
       [] {},
       {"Die PDF-Komponente ist nicht installiert - das PDF-Dokument '" + out + "p.pdf'",
        "Le composant PDF n'est pas installé - le document PDF '" + out + "p.pdf'",
        "Il componente PDF non è installato - il documento PDF '" + out + "p.pdf'"},
       ""},
      {"PDF= with the PDF component unregistered",
       [out](PrintRoad& t) {
         t.PdfComponent(false);
         return "patSummary(PDF=" + out + "p.pdf)";
       },
       [] {},
       {"Die PDF-Komponente ist nicht installiert - das PDF-Dokument '" + out +
            "p.pdf' kann nicht geschrieben werden; es wurde nichts gedruckt.",
        "Le composant PDF n'est pas installé - le document PDF '" + out +
            "p.pdf' ne peut pas être écrit; rien n'a été imprimé.",
        "Il componente PDF non è installato - il documento PDF '" + out +
            "p.pdf' non può essere scritto; non è stato stampato nulla."},
       ""},
      {"PDF= into a read-only file system",
       [out, skipMount](PrintRoad&) {
         return MountSmall(out + "ro", "ro") ? "patSummary(PDF=" + out + "ro/x.pdf)" : skipMount;
       },
       [out] { Unmount(out + "ro"); },
       {"In den Ordner '" + out +
            "ro/' des PDF-Dokuments kann nicht geschrieben werden (das Dateisystem ist "
            "schreibgeschützt) - es wurde nichts gedruckt",
        "Le dossier '" + out +
            "ro/' du document PDF n'est pas accessible en écriture (le système de fichiers est "
            "en lecture seule) - rien n'a été imprimé",
        "Non è possibile scrivere nella cartella '" + out +
            "ro/' del documento PDF (il file system è di sola lettura) - non è stato stampato "
            "nulla"},
       ""},
      {"PDF= into a folder without write permission",
       [out](PrintRoad&) {
         return Lock(out + "locked") ? "patSummary(PDF=" + out + "locked/x.pdf)"
                                     : std::string("SKIP: the folder cannot be locked");
       },
       [out] { Unlock(out + "locked"); },
       {"In den Ordner '" + out +
            "locked/' des PDF-Dokuments kann nicht geschrieben werden (keine "
            "Schreibberechtigung) - es wurde nichts gedruckt",
        "Le dossier '" + out +
            "locked/' du document PDF n'est pas accessible en écriture (pas d'autorisation "
            "d'écriture) - rien n'a été imprimé",
        "Non è possibile scrivere nella cartella '" + out +
            "locked/' del documento PDF (nessun permesso di scrittura) - non è stato stampato "
            "nulla"},
       ""},
      // A full disk shows only while the PDF is written, after the paper:
      // the text says that the invoice was printed.
      {"PDF= onto a full file system",
       [out, skipMount](PrintRoad&) {
         return MountSmall(out + "full", "full") ? "patSummary(PDF=" + out + "full/f.pdf)"
                                                 : skipMount;
       },
       [out] { Unmount(out + "full"); },
       {"Das PDF-Dokument '" + out +
            "full/f.pdf' konnte nicht geschrieben werden (der Datenträger ist voll); die "
            "Rechnung wurde aber auf Papier gedruckt - bitte nicht nochmals drucken.",
        "Le document PDF '" + out +
            "full/f.pdf' n'a pas pu être écrit (le disque est plein); la facture a cependant "
            "été imprimée sur papier - veuillez ne pas l'imprimer à nouveau.",
        "Non è stato possibile scrivere il documento PDF '" + out +
            "full/f.pdf' (il disco è pieno); la fattura è però stata stampata su carta - non "
            "stamparla di nuovo."},
       "",
       1},
      {"PDF_NOPRINT onto a full file system",
       [out, skipMount](PrintRoad&) {
         return MountSmall(out + "full", "full") ? "patSummary(PDF_NOPRINT=" + out + "full/f.pdf)"
                                                 : skipMount;
       },
       [out] { Unmount(out + "full"); },
       {"Das PDF-Dokument '" + out +
            "full/f.pdf' konnte nicht geschrieben werden (der Datenträger ist voll).",
        "Le document PDF '" + out + "full/f.pdf' n'a pas pu être écrit (le disque est plein).",
        "Non è stato possibile scrivere il documento PDF '" + out +
            "full/f.pdf' (il disco è pieno)."},
       ""},
      {"an existing PDF= target",
       [out](PrintRoad&) {
         std::ofstream(out + "old.pdf") << "old";
         return "patSummary(PDF=" + out + "old.pdf)";
       },
       [] {},
       {"Das PDF-Dokument '" + out +
            "old.pdf' existiert bereits und wird nicht überschrieben - es wurde nichts "
            "gedruckt.\n",
        "Le document PDF '" + out +
            "old.pdf' existe déjà et n'est pas écrasé - rien n'a été imprimé.\n",
        "Il documento PDF '" + out +
            "old.pdf' esiste già e non viene sovrascritto - non è stato stampato nulla.\n"},
       ""},
      {"a Windows path",
       [](PrintRoad&) { return std::string("patSummary(PDF=C:\\temp\\x.pdf)"); },
       [] {},
       {"Das PDF-Dokument 'C:/temp/x.pdf' nennt ein Laufwerk wie unter Windows",
        "Le document PDF 'C:/temp/x.pdf' indique un lecteur comme sous Windows",
        "Il documento PDF 'C:/temp/x.pdf' indica un'unità come in Windows"},
       ""},
      {"a file name too long for the export",
       [out](PrintRoad&) { return "patSummary(PDF=" + out + std::string(240, 'n') + ".pdf)"; },
       [] {},
       {"Der Dateiname des PDF-Dokuments '" + out + std::string(240, 'n') +
            ".pdf' ist zu lang - es wurde nichts gedruckt.\n",
        "Le nom de fichier du document PDF '" + out + std::string(240, 'n') +
            ".pdf' est trop long - rien n'a été imprimé.\n",
        "Il nome del file del documento PDF '" + out + std::string(240, 'n') +
            ".pdf' è troppo lungo - non è stato stampato nulla.\n"},
       ""},
      // Two targets, the first onto a full disk: the second is written, and
      // the text names the first and the forms that went to paper.
      {"two PDF= targets, the first onto a full file system",
       [out, skipMount](PrintRoad&) {
         return MountSmall(out + "full", "full") ? "(PDF=" + out + "full/f.pdf," + out + "ok.pdf)"
                                                 : skipMount;
       },
       [out] { Unmount(out + "full"); },
       {"Das PDF-Dokument '" + out +
            "full/f.pdf' konnte nicht geschrieben werden (der Datenträger ist voll); die "
            "Rechnung wurde aber auf Papier gedruckt - bitte nicht nochmals drucken.\nBereits "
            "auf Papier gedruckt: patsummary (InvoiceRequest400_Summary_dt.mvs), hcdetail "
            "(MDInvoiceRequest400_TG_Detail_dt.mvs) - diese Formulare bitte nicht nochmals "
            "drucken.\n",
        "Le document PDF '" + out +
            "full/f.pdf' n'a pas pu être écrit (le disque est plein); la facture a cependant "
            "été imprimée sur papier - veuillez ne pas l'imprimer à nouveau.\nDéjà imprimé sur "
            "papier: patsummary (InvoiceRequest400_Summary_fr.mvs), hcdetail "
            "(MDInvoiceRequest400_TG_Detail_fr.mvs) - veuillez ne pas imprimer ces formulaires à "
            "nouveau.\n",
        "Non è stato possibile scrivere il documento PDF '" + out +
            "full/f.pdf' (il disco è pieno); la fattura è però stata stampata su carta - non "
            "stamparla di nuovo.\nGià stampato su carta: patsummary "
            "(InvoiceRequest400_Summary_it.mvs), hcdetail (MDInvoiceRequest400_TG_Detail_it.mvs) "
            "- non stampare di nuovo questi moduli.\n"},
       "",
       2,
       {"ok.pdf"}},
      // A file-size limit is no full disk.
      {"PDF_NOPRINT beyond the file-size limit",
       [out](PrintRoad&) {
         FileSizeLimit(kSmallFileLimit);
         return "patSummary(PDF_NOPRINT=" + out + "big.pdf)";
       },
       [] { FileSizeLimit(RLIM_INFINITY); },
       {"Das PDF-Dokument '" + out +
            "big.pdf' konnte nicht geschrieben werden (die Datei überschreitet die erlaubte "
            "Dateigrösse).\n",
        "Le document PDF '" + out +
            "big.pdf' n'a pas pu être écrit (le fichier dépasse la taille de fichier permise).\n",
        "Non è stato possibile scrivere il documento PDF '" + out +
            "big.pdf' (il file supera la dimensione consentita).\n"},
       ""},
      // Written relative to the working folder it would land anywhere.
      {"a relative PDF target with a folder",
       [dir](PrintRoad&) {
         fs::current_path(dir);
         return std::string("patSummary(PDF_NOPRINT=out/rel.pdf)");
       },
       [kept] { fs::current_path(kept); },
       {"Das PDF-Dokument 'out/rel.pdf' nennt keinen Ordner",
        "Le document PDF 'out/rel.pdf' n'indique aucun dossier",
        "Il documento PDF 'out/rel.pdf' non indica nessuna cartella"},
       ""},
  };
  for (const Case& c : cases) {
    for (LanguageType language : {enGerman, enFrench, enItalian}) {
      SCOPED_TRACE(std::string(c.what) + " in language " + std::to_string(int(language)));
      Language(language);
      fs::remove_all(out_);
      fs::create_directories(out_);
      const std::string printTemplate = c.prepare(*this);
      if (printTemplate.rfind("SKIP: ", 0) == 0) {
        std::cout << "[  SKIPPED ] " << c.what << ": " << printTemplate.substr(6) << std::endl;
        c.undo();
        continue;
      }
      std::vector<std::string> before = OutFiles();
      const Outcome o = Print(printTemplate);
      const std::vector<std::string> after = OutFiles();
      c.undo();
      EXPECT_EQ(o.status, VARIANT_FALSE);
      EXPECT_EQ(o.abort.rfind(c.text.In(language), 0), 0u) << o.abort;
      if (!c.detail.empty()) {
        EXPECT_NE(o.abort.find(c.detail), std::string::npos) << o.abort;
      }
      ExpectOwnWords(o.abort);
      EXPECT_EQ(o.jobs, c.jobs) << "nothing reaches the queue but what printed before the PDF";
      before.insert(before.end(), c.made.begin(), c.made.end());
      std::sort(before.begin(), before.end());
      EXPECT_EQ(after, before);
      if (std::string(c.what) == "an existing PDF_NOPRINT target") {
        EXPECT_EQ(ReadFile(out_ + "old.pdf"), "old");
      }
      if (std::string(c.what).find("the PDF component unregistered") != std::string::npos)
        PdfComponent(true);
    }
  }
  // And the queue prints again.
  Language(enGerman);
  const Outcome o = Print("patSummary");
  EXPECT_EQ(o.status, VARIANT_TRUE) << o.abort;
  EXPECT_EQ(o.jobs, 1);
}

// The true cause, in each language and with nothing made up after it: a
// spool folder that is a link or another user's (as root), named; no print
// server for the preview, whose status line and abort text name the socket
// that could not be reached and what the system said.
TEST_F(PrintRoad, APrintFolderRefusedAndAPreviewWithoutAServerSayWhy) {
  const std::string data = dir_ + "/data";
  const std::string elsewhere = dir_ + "/elsewhere";
  fs::create_directories(data + "/own");
  fs::create_directories(elsewhere);
  const char* kept = std::getenv("XDG_DATA_HOME");
  const std::string keptData = kept ? kept : "";
  struct Case {
    const char* what;
    std::function<bool(const std::string& home)> plant;  // false: skipped
    std::string refused;                                 // the folder named
    Texts text;
  };
  const Case cases[] = {
      {"corvanta is a link",
       [&](const std::string& home) {
         fs::create_directory_symlink(elsewhere, home + "/corvanta");
         return true;
       },
       "/corvanta",
       {"Der persönliche Druckordner '%' ist nicht sicher: er ist ein Link.",
        "Le dossier d'impression personnel '%' n'est pas sûr: c'est un lien.",
        "La cartella di stampa personale '%' non è sicura: è un collegamento."}},
      {"spool is another user's",
       [&](const std::string& home) {
         fs::create_directories(home + "/corvanta/spool");
         return geteuid() == 0 && chown((home + "/corvanta/spool").c_str(), 4321, 4321) == 0;
       },
       "/corvanta/spool",
       {"Der persönliche Druckordner '%' ist nicht sicher: er gehört einem anderen Benutzer.",
        "Le dossier d'impression personnel '%' n'est pas sûr: il appartient à un autre "
        "utilisateur.",
        "La cartella di stampa personale '%' non è sicura: appartiene a un altro utente."}},
      // The job's document cannot be made: the folder named, and why.
      {"corvanta is a file",
       [&](const std::string& home) {
         std::ofstream(home + "/corvanta") << "";
         return true;
       },
       "/corvanta",
       {"Der Druckauftrag kann im persönlichen Druckordner '%' nicht angelegt werden (ein Teil "
        "des Pfads ist kein Ordner).",
        "Le travail d'impression ne peut pas être créé dans le dossier d'impression personnel '%' "
        "(une partie du chemin n'est pas un dossier).",
        "Il lavoro di stampa non può essere creato nella cartella di stampa personale '%' (una "
        "parte del percorso non è una cartella)."}},
      {"the data folder cannot be written",
       [&](const std::string& home) { return Lock(home); },
       "/corvanta",
       {"Der Druckauftrag kann im persönlichen Druckordner '%' nicht angelegt werden (keine "
        "Schreibberechtigung).",
        "Le travail d'impression ne peut pas être créé dans le dossier d'impression personnel '%' "
        "(pas d'autorisation d'écriture).",
        "Il lavoro di stampa non può essere creato nella cartella di stampa personale '%' "
        "(nessun permesso di scrittura)."}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string home = data + "/" + std::to_string(++n);
    fs::create_directories(home);
    if (!c.plant(home)) {
      std::cout << "[  SKIPPED ] " << c.what << ": a folder of another user needs root\n";
      continue;
    }
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    for (LanguageType language : {enGerman, enFrench, enItalian}) {
      Language(language);
      const Outcome o = Print("patSummary");
      std::string expected = c.text.In(language);
      expected.replace(expected.find('%'), 1, home + c.refused);
      EXPECT_EQ(o.status, VARIANT_FALSE);
      EXPECT_EQ(o.abort, expected + "\n");
      ExpectOwnWords(o.abort);
      EXPECT_EQ(o.jobs, 0);
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
    Unlock(home);
  }
  // A data folder that other users may write into: the print folder named,
  // and why, the folder that others may write.
  {
    const std::string home = data + "/open";
    fs::create_directories(home);
    ASSERT_EQ(::chmod(home.c_str(), 0777), 0);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    const std::string print = home + "/corvanta";
    const Texts said{
        "Der Druckauftrag kann im persönlichen Druckordner '" + print +
            "' nicht angelegt werden (andere Benutzer dürfen in den Ordner '" + home +
            "' schreiben).\n",
        "Le travail d'impression ne peut pas être créé dans le dossier d'impression "
        "personnel '" +
            print + "' (d'autres utilisateurs peuvent écrire dans le dossier '" + home + "').\n",
        "Il lavoro di stampa non può essere creato nella cartella di stampa "
        "personale '" +
            print + "' (altri utenti possono scrivere nella cartella '" + home + "').\n"};
    for (LanguageType language : {enGerman, enFrench, enItalian}) {
      SCOPED_TRACE(language);
      Language(language);
      const Outcome o = Print("patSummary");
      EXPECT_EQ(o.status, VARIANT_FALSE);
      EXPECT_EQ(o.abort, said.In(language));
      EXPECT_EQ(o.jobs, 0);
    }
    ::chmod(home.c_str(), 0700);
  }
  kept ? setenv("XDG_DATA_HOME", keptData.c_str(), 1) : unsetenv("XDG_DATA_HOME");

  // The preview on no print server: page 0 of "?", and why.
  const AnsweredWindows answered;
  manager_->put_PrintPreview(enYes);
  const Texts noServer{
      "Es ist kein Druckserver erreichbar. (/nonexistent/cups.sock fehlt: der Druckserver läuft "
      "nicht)",
      "Aucun serveur d'impression n'est joignable. (/nonexistent/cups.sock manque: le serveur "
      "d'impression ne fonctionne pas)",
      "Nessun server di stampa è raggiungibile. (/nonexistent/cups.sock manca: il server di "
      "stampa non è in funzione)"};
  for (LanguageType language : {enGerman, enFrench, enItalian}) {
    SCOPED_TRACE(language);
    Language(language);
    std::string page, count, status;
    WhenModal([&](QWidget* dialog) {
      page = dialog->findChild<QLineEdit*>("ctl206")->text().toStdString();
      count = dialog->findChild<QLineEdit*>("ctl212")->text().toStdString();
      status = dialog->findChild<QLabel*>("ctl234")->text().toStdString();
      QTest::mouseClick(dialog->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
    });
    cupsSetServer("/nonexistent/cups.sock");
    const Outcome o = Print("patSummary");
    cupsSetServer(Socket().c_str());
    EXPECT_EQ(page, "0");
    EXPECT_EQ(count, "?");
    EXPECT_EQ(status, noServer.In(language));
    EXPECT_EQ(o.status, VARIANT_FALSE);
    EXPECT_EQ(o.abort, noServer.In(language) + "\n");
  }
  manager_->put_PrintPreview(enNo);
}

// Queues named in any script print on paper, named by the settings file
// and as the default printer: the name keeps every character on its way
// through the print control, never the 8-bit code page's.
TEST_F(PrintRoad, QueuesNamedInAnyScriptPrintOnPaper) {
  for (const char* queue : {"Büro", "Empfang-Zürich", "Εκτυπωτής", "Drukarka-Łódź"}) {
    SCOPED_TRACE(queue);
    Admin(std::string("lpadmin -x '") + queue + "'");
    ASSERT_EQ(Admin(std::string("lpadmin -p '") + queue + "' -E -v file:///dev/null -P " + kPpd),
              0);
    // The settings file in UTF-8, in the 8-bit code page of a settings
    // file of before (where it holds the name), and the default printer.
    const std::string ansi = comrt::utf8_to_ansi(queue);
    const bool inAnsi = comrt::from_ansi(ansi) == comrt::from_utf8(queue);
    for (const char* road : {"settings file", "settings file in Windows-1252", "default printer"}) {
      SCOPED_TRACE(road);
      const std::string how = road;
      if (how == "settings file in Windows-1252" && !inAnsi) continue;
      // This process's default printer (the server's is every test's).
      if (how == "default printer") setenv("LPDEST", queue, 1);
      std::ofstream(moduleDir_ + "invoicerequest400_summary_dt.mvd")
          << "[PrinterSetup]\r\n"
          << (how == "default printer" ? ""
              : how == "settings file" ? std::string("DeviceName=") + queue + "\r\n"
                                       : "DeviceName=" + ansi + "\r\n");
      fs::remove(moduleDir_ + "Corvanta400.log.txt");
      const int before = QueueJobs(queue);
      const Outcome o = Print("patSummary");
      EXPECT_EQ(o.status, VARIANT_TRUE) << o.abort;
      EXPECT_EQ(o.abort, "");
      EXPECT_EQ(QueueJobs(queue) - before, 1);
      // The control took the printer by its name, not by a detour through
      // the process's default printer.
      EXPECT_NE(ReadFile(moduleDir_ + "Corvanta400.log.txt")
                    .find(std::string("SetMirvalePrinter set: strDeviceName=") + queue + ": 1"),
                std::string::npos);
    }
    unsetenv("LPDEST");
    Admin(std::string("lpadmin -x '") + queue + "'");
  }
}

// A tiers garant call of two forms whose detail printer is paused or
// refuses jobs: nothing on paper on either queue and the cause, in each
// language; once the printer prints again, the retry prints each form once.
TEST_F(PrintRoad, TwoFormsWhoseDetailPrinterCannotPrintPrintNothing) {
  constexpr const char* kDetailQueue = "CorvantaRoadDetail";
  Admin(std::string("lpadmin -x ") + kDetailQueue);
  AddQueue(kDetailQueue);
  for (const char* language : {"dt", "fr", "it"})
    std::ofstream(moduleDir_ + "mdinvoicerequest400_tg_detail_" + language + ".mvd")
        << "[PrinterSetup]\r\nDeviceName=" << kDetailQueue << "\r\n";
  struct Case {
    const char *what, *make, *undo;
    Texts text;
  };
  const Case cases[] = {
      {"paused",
       "cupsdisable",
       "cupsenable",
       {"Der Drucker 'CorvantaRoadDetail' ist angehalten. Es wurde nichts gedruckt.\n",
        "L'imprimante 'CorvantaRoadDetail' est arrêtée. Rien n'a été imprimé.\n",
        "La stampante 'CorvantaRoadDetail' è ferma. Non è stato stampato nulla.\n"}},
      {"rejecting",
       "cupsreject",
       "cupsaccept",
       {"Der Drucker 'CorvantaRoadDetail' nimmt keine Druckaufträge an. Es wurde nichts "
        "gedruckt.\n",
        "L'imprimante 'CorvantaRoadDetail' n'accepte pas de travaux d'impression. Rien n'a été "
        "imprimé.\n",
        "La stampante 'CorvantaRoadDetail' non accetta lavori di stampa. Non è stato stampato "
        "nulla.\n"}},
  };
  for (const Case& c : cases) {
    for (LanguageType language : {enGerman, enFrench, enItalian}) {
      SCOPED_TRACE(std::string(c.what) + " in language " + std::to_string(int(language)));
      Language(language);
      ASSERT_EQ(Admin(std::string(c.make) + " " + kDetailQueue), 0);
      const int details = QueueJobs(kDetailQueue);
      Outcome o = Print("");
      EXPECT_EQ(o.status, VARIANT_FALSE);
      EXPECT_EQ(o.abort, c.text.In(language));
      EXPECT_EQ(o.jobs, 0) << "no summary on paper";
      EXPECT_EQ(QueueJobs(kDetailQueue) - details, 0);
      ASSERT_EQ(Admin(std::string(c.undo) + " " + kDetailQueue), 0);
      o = Print("");
      EXPECT_EQ(o.status, VARIANT_TRUE) << o.abort;
      EXPECT_EQ(o.jobs, 1) << "the summary once";
      EXPECT_EQ(QueueJobs(kDetailQueue) - details, 1) << "the detail once";
    }
  }
  Admin(std::string("lpadmin -x ") + kDetailQueue);
}

// A wrong request type, and a confirmed printer setup or object adjustment
// whose settings file cannot be written: status false and a text that says
// what happened.
TEST_F(PrintRoad, SetupAndAdjustAnswerWhatTheyCouldNotDo) {
  const AnsweredWindows answered;
  Outcome o = SetupOrAdjust(false, static_cast<RequestType>(4), "");
  EXPECT_EQ(o.hr, E_FAIL);
  EXPECT_EQ(o.status, VARIANT_FALSE);
  EXPECT_EQ(o.abort.rfind("Der Formulartyp 4 ist unbekannt", 0), 0u) << o.abort;
  o = SetupOrAdjust(true, static_cast<RequestType>(0), "");
  EXPECT_EQ(o.abort.rfind("Der Formulartyp 0 ist unbekannt", 0), 0u) << o.abort;

  // A settings folder that cannot be written (as root: immutable).
  const std::string locked = dir_ + "/locked";
  fs::create_directory(locked);
  const std::string settings = locked + "/invoicerequest400_summary_dt.mvd";
  std::ofstream(settings) << "[PrinterSetup]\r\nDeviceName=" << kQueue << "\r\n";
  ASSERT_EQ(std::system(
                ("chmod 500 '" + locked + "' && (test $(id -u) != 0 || chattr +i '" + locked + "')")
                    .c_str()),
            0);
  const std::string before = ReadFile(settings);
  // In the caller's language, the object adjustment's title too.
  Language(enFrench);
  for (bool adjust : {false, true}) {
    SCOPED_TRACE(adjust ? "object adjustment" : "printer setup");
    bool shown = false;
    WhenModal([&](QWidget* dialog) {
      shown = true;
      if (adjust) {
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Configuration des objets");
        QTest::mouseClick(dialog->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
      } else {
        QMetaObject::invokeMethod(dialog, "accept");
      }
    });
    o = SetupOrAdjust(adjust, enRequestSummary, locked);
    EXPECT_TRUE(shown);
    EXPECT_EQ(o.status, VARIANT_FALSE);
    EXPECT_EQ(o.abort, "Les réglages n'ont pas pu être écrits dans le fichier '" + settings +
                           "'; ils n'ont pas été enregistrés. (pas d'autorisation d'écriture)\n");
    EXPECT_EQ(o.jobs, 0);
  }
  std::system(("chattr -i '" + locked + "' 2>/dev/null; chmod 700 '" + locked + "'").c_str());
  EXPECT_EQ(ReadFile(settings), before);

  // On a read-only file system: said as such, not as a missing permission.
  const std::string ro = dir_ + "/ro";
  fs::create_directory(ro);
  if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + ro + "' 2>/dev/null").c_str()) != 0) {
    std::cout << "[  SKIPPED ] a read-only file system: it cannot be mounted here (needs root)\n";
    return;
  }
  std::ofstream(ro + "/invoicerequest400_summary_dt.mvd")
      << "[PrinterSetup]\r\nDeviceName=" << kQueue << "\r\n";
  ASSERT_EQ(std::system(("mount -o remount,ro '" + ro + "'").c_str()), 0);
  WhenModal([&](QWidget* dialog) { QMetaObject::invokeMethod(dialog, "accept"); });
  o = SetupOrAdjust(false, enRequestSummary, ro);
  Unmount(ro);
  EXPECT_EQ(o.abort, "Les réglages n'ont pas pu être écrits dans le fichier '" + ro +
                         "/invoicerequest400_summary_dt.mvd'; ils n'ont pas été enregistrés. (le "
                         "système de fichiers est en lecture seule)\n");
}

// The preview's Print follows the job: no paper for PDF_NOPRINT, the PDF
// for PDF= and PDF_NOPRINT, a job for PDF=; a preview closed without
// printing writes no PDF and says so; PrintFromPreview=false hides Print;
// a queue removed while the preview is open is named when Print fails.
TEST_F(PrintRoad, ThePreviewsPrintHonoursTheJob) {
  const AnsweredWindows answered;
  struct Case {
    const char* what;
    std::string printTemplate;
    bool click;           // Print, then Close; else Close only
    const char* setting;  // [Miscellaneous] of the settings file, or null
    bool status;
    int jobs;
    std::vector<std::string> files;
    std::string abort;  // the abort text's beginning, "" for none
  };
  const Case cases[] = {
      {"PDF_NOPRINT",
       "patSummary(PDF_NOPRINT=" + out_ + "a.pdf)",
       true,
       nullptr,
       true,
       0,
       {"a.pdf"},
       ""},
      {"PDF_NOPRINT, the preview asked for by Corvanta.ini",
       "patSummary(PDF_NOPRINT=" + out_ + "i.pdf)",
       true,
       nullptr,
       true,
       0,
       {"i.pdf"},
       ""},
      {"PDF=", "patSummary(PDF=" + out_ + "b.pdf)", true, nullptr, true, 1, {"b.pdf"}, ""},
      {"closed without Print",
       "patSummary(PDF_NOPRINT=" + out_ + "c.pdf)",
       false,
       nullptr,
       false,
       0,
       {},
       "Das PDF-Dokument '" + out_ +
           "c.pdf' wurde nicht geschrieben: der Druck ergab keine "
           "Seiten."},
      {"PrintFromPreview=false", "patSummary", true, "PrintFromPreview=FALSE", true, 0, {}, ""},
      {"a removed queue",
       "patSummary",
       true,
       nullptr,
       false,
       0,
       {},
       "Der Drucker 'CorvantaRoad' ist nicht mehr eingerichtet (entfernt).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    fs::create_directories(out_);
    std::ofstream(moduleDir_ + "invoicerequest400_summary_dt.mvd")
        << "[PrinterSetup]\r\nDeviceName=" << kQueue << "\r\n"
        << (c.setting ? std::string("[Miscellaneous]\r\n") + c.setting + "\r\n" : "");
    const bool removed = std::string(c.what) == "a removed queue";
    bool printShown = false;
    std::string status;  // the preview's status line once Print was clicked
    WhenModal([&](QWidget* dialog) {
      auto* print = dialog->findChild<QPushButton*>("ctl210");
      ASSERT_NE(print, nullptr);
      printShown = print->isVisible();
      if (removed) Admin(std::string("lpadmin -x ") + kQueue);
      if (c.click && printShown) QTest::mouseClick(print, Qt::LeftButton);
      status = dialog->findChild<QLabel*>("ctl234")->text().toStdString();
      QTest::mouseClick(dialog->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
    });
    // [PRINT] PREVIEW=1 shows the preview for a direct print.
    const bool byIni = std::string(c.what).find("Corvanta.ini") != std::string::npos;
    if (byIni) std::ofstream(moduleDir_ + "Corvanta.ini") << "[PRINT]\r\nPREVIEW=1\r\n";
    manager_->put_PrintPreview(byIni ? enNo : enYes);
    const Outcome o = Print(c.printTemplate);
    fs::remove(moduleDir_ + "Corvanta.ini");
    if (removed) {
      AddQueue();
      EXPECT_EQ(status, "Der Drucker 'CorvantaRoad' ist nicht mehr eingerichtet (entfernt).");
    }
    EXPECT_EQ(printShown, c.setting == nullptr);
    EXPECT_EQ(o.status, c.status ? VARIANT_TRUE : VARIANT_FALSE) << o.abort;
    if (!c.abort.empty()) {
      EXPECT_EQ(o.abort.rfind(c.abort, 0), 0u) << o.abort;
      ExpectOwnWords(o.abort);
    } else {
      EXPECT_EQ(o.abort, "");
    }
    if (!removed) {
      EXPECT_EQ(o.jobs, c.jobs);
    }
    EXPECT_EQ(OutFiles(), c.files);
  }
}

// A print server that takes the connection and never answers (a listener
// that accepts nothing, as a stopped cupsd): a call that prints on paper
// or into a PDF costs at most the patience of [PRINT] SERVER_TIMEOUT, fails
// naming the server in the caller's language and prints nothing; a
// PDF_NOPRINT print asks the server nothing and does not wait at all; once
// the server is back the next call prints.
TEST_F(PrintRoad, ASilentPrintServerCostsACallItsPatienceOnce) {
  const std::string silent = dir_ + "/silent.sock";
  const int listener = SilentListener(silent);
  ASSERT_GE(listener, 0);
  using Clock = std::chrono::steady_clock;
  // One call on the silent server: its outcome and its seconds.
  const auto onSilent = [&](const std::string& printTemplate, double& seconds) {
    const int before = QueueJobs();
    cupsSetServer(silent.c_str());
    const Clock::time_point start = Clock::now();
    LONG timestamp = 0;
    VARIANT_BOOL status = VARIANT_FALSE;
    CComBSTR text(CBstrEx::FromUtf8(printTemplate).c_str());
    const HRESULT hr = static_cast<ICorvanta*>(manager_)->Print(text, enNo, enNo, nullptr, nullptr,
                                                                0, &timestamp, nullptr, &status);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cupsSetServer(Socket().c_str());
    return Finish(hr, status, before);
  };
  std::ofstream(moduleDir_ + "Corvanta.ini") << "[PRINT]\r\nSERVER_TIMEOUT=1\r\n";
  const Texts said{
      "Der Druckserver '" + silent + "' antwortet nicht - es wurde nichts gedruckt.",
      "Le serveur d'impression '" + silent + "' ne répond pas - rien n'a été imprimé.",
      "Il server di stampa '" + silent + "' non risponde - non è stato stampato nulla."};
  for (const LanguageType language : {enGerman, enFrench, enItalian}) {
    Language(language);
    for (const std::string& printTemplate :
         {std::string("patSummary"), "patSummary(PDF=" + out_ + "paper.pdf)"}) {
      // Paper in each language, a PDF in one.
      if (language != enGerman && printTemplate != "patSummary") continue;
      SCOPED_TRACE(printTemplate);
      double seconds = 0;
      const Outcome o = onSilent(printTemplate, seconds);
      EXPECT_EQ(o.status, VARIANT_FALSE);
      EXPECT_EQ(o.abort, said.In(language) + "\n");
      EXPECT_EQ(o.jobs, 0);
      // One second of patience for the whole call, however many requests.
      EXPECT_LT(seconds, 5.0);
    }
  }
  EXPECT_EQ(OutFiles(), std::vector<std::string>{});
  // The default patience: PDF_NOPRINT never waits on the server.
  fs::remove(moduleDir_ + "Corvanta.ini");
  Language(enGerman);
  double seconds = 0;
  const Outcome pdf = onSilent("patSummary(PDF_NOPRINT=" + out_ + "only.pdf)", seconds);
  EXPECT_EQ(pdf.status, VARIANT_TRUE) << pdf.abort;
  EXPECT_LT(seconds, 8.0);
  EXPECT_EQ(OutFiles(), std::vector<std::string>{"only.pdf"});
  ::close(listener);
  // The server back: the next call prints.
  const Outcome back = Print("patSummary");
  EXPECT_EQ(back.status, VARIANT_TRUE) << back.abort;
  EXPECT_EQ(back.jobs, 1);
  // A person's time in the preview is not the print server's: Print after
  // longer than the patience still prints.
  std::ofstream(moduleDir_ + "Corvanta.ini") << "[PRINT]\r\nSERVER_TIMEOUT=1\r\n";
  const AnsweredWindows answered;
  WhenModal([&](QWidget* dialog) {
    QTest::qWait(1500);
    QTest::mouseClick(dialog->findChild<QPushButton*>("ctl210"), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
  });
  manager_->put_PrintPreview(enYes);
  const Outcome looked = Print("patSummary");
  manager_->put_PrintPreview(enNo);
  EXPECT_EQ(looked.status, VARIANT_TRUE) << looked.abort;
  EXPECT_EQ(looked.jobs, 1);
}

// A form printed on its own into page files alone (what the dispatch does
// for PDF_NOPRINT, without the dispatch around it) asks the print server
// nothing: a server that would take the connection and never answer is
// never connected to, and the pages are written.
TEST_F(PrintRoad, AFormIntoPageFilesAloneNeverConnectsToThePrintServer) {
  const std::string silent = dir_ + "/silent.sock";
  const int listener = SilentListener(silent);
  ASSERT_GE(listener, 0);
  cupsSetServer(silent.c_str());
  size_t pages = 0;
  {
    ManagerPrinting printing(ManagerTestAccess::Context(manager_));
    LLInvoice form(0, &printing, 0, 0);
    const std::string layout = moduleDir_ + "MDInvoiceRequest400_TG_Detail_dt.mvs";
    const std::string settings = moduleDir_ + "mdinvoicerequest400_tg_detail_dt.mvd";
    EXPECT_EQ(form.Open(layout.c_str(), settings.c_str(), 0), 0);
    form.SetEmfOutput(1, comrt::from_utf8(dir_ + "/alone_"));
    EXPECT_EQ(form.doPrint(0, 0, 1), 0);
    pages = DocFields(form).m_emfFiles.size();
  }
  cupsSetServer(Socket().c_str());
  EXPECT_GT(pages, 0u);
  pollfd waiting{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "the print server was asked";
  ::close(listener);
}

}  // namespace
