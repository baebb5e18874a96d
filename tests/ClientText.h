/* Texts of the tests' plain C clients: a BSTR of UTF-8, and the manager's
 * abort info told on standard error. Included after "Corvanta400.h" and the
 * runtime's "comrt/codepage.h", "comrt/oleauto.h". (tests/install/c_client.c
 * stays whole, as the example an integrator compiles.) */
#ifndef CORVANTA_TESTS_CLIENT_TEXT_H
#define CORVANTA_TESTS_CLIENT_TEXT_H

#include <stdio.h>
#include <stdlib.h>

static BSTR Bstr(const char* utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, NULL, 0);
  OLECHAR* wide = (OLECHAR*)calloc((size_t)n + 1, sizeof(OLECHAR));
  BSTR text;
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, n);
  text = SysAllocString(wide);
  free(wide);
  return text;
}

/* "<program>: <what> refused: <the manager's abort info>". */
static void TellAbortOf(const char* program, ICorvanta* manager, const char* what) {
  BSTR text = NULL;
  VARIANT_BOOL status = VARIANT_FALSE;
  char utf8[4096] = "";
  if (manager->lpVtbl->GetAbortInfo(manager, &text, &status) == S_OK && text) {
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8 - 1, NULL, NULL);
    SysFreeString(text);
  }
  fprintf(stderr, "%s: %s refused: %s\n", program, what, utf8);
}

#endif
