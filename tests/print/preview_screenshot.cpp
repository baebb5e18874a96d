// Makes a picture of the preview dialog offscreen, for people who have not
// seen it: the layout engine registered into a store of the program's own,
// a layout script previewed on the pinned screen, the dialog grabbed into
// a PNG file once it is shown, and the preview closed.
//
//   print_preview_screenshot SCRIPT OUT.png [LANGUAGE [BUTTONS]]
#include <dlfcn.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <cstdio>
#include <filesystem>
#include <string>

#include "FakePrinterSystem.h"
#include "FormTestAccess.h"
#include "ModalDriver.h"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/registry.h"
#include "print/mirvale/MirvaleBase.h"

namespace {

// Lays out the first pass of the script on one page.
class Form : public MirvaleBase {
 public:
  BOOL OnPrepareDocument(CMirvale* engine, LONG) override {
    engine->SetObjectEditMode(1);
    engine->BeginOutput();
    engine->OutputObjects();
    engine->EndOutput();
    return 1;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SCRIPT OUT.png [LANGUAGE [BUTTONS]]\n", argv[0]);
    return 2;
  }
  const std::string platform = std::string("offscreen:configfile=") + MIRVALE_SCREEN_CONFIG;
  setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  // The program's own application object ends before the exit handlers run.
  QApplication app(argc, argv);
  std::string dir = std::filesystem::temp_directory_path().string() + "/preview-shot-XXXXXX";
  if (!mkdtemp(dir.data())) return 1;
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  if (comrt_RegistrySetStore((dir + "/reg.db").c_str()) != ERROR_SUCCESS) return 1;
  CoInitialize(nullptr);
  void* engine = dlopen(LAYOUT_ENGINE_LIBRARY, RTLD_NOW);
  auto reg = engine ? reinterpret_cast<HRESULT (*)()>(dlsym(engine, "DllRegisterServer")) : nullptr;
  if (!reg || reg() != S_OK) {
    std::fprintf(stderr, "the layout engine does not register\n");
    return 1;
  }
  int status = 1;
  {
    // The preview takes its printer from the fixture's printers.
    FakePrinters printers(PRINTERS_FIXTURE);
    Form form;
    DocFields(form).m_eLanguage = argc > 3 ? std::atoi(argv[3]) : 1;
    DocFields(form).m_nPreviewButtons = argc > 4 ? std::atoi(argv[4]) : 0;
    if (!form.DefineDocument(argv[1], 0, 0, "mvs", "mvd", nullptr, 1, 0)) return 1;
    const QString out = QString::fromLocal8Bit(argv[2]);
    WhenModal([&](QWidget* dialog) {
      QTest::qWait(50);
      if (dialog->grab().toImage().save(out, "PNG")) status = 0;
      dialog->close();
    });
    if (!form.PreviewDocument(-1, -1)) status = 1;
    if (DocFields(form).m_nPageCount < 1) status = 1;
  }
  CoFreeUnusedLibraries();
  CoUninitialize();
  comrt_RegistrySetStore(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (status != 0) std::fprintf(stderr, "no picture made\n");
  return status;
}
