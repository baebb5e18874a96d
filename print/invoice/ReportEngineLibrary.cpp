/*
 * Finds the configured report engine library, loads it and offers its C functions through the
 * ReportEngine interface. ConfiguredPath reads the path from the ini file, and Bind turns a path
 * into an engine or fills in a BindFailure. Bind resolves every listed function into a table of
 * pointers before it creates a BoundEngine, whose methods then just forward to that table. Bound
 * engines are kept in a map shared by the whole process and guarded by one lock, so a path is
 * loaded once and later calls get the same object.
 */
#include "print/invoice/ReportEngineLibrary.h"

#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/CBstrEx.h"
#include "common/ModuleFolder.h"
#include "comrt/dynamic_library.hpp"
#include "comrt/profile.h"
#include "print/invoice/ReportEngine.h"
#include "print/invoice/ReportEngineAbi.h"

namespace {

// The engine's functions as the library holds them.
struct Functions {
// The leading :: is needed: inside the struct the plain name would mean the member being declared,
// not the global function whose type is wanted. The pointers are null until Bind resolves them.
#define CORVANTA_REPORT_ENGINE_POINTER(name, result, parameters) decltype(&::name) name = nullptr;
  CORVANTA_REPORT_ENGINE_FUNCTIONS(CORVANTA_REPORT_ENGINE_POINTER)
#undef CORVANTA_REPORT_ENGINE_POINTER
};

std::string Utf8(std::u16string_view text) { return CBstrEx(text).ToUtf8(); }

// Forwards each call without checking its pointer, so it may only be built from a completely
// resolved table.
class BoundEngine final : public ReportEngine {
 public:
  // Bound for the process: the library is never unloaded under a job.
  explicit BoundEngine(const Functions& f) : m_functions(f) {}
  // The base class has a protected, non-virtual destructor, so an engine can only be destroyed as
  // a BoundEngine. That is why the map below owns this type and callers get a plain base pointer.
  ~BoundEngine() = default;
  BoundEngine(const BoundEngine&) = delete;
  BoundEngine& operator=(const BoundEngine&) = delete;

  LONG GetVersion(LONG item) override { return m_functions.LlGetVersion(item); }
  LONG JobOpen(LONG language) override { return m_functions.LlJobOpen(language); }
  void JobClose(LONG job) override { m_functions.LlJobClose(job); }
  LONG SetOption(LONG job, LONG option, LONG value) override {
    return m_functions.LlSetOption(job, option, value);
  }
  LONG SetOptionString(LONG job, LONG option, const char* value) override {
    return m_functions.LlSetOptionStringA(job, option, value);
  }
  LONG SelectFileDlgTitleEx(LONG job, HWND parent, const char* title, LONG type, char* buffer,
                            LONG bufferSize) override {
    // The library's function has one parameter more than the interface, marked reserved in the
    // list; it is passed as null.
    return m_functions.LlSelectFileDlgTitleExA(job, parent, title, type, buffer, bufferSize,
                                               nullptr);
  }
  LONG DefineVariableStart(LONG job) override { return m_functions.LlDefineVariableStart(job); }
  LONG DefineFieldStart(LONG job) override { return m_functions.LlDefineFieldStart(job); }
  int DefineVariable(LONG job, std::u16string_view name, std::u16string_view value) override {
    // The temporary UTF-8 strings live until the end of the full expression, that is until the
    // library's call has returned. The library must not rely on these pointers afterwards.
    return m_functions.LlDefineVariableA(job, Utf8(name).c_str(), Utf8(value).c_str());
  }
  int DefineField(LONG job, std::u16string_view name, std::u16string_view value) override {
    return m_functions.LlDefineFieldA(job, Utf8(name).c_str(), Utf8(value).c_str());
  }
  int DefineFieldExt(LONG job, std::u16string_view name, std::u16string_view value,
                     LONG fieldType) override {
    // The trailing null is the handler parameter, which the interface does not offer.
    return m_functions.LlDefineFieldExtA(job, Utf8(name).c_str(), Utf8(value).c_str(), fieldType,
                                         nullptr);
  }
  LONG DefineLayout(LONG job, HWND parent, const char* title, LONG type,
                    const char* project) override {
    return m_functions.LlDefineLayoutA(job, parent, title, type, project);
  }
  LONG PrintGetOptionString(LONG job, LONG option, char* buffer, LONG bufferSize) override {
    return m_functions.LlPrintGetOptionStringA(job, option, buffer, bufferSize);
  }
  LONG PrintSetOptionString(LONG job, LONG option, const char* value) override {
    return m_functions.LlPrintSetOptionStringA(job, option, value);
  }
  LONG PrintWithBoxStart(LONG job, LONG type, const char* project, LONG destination, LONG boxType,
                         HWND parent, const char* title) override {
    return m_functions.LlPrintWithBoxStartA(job, type, project, destination, boxType, parent,
                                            title);
  }
  LONG PrintSetOption(LONG job, LONG option, LONG value) override {
    return m_functions.LlPrintSetOption(job, option, value);
  }
  LONG PrintGetOption(LONG job, LONG option) override {
    return m_functions.LlPrintGetOption(job, option);
  }
  LONG PrintOptionsDialog(LONG job, HWND parent, const char* title) override {
    return m_functions.LlPrintOptionsDialogA(job, parent, title);
  }
  LONG PrintGetPrinterInfo(LONG job, char* printer, LONG printerSize, char* port,
                           LONG portSize) override {
    return m_functions.LlPrintGetPrinterInfoA(job, printer, printerSize, port, portSize);
  }
  LONG PrintSetBoxText(LONG job, const char* text, LONG percent) override {
    return m_functions.LlPrintSetBoxTextA(job, text, percent);
  }
  LONG Print(LONG job) override { return m_functions.LlPrint(job); }
  LONG PrintFields(LONG job) override { return m_functions.LlPrintFields(job); }
  LONG PrintEnableObject(LONG job, const char* object, LONG enable) override {
    return m_functions.LlPrintEnableObjectA(job, object, enable);
  }
  LONG PrintGetRemainingItemsPerTable(LONG job, const char* table) override {
    return m_functions.LlPrintGetRemainingItemsPerTableA(job, table);
  }
  LONG PrintGetCurrentPage(LONG job) override { return m_functions.LlPrintGetCurrentPage(job); }
  LONG PrintFieldsEnd(LONG job) override { return m_functions.LlPrintFieldsEnd(job); }
  LONG PrintEnd(LONG job, LONG flag) override { return m_functions.LlPrintEnd(job, flag); }
  LONG PreviewDisplay(LONG job, const char* project, const char* folder, HWND parent) override {
    return m_functions.LlPreviewDisplayA(job, project, folder, parent);
  }
  LONG PreviewDeleteFiles(LONG job, const char* project, const char* folder) override {
    return m_functions.LlPreviewDeleteFilesA(job, project, folder);
  }

 private:
  // A copy of the table, so the engine does not depend on Bind's local variable. The pointers are
  // valid only while the library stays loaded.
  Functions m_functions;
};

std::mutex& BindingLock() {
  // A local static is initialised on first use, and the language makes that initialisation
  // thread-safe.
  static std::mutex lock;
  return lock;
}

// Bound engines by library path, for the process.
std::map<std::string, std::unique_ptr<BoundEngine>>& Bound() {
  // Entries are not removed, so the raw pointers handed out by Bind stay usable while the process
  // runs. The key is the path as written: two spellings of one file make two entries.
  static std::map<std::string, std::unique_ptr<BoundEngine>> bound;
  return bound;
}

}  // namespace

namespace report_engine {

std::string ConfiguredPath() {
  const std::string folder = GetModuleFolder().ToUtf8();
  // The file name is appended without a separator, so the module folder has to end with one; the
  // relative path below relies on the same.
  const std::string ini = folder + "Corvanta.ini";
  char value[1024] = {};
  // A missing entry gives the empty default. The buffer holds at most 1023 characters and the
  // terminator.
  GetPrivateProfileStringA("PRINT", "REPORT_ENGINE", "", value, sizeof(value), ini.c_str());
  std::string_view path(value);
  while (!path.empty() && (path.front() == ' ' || path.front() == '\t')) path.remove_prefix(1);
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.remove_suffix(1);
  // Must come before the look at the first character, which an empty view does not have. An entry
  // of blanks only also ends here, and Bind reports the empty path as a module not found.
  if (path.empty()) return {};
  // Never a bare name: dlopen would search the loader's path for it.
  return path.front() == '/' ? std::string(path) : folder + std::string(path);
}

// Returns an engine owned by the map, which the caller must not delete, or null with the reason in
// failure. The failure is reset on entry, so nothing from an earlier attempt remains in it.
ReportEngine* Bind(const std::string& path, BindFailure& failure) {
  failure = BindFailure{};
  failure.library = path;
  if (path.empty()) {
    failure.code = kErrorModuleNotFound;
    return nullptr;
  }
  // Held until the return, including the loading, so two threads asking for the same path cannot
  // both load and register it.
  std::lock_guard<std::mutex> hold(BindingLock());
  auto& bound = Bound();
  // Only successes are stored; a path that failed is tried afresh on the next call.
  if (auto found = bound.find(path); found != bound.end()) return found->second.get();
  // A library another user may have put there or changed is not run.
  comrt::DynamicLibrary library(path, comrt::DynamicLibrary::Trusted{});
  if (!library.Loaded()) {
    failure.code = kErrorModuleNotFound;
    failure.detail = library.Error();
    return nullptr;
  }
  Functions f;
  bool complete = true;
// Once one lookup fails, the short-circuit skips the remaining ones, so Missing() still refers to
// the function that failed first.
#define CORVANTA_REPORT_ENGINE_RESOLVE(name, result, parameters) \
  complete = complete && library.Resolve(f.name, #name);
  CORVANTA_REPORT_ENGINE_FUNCTIONS(CORVANTA_REPORT_ENGINE_RESOLVE)
#undef CORVANTA_REPORT_ENGINE_RESOLVE
  if (!complete) {
    failure.code = kErrorProcNotFound;
    failure.detail = library.Missing();
    return nullptr;
  }
  // Bound for the process: the library stays loaded.
  library.Keep();
  // Reached only with a full table and after Keep, so the map does not receive an engine whose
  // library could go away with the local loader object.
  auto& engine = bound[path];
  engine = std::make_unique<BoundEngine>(f);
  return engine.get();
}

}  // namespace report_engine
