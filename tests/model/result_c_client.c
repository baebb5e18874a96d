/* A plain C client of the result object: it reads the figures through
 * IDispatch only, by name, as a script host does. */
#include "comrt/com.h"
#include "comrt/oleauto.h"

/* Calls the named method with n [out] doubles (in argument order); 0 when
 * the call succeeded with status true, else a non-zero step number. */
static int CallDoubles(IDispatch* d, const OLECHAR* name, double* outs, int n) {
  OLECHAR* names[1];
  DISPID id = 0;
  VARIANT args[8];
  VARIANT status;
  DISPPARAMS params;
  HRESULT hr;
  int i;
  names[0] = (OLECHAR*)name;
  if (n > 8) return 1;
  if (d->lpVtbl->GetIDsOfNames(d, &IID_NULL, names, 1, 0, &id) != S_OK) return 2;
  for (i = 0; i < n; ++i) {
    VariantInit(&args[i]);
    args[i].vt = VT_BYREF | VT_R8;
    args[i].pdblVal = &outs[n - 1 - i]; /* arguments travel last first */
  }
  params.rgvarg = args;
  params.rgdispidNamedArgs = NULL;
  params.cArgs = (UINT)n;
  params.cNamedArgs = 0;
  VariantInit(&status);
  hr = d->lpVtbl->Invoke(d, id, &IID_NULL, 0, DISPATCH_METHOD, &params, &status, NULL, NULL);
  if (FAILED(hr)) return 3;
  if (status.vt != VT_BOOL) return 4;
  /* A false status past the end of a list. */
  return hr == S_OK && status.boolVal == VARIANT_TRUE ? 0 : -1;
}

int result_c_balance(IDispatch* d, double balance[4]) {
  static const OLECHAR kName[] = {'G', 'e', 't', 'B', 'a', 'l', 'a', 'n', 'c', 'e', 0};
  return CallDoubles(d, kName, balance, 4);
}

int result_c_tarmed_amount(IDispatch* d, double amounts[6]) {
  static const OLECHAR kName[] = {'G', 'e', 't', 'T', 'a', 'r', 'm', 'e',
                                  'd', 'A', 'm', 'o', 'u', 'n', 't', 0};
  return CallDoubles(d, kName, amounts, 6);
}

/* The VAT lines as pairs (VAT, rate); the number of lines, or -step. */
int result_c_vat_lines(IDispatch* d, double* lines, int max) {
  static const OLECHAR kFirst[] = {'G', 'e', 't', 'F', 'i', 'r', 's', 't', 'V', 'a', 't', 0};
  static const OLECHAR kNext[] = {'G', 'e', 't', 'N', 'e', 'x', 't', 'V', 'a', 't', 0};
  int count = 0;
  int rc = CallDoubles(d, kFirst, lines, 2);
  while (rc == 0 && count < max) {
    ++count;
    if (count == max) break;
    rc = CallDoubles(d, kNext, lines + 2 * count, 2);
  }
  return rc > 0 ? -rc : count;
}
