/* A plain C client of the runtime: it shows a message box, registers
 * servers as the registration tool does, creates an object of each and then
 * looks through every library in the process for Qt. A client that shows no
 * widgets must not load Qt, so neither the runtime nor those servers may
 * bring it in. It also asks the loader which libraries the registration tool
 * starts with.
 * Usage: no_qt_client REGSVR (LIBRARY PROGID)...; exit status 0 when no Qt
 * was found. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/ui.h"

static int qt_library(const char* path) { return path && strstr(path, "libQt") != NULL; }

static int report_qt(struct dl_phdr_info* info, size_t size, void* found) {
  (void)size;
  if (qt_library(info->dlpi_name)) {
    fprintf(stderr, "no_qt_client: Qt is loaded: %s\n", info->dlpi_name);
    *(int*)found = 1;
  }
  return 0;
}

static int qt_in_process(void) {
  int found = 0;
  dl_iterate_phdr(report_qt, &found);
  return found;
}

/* Registers the server as the registration tool does and creates one
 * object of the ProgID's class; 0 on success. */
static int register_and_create(const char* library, const char* progid) {
  WCHAR name[128];
  CLSID clsid;
  IUnknown* object = NULL;
  HRESULT (*reg)(void);
  HRESULT hr;
  void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "no_qt_client: %s\n", dlerror());
    return 1;
  }
  *(void**)&reg = dlsym(module, "DllRegisterServer");
  if (!reg || reg() != S_OK) {
    fprintf(stderr, "no_qt_client: %s does not register\n", library);
    return 1;
  }
  MultiByteToWideChar(CP_UTF8, 0, progid, -1, name, 128);
  hr = CLSIDFromProgID(name, &clsid);
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IUnknown, (void**)&object);
  }
  if (FAILED(hr) || !object) {
    fprintf(stderr, "no_qt_client: no %s (0x%08x)\n", progid, (unsigned)hr);
    return 1;
  }
  object->lpVtbl->Release(object);
  return 0;
}

/* The libraries the loader gives the registration tool at its start. */
static int qt_in_regsvr(const char* regsvr) {
  char line[1024];
  int found = 0;
  FILE* list;
  setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
  list = popen(regsvr, "r");
  unsetenv("LD_TRACE_LOADED_OBJECTS");
  if (!list) return 1;
  while (fgets(line, sizeof line, list)) {
    if (qt_library(line)) {
      fprintf(stderr, "no_qt_client: regsvr loads %s", line);
      found = 1;
    }
  }
  return pclose(list) != 0 || found;
}

int main(int argc, char** argv) {
  int i;
  if (argc < 2 || argc % 2 != 0) return 2;
  /* Without the widget library there is no screen: the box goes to standard
   * error with its default button, and no handle is a window. */
  comrt_SetBatchMode(FALSE);
  if (MessageBoxW(0, u"Kein Bildschirm", u"Test", MB_YESNO | MB_DEFBUTTON2) != IDNO) return 1;
  if (IsWindow(0x1000)) return 1;
  CoInitialize(NULL);
  for (i = 2; i + 1 < argc; i += 2) {
    if (register_and_create(argv[i], argv[i + 1]) != 0) return 1;
  }
  if (qt_in_process()) return 1;
  CoUninitialize();
  return qt_in_regsvr(argv[1]);
}
