/* An integrator's plain C program that prints, in the ways a practice
 * program does, and must then end normally:
 *   c_print_client setup STORED.xml INIDIR    PrintSetup of the summary form
 *   c_print_client print STORED.xml TEMPLATE  Print with the setup flag
 *   c_print_client plain STORED.xml TEMPLATE  Print without it
 *   c_print_client preview STORED.xml TEMPLATE Print with the PrintPreview property
 *   c_print_client thread STORED.xml TEMPLATE Print on a worker thread, then end
 *   c_print_client two A.xml TA B.xml TB       first prints in two apartments at once
 *   c_print_client after A.xml TA B.xml TB     a print in a second apartment after the first ended
 * Each apartment loads its own stored document into its own manager. A
 * print that the component refuses (status false) is told on standard error
 * with its abort info; the exit status is 0 when every call returned. */
#include <pthread.h>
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

struct Call {
  const char* mode;
  const char* stored;
  const char* printTemplate;
  int returned;
};

static void TellAbort(ICorvanta* manager, const char* what) {
  TellAbortOf("c_print_client", manager, what);
}

static void* RunCall(void* argument) {
  struct Call* call = (struct Call*)argument;
  ICorvanta* manager = NULL;
  IMDInvoiceRequest* request = NULL;
  VARIANT_BOOL status = VARIANT_FALSE;
  BSTR stored;
  HRESULT hr;
  CoInitialize(NULL);
  hr = CoCreateInstance(&CLSID_Corvanta, NULL, CLSCTX_INPROC_SERVER, &IID_ICorvanta,
                        (void**)&manager);
  if (FAILED(hr)) {
    fprintf(stderr, "c_print_client: no manager (0x%08x)\n", (unsigned)hr);
    CoUninitialize();
    return NULL;
  }
  stored = Bstr(call->stored);
  hr = manager->lpVtbl->get_CreateMDInvoiceRequest(manager, enGerman, stored, 0, 0, &request);
  SysFreeString(stored);
  if (hr != S_OK || request == NULL) {
    fprintf(stderr, "c_print_client: the document was not loaded (0x%08x)\n", (unsigned)hr);
  } else if (strcmp(call->mode, "setup") == 0) {
    BSTR folder = Bstr(call->printTemplate);
    hr = manager->lpVtbl->PrintSetup(manager, enRequestSummary, enGerman, folder, &status);
    SysFreeString(folder);
    if (hr != S_OK || status != VARIANT_TRUE) TellAbort(manager, "PrintSetup");
    call->returned = 1;
  } else {
    BSTR printTemplate = Bstr(call->printTemplate);
    BSTR sender = Bstr("");
    LONG timestamp = 0;
    IMDInvoiceResult* result = NULL;
    const YesNoType setup = strcmp(call->mode, "print") == 0 ? enYes : enNo;
    if (strcmp(call->mode, "preview") == 0) manager->lpVtbl->put_PrintPreview(manager, enYes);
    hr = manager->lpVtbl->Print(manager, printTemplate, setup, enNo, sender, NULL, 0, &timestamp,
                                &result, &status);
    SysFreeString(printTemplate);
    SysFreeString(sender);
    if (hr != S_OK || status != VARIANT_TRUE) TellAbort(manager, "Print");
    if (result) result->lpVtbl->Release(result);
    call->returned = 1;
  }
  if (request) request->lpVtbl->Release(request);
  manager->lpVtbl->Release(manager);
  CoUninitialize();
  return NULL;
}

int main(int argc, char** argv) {
  struct Call calls[2];
  pthread_t threads[2];
  int count = 1, i;
  if (argc < 3) return 2;
  memset(calls, 0, sizeof calls);
  calls[0].mode = argv[1];
  calls[0].stored = argv[2];
  calls[0].printTemplate = argc > 3 ? argv[3] : "";
  if (strcmp(argv[1], "setup") == 0 || strcmp(argv[1], "print") == 0 ||
      strcmp(argv[1], "plain") == 0 || strcmp(argv[1], "preview") == 0) {
    RunCall(&calls[0]);
    return calls[0].returned ? 0 : 1;
  }
  if (strcmp(argv[1], "two") == 0 || strcmp(argv[1], "after") == 0) {
    if (argc != 6) return 2;
    calls[1].mode = argv[1];
    calls[1].stored = argv[4];
    calls[1].printTemplate = argv[5];
    count = 2;
  } else if (strcmp(argv[1], "thread") != 0 || argc != 4) {
    return 2;
  }
  if (strcmp(argv[1], "after") == 0) {
    for (i = 0; i < count; ++i) {
      pthread_create(&threads[i], NULL, RunCall, &calls[i]);
      pthread_join(threads[i], NULL);
    }
  } else {
    for (i = 0; i < count; ++i) pthread_create(&threads[i], NULL, RunCall, &calls[i]);
    for (i = 0; i < count; ++i) pthread_join(threads[i], NULL);
  }
  for (i = 0; i < count; ++i)
    if (!calls[i].returned) return 1;
  return 0;
}
