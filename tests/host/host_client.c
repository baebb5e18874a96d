/* A practice program's plain C client as a host sets itself up: its own
 * locale, its own registry store.
 *   host_client documents LOCALE OUTDIR TEMPLATE STORED.xml...
 *     sets LOCALE for the whole process (setlocale(LC_ALL, LOCALE)), loads
 *     each stored document and writes it again (OUTDIR/before-N.xml), prints
 *     the first with TEMPLATE, writes each again (OUTDIR/after-N.xml), and
 *     checks that the locale and the host's own number formatting are the
 *     same after the print as before. Exit 77 when LOCALE is not installed.
 *   host_client create
 *     creates the manager; when it cannot, tells why on standard error as
 *     the runtime words it for a person.
 *   host_client print STORED.xml TEMPLATE
 *     prints the stored document; a refusal is told with its abort info.
 * Exit status 0 when everything asked for was done. */
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* This file of the program defines the identifiers. */
#define COMRT_INIT_GUIDS
#include "Corvanta400.h"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "tests/ClientText.h"

static void TellAbort(ICorvanta* manager, const char* what) {
  TellAbortOf("host_client", manager, what);
}

static ICorvanta* CreateManager(void) {
  ICorvanta* manager = NULL;
  HRESULT hr = CoCreateInstance(&CLSID_Corvanta, NULL, CLSCTX_INPROC_SERVER, &IID_ICorvanta,
                                (void**)&manager);
  if (FAILED(hr) || !manager) {
    const char* why = comrt_ServerNotRegisteredText(0x0409, "libCorvanta400.so", hr);
    fprintf(stderr, "host_client: no manager (0x%08x)%s%s\n", (unsigned)hr, *why ? ": " : "", why);
    return NULL;
  }
  return manager;
}

static int Load(ICorvanta* manager, const char* stored) {
  IMDInvoiceRequest* request = NULL;
  BSTR path = Bstr(stored);
  HRESULT hr = manager->lpVtbl->get_CreateMDInvoiceRequest(manager, enGerman, path, 0, 0, &request);
  SysFreeString(path);
  if (hr != S_OK || request == NULL) {
    fprintf(stderr, "host_client: %s was not loaded (0x%08x)\n", stored, (unsigned)hr);
    TellAbort(manager, "the load");
    return 0;
  }
  request->lpVtbl->Release(request);
  return 1;
}

/* The document of the loaded request, validated by the component, as UTF-8
 * into path. */
static int Write(ICorvanta* manager, const char* path) {
  IMDInvoiceResult* result = NULL;
  BSTR xml = NULL;
  LONG validation = 0, timestamp = 0;
  VARIANT_BOOL status = VARIANT_FALSE;
  FILE* out;
  char* bytes;
  int n, written;
  HRESULT hr =
      manager->lpVtbl->GetXmlContent(manager, &xml, &validation, &timestamp, &result, &status);
  if (result) result->lpVtbl->Release(result);
  if (hr != S_OK || status != VARIANT_TRUE || validation != 0 || xml == NULL) {
    fprintf(stderr, "host_client: no document for %s (0x%08x, %ld)\n", path, (unsigned)hr,
            (long)validation);
    TellAbort(manager, "GetXmlContent");
    SysFreeString(xml);
    return 0;
  }
  /* The text is the document's bytes, one character of the ANSI code page
   * each: back in that code page, they are the document. */
  n = WideCharToMultiByte(CP_ACP, 0, xml, (int)SysStringLen(xml), NULL, 0, NULL, NULL);
  bytes = (char*)malloc((size_t)n + 1);
  WideCharToMultiByte(CP_ACP, 0, xml, (int)SysStringLen(xml), bytes, n, NULL, NULL);
  SysFreeString(xml);
  out = fopen(path, "wb");
  written = out != NULL && fwrite(bytes, 1, (size_t)n, out) == (size_t)n;
  if (out != NULL && fclose(out) != 0) written = 0;
  free(bytes);
  return written;
}

static int Print(ICorvanta* manager, const char* printTemplate) {
  BSTR text = Bstr(printTemplate);
  BSTR sender = Bstr("");
  LONG timestamp = 0;
  IMDInvoiceResult* result = NULL;
  VARIANT_BOOL status = VARIANT_FALSE;
  HRESULT hr = manager->lpVtbl->Print(manager, text, enNo, enNo, sender, NULL, 0, &timestamp,
                                      &result, &status);
  SysFreeString(text);
  SysFreeString(sender);
  if (result) result->lpVtbl->Release(result);
  if (hr != S_OK || status != VARIANT_TRUE) {
    TellAbort(manager, "Print");
    return 0;
  }
  return 1;
}

/* Loads and writes every stored document into dir/<pass>-N.xml. */
static int WriteAll(ICorvanta* manager, const char* dir, const char* pass, char** stored,
                    int count) {
  char path[4096];
  int i;
  for (i = 0; i < count; ++i) {
    snprintf(path, sizeof path, "%s/%s-%d.xml", dir, pass, i + 1);
    if (!Load(manager, stored[i]) || !Write(manager, path)) return 0;
  }
  return 1;
}

static int Documents(int argc, char** argv) {
  char locale[1024], number[64], again[64];
  const char* now;
  ICorvanta* manager;
  int ok;
  if (argc < 6) return 2;
  if (!setlocale(LC_ALL, argv[2])) {
    fprintf(stderr, "host_client: the locale %s is not installed\n", argv[2]);
    return 77;
  }
  snprintf(locale, sizeof locale, "%s", setlocale(LC_ALL, NULL));
  snprintf(number, sizeof number, "%.2f", 1234.5);
  manager = CreateManager();
  if (!manager) return 1;
  ok = WriteAll(manager, argv[3], "before", argv + 5, argc - 5);
  ok = ok && Load(manager, argv[5]) && Print(manager, argv[4]);
  now = setlocale(LC_ALL, NULL);
  snprintf(again, sizeof again, "%.2f", 1234.5);
  if (ok && (!now || strcmp(now, locale) != 0)) {
    fprintf(stderr, "host_client: the print changed the locale from %s to %s\n", locale,
            now ? now : "(none)");
    ok = 0;
  }
  if (ok && strcmp(number, again) != 0) {
    fprintf(stderr, "host_client: the print changed the host's numbers from %s to %s\n", number,
            again);
    ok = 0;
  }
  ok = ok && WriteAll(manager, argv[3], "after", argv + 5, argc - 5);
  manager->lpVtbl->Release(manager);
  if (ok) printf("host_client: locale %s, numbers %s\n", locale, again);
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  ICorvanta* manager;
  int status;
  if (argc < 2) return 2;
  CoInitialize(NULL);
  if (strcmp(argv[1], "documents") == 0) {
    status = Documents(argc, argv);
  } else if (strcmp(argv[1], "create") == 0 && argc == 2) {
    manager = CreateManager();
    status = manager ? 0 : 1;
    if (manager) manager->lpVtbl->Release(manager);
  } else if (strcmp(argv[1], "print") == 0 && argc == 4) {
    manager = CreateManager();
    status = manager && Load(manager, argv[2]) && Print(manager, argv[3]) ? 0 : 1;
    if (manager) manager->lpVtbl->Release(manager);
  } else {
    status = 2;
  }
  CoUninitialize();
  return status;
}
