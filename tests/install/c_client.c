/* An integrator's plain C program, compiled against the installed headers
 * and linked against the installed runtime only: it creates the manager,
 * loads a stored request document into its request, has the component
 * write the document again and stores the document's bytes.
 * Usage: c_client STORED.xml OUT.xml; exit status 0 when written. */
#include <stdio.h>
#include <stdlib.h>

/* This file of the program defines the identifiers. */
#define COMRT_INIT_GUIDS
#include "Corvanta400.h"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/oleauto.h"

static BSTR Bstr(const char* utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, NULL, 0);
  OLECHAR* wide = (OLECHAR*)calloc((size_t)n + 1, sizeof(OLECHAR));
  BSTR text;
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, n);
  text = SysAllocString(wide);
  free(wide);
  return text;
}

int main(int argc, char** argv) {
  ICorvanta* manager = NULL;
  IMDInvoiceRequest* request = NULL;
  IMDInvoiceResult* result = NULL;
  BSTR stored;
  BSTR xml = NULL;
  LONG validation = 0, timestamp = 0;
  VARIANT_BOOL status = VARIANT_FALSE;
  HRESULT hr;
  FILE* out;
  char* bytes;
  int n;
  if (argc != 3) return 2;
  CoInitialize(NULL);
  hr = CoCreateInstance(&CLSID_Corvanta, NULL, CLSCTX_INPROC_SERVER, &IID_ICorvanta,
                        (void**)&manager);
  if (FAILED(hr)) {
    fprintf(stderr, "c_client: no manager (0x%08x)\n", (unsigned)hr);
    return 1;
  }
  stored = Bstr(argv[1]);
  hr = manager->lpVtbl->get_CreateMDInvoiceRequest(manager, enGerman, stored, 0, 0, &request);
  SysFreeString(stored);
  if (hr != S_OK || request == NULL) {
    fprintf(stderr, "c_client: the document was not loaded (0x%08x)\n", (unsigned)hr);
    return 1;
  }
  hr = manager->lpVtbl->GetXmlContent(manager, &xml, &validation, &timestamp, &result, &status);
  if (hr != S_OK || status != VARIANT_TRUE || xml == NULL) {
    fprintf(stderr, "c_client: no document (0x%08x, %ld)\n", (unsigned)hr, (long)validation);
    return 1;
  }
  /* The text holds the document's UTF-8 bytes, each byte as one character
   * of the ANSI code page (Windows-1252, one to one for all 256 bytes):
   * converting it back to that code page gives the bytes themselves. Its
   * conversion to UTF-8 would encode every byte of a letter outside ASCII
   * a second time ("M\xC3\x83\xC2\xBCller" for "M\xC3\xBCller"). */
  n = WideCharToMultiByte(CP_ACP, 0, xml, (int)SysStringLen(xml), NULL, 0, NULL, NULL);
  bytes = (char*)malloc((size_t)n + 1);
  WideCharToMultiByte(CP_ACP, 0, xml, (int)SysStringLen(xml), bytes, n, NULL, NULL);
  out = fopen(argv[2], "wb");
  if (out == NULL || fwrite(bytes, 1, (size_t)n, out) != (size_t)n || fclose(out) != 0) return 1;
  free(bytes);
  SysFreeString(xml);
  if (result) result->lpVtbl->Release(result);
  request->lpVtbl->Release(request);
  manager->lpVtbl->Release(manager);
  CoUninitialize();
  return 0;
}
