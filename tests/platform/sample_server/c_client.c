/* A plain C client of the sample server: creation by ProgID, calls through
 * the vtable and through IDispatch::Invoke, error info and release. The
 * server is registered into this test's store before it runs. Exits
 * non-zero on any failure. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/typeinfo.h"
#define COMRT_INIT_GUIDS
#include "sample_server/sample.h"

/* Drives the sample calculator from plain C and turns the number of failed checks into the exit
   status. Each of two rounds creates one object, calls it through its table, calls it again by
   dispatch id, and releases it. Both call groups give back every reference they take, so the round
   can expect the last Release to return zero. The assertions here pin the table layout at compile
   time, before a call can land in a wrong slot. */
_Static_assert(offsetof(ISampleCalculatorVtbl, Invoke) == 6 * sizeof(void*), "IDispatch slots");
/* IUnknown fills slots 0 to 2 and IDispatch slots 3 to 6, so the calculator's own methods start at
   7. The counter derives from IUnknown alone, so its own start at 3. */
_Static_assert(offsetof(ISampleCalculatorVtbl, Add) == 7 * sizeof(void*), "first own slot");
_Static_assert(offsetof(ISampleCalculatorVtbl, get_ObjectCount) == 16 * sizeof(void*), "last slot");
_Static_assert(offsetof(ISampleCounterVtbl, Increment) == 3 * sizeof(void*), "IUnknown slots");

static int failures = 0;

/* Counts a failure and carries on, so the cleanup after a failed check still runs; a pointer that
   may be null therefore needs its own test before use. The condition is evaluated once, which lets
   calls with side effects stand inside it. */
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

/* The lengths are compared first, which keeps the loop inside b and rejects a longer string with
   the same start. Widening char by char holds for ASCII only. */
static int same_text(BSTR b, const char* ascii) {
  size_t n = strlen(ascii);
  if (SysStringLen(b) != n) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (b[i] != (OLECHAR)ascii[i]) return 0;
  }
  return 1;
}

static LONG object_count(ISampleCalculator* calc) {
  /* Starts at -1 so that a call that writes nothing cannot pass for a real count. */
  LONG n = -1;
  CHECK(calc->lpVtbl->get_ObjectCount(calc, &n) == S_OK);
  return n;
}

static void vtable_calls(ISampleCalculator* calc) {
  LONG sum = 0;
  CHECK(calc->lpVtbl->Add(calc, 2, 3, &sum) == S_OK && sum == 5);

  BSTR name = SysAllocString(u"Abacus");
  CHECK(calc->lpVtbl->put_Name(calc, name) == S_OK);
  SysFreeString(name);
  /* Cleared so that a get_Name that fails without writing does not lead to a second free of the
     old string. */
  name = NULL;
  CHECK(calc->lpVtbl->get_Name(calc, &name) == S_OK && same_text(name, "Abacus"));
  SysFreeString(name);

  /* Starts as the opposite of the expected answer, so the check below shows that Validate wrote
     it. The rule code 0x201 has the failure bit clear, so the out value counts although the result
     is not S_OK. */
  VARIANT_BOOL status = VARIANT_TRUE;
  CHECK(calc->lpVtbl->Validate(calc, -4, &status) == SAMPLE_RULE_NEGATIVE);
  CHECK(status == VARIANT_FALSE);

  BSTR reason = SysAllocString(u"out of paper");
  CHECK(calc->lpVtbl->Explode(calc, reason, &status) == E_FAIL);
  SysFreeString(reason);
  /* The error object belongs to the thread and is handed over by this call, so it is fetched
     straight after Explode, before another call can replace it. */
  IErrorInfo* info = NULL;
  CHECK(GetErrorInfo(0, &info) == S_OK && info != NULL);
  if (info) {
    BSTR description = NULL;
    CHECK(info->lpVtbl->GetDescription(info, &description) == S_OK);
    CHECK(same_text(description, "out of paper"));
    SysFreeString(description);
    info->lpVtbl->Release(info);
  }

  ISampleCounter* counter = NULL;
  CHECK(calc->lpVtbl->QueryInterface(calc, &IID_ISampleCounter, (void**)&counter) == S_OK);
  if (counter) {
    LONG value = 0;
    /* A new object counts from zero, so the second call gives 2. A count that outlived its object
       would give 4 in the second round. */
    counter->lpVtbl->Increment(counter, &value);
    CHECK(counter->lpVtbl->Increment(counter, &value) == S_OK && value == 2);
    counter->lpVtbl->Release(counter);
  }

  ISampleMemo* memo = NULL;
  BSTR text = SysAllocString(u"note");
  CHECK(calc->lpVtbl->CreateMemo(calc, text, &memo) == S_OK && memo != NULL);
  SysFreeString(text);
  /* The calculator and the memo make 2; the count falls back to 1 below only if the memo's last
     Release destroys it. */
  CHECK(object_count(calc) == 2);
  if (memo) {
    BSTR got = NULL;
    CHECK(memo->lpVtbl->get_Text(memo, &got) == S_OK && same_text(got, "note"));
    SysFreeString(got);
    memo->lpVtbl->Release(memo);
  }
  CHECK(object_count(calc) == 1);
}

/* One args array serves all the calls. A slot that holds a string is cleared before it is filled
   again, or the string would leak. */
static void dispatch_calls(ISampleCalculator* calc) {
  IDispatch* disp = NULL;
  CHECK(calc->lpVtbl->QueryInterface(calc, &IID_IDispatch, (void**)&disp) == S_OK);
  if (!disp) return;

  /* Upper case on purpose: the lookup has to find Add without regard to case. */
  OLECHAR* name = (OLECHAR*)u"ADD";
  DISPID id = 0;
  CHECK(disp->lpVtbl->GetIDsOfNames(disp, &IID_NULL, &name, 1, 0, &id) == S_OK && id == 1);

  /* Add(a = "40", b = 2): the arguments in reverse order. */
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I4;
  args[0].lVal = 2;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(u"40");
  DISPPARAMS dp = {args, NULL, 2, 0};
  VARIANT result;
  VariantInit(&result);
  UINT arg_err = 0;
  CHECK(disp->lpVtbl->Invoke(disp, id, &IID_NULL, 0, DISPATCH_METHOD, &dp, &result, NULL,
                             &arg_err) == S_OK);
  CHECK(result.vt == VT_I4 && result.lVal == 42);
  VariantClear(&args[1]);

  /* Check("123", [out] status) with the status by reference. */
  VARIANT_BOOL status = VARIANT_FALSE;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(u"123");
  /* A by-reference variant points at the local status and owns nothing, so only the string in
     args[1] is cleared afterwards. */
  args[0].vt = VT_BYREF | VT_BOOL;
  args[0].pboolVal = &status;
  CHECK(disp->lpVtbl->Invoke(disp, 3, &IID_NULL, 0, DISPATCH_METHOD, &dp, NULL, NULL, NULL) ==
        S_OK);
  CHECK(status == VARIANT_TRUE);
  VariantClear(&args[1]);

  /* Explode("jammed"): the error info comes back in EXCEPINFO. */
  VariantInit(&args[0]);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocString(u"jammed");
  /* Points at the same array with a count of 1, so CreateMemo below can reuse it once args[0]
     holds a new string. */
  DISPPARAMS one = {args, NULL, 1, 0};
  EXCEPINFO excep;
  /* Zeroed so that strings the call leaves unset are null and can still be passed to
     SysFreeString. */
  memset(&excep, 0, sizeof excep);
  VariantInit(&result);
  CHECK(disp->lpVtbl->Invoke(disp, 5, &IID_NULL, 0, DISPATCH_METHOD, &one, &result, &excep,
                             &arg_err) == DISP_E_EXCEPTION);
  CHECK(excep.scode == E_FAIL);
  CHECK(same_text(excep.bstrDescription, "jammed"));
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  VariantClear(&args[0]);

  /* CreateMemo("x") as [retval]: a dispatch pointer the caller owns. */
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocString(u"x");
  VariantInit(&result);
  CHECK(disp->lpVtbl->Invoke(disp, 7, &IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &one,
                             &result, NULL, NULL) == S_OK);
  CHECK(result.vt == VT_DISPATCH && result.pdispVal != NULL);
  CHECK(object_count(calc) == 2);
  /* Clearing the variant releases the memo's only reference, which takes the count from 2 to 1. */
  VariantClear(&result);
  CHECK(object_count(calc) == 1);
  VariantClear(&args[0]);

  /* A wrong argument type names the argument. */
  args[0].vt = VT_I4;
  args[0].lVal = 1;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(u"one");
  /* A mark no real index here can match; the expected 1 is the array position of "one", the first
     parameter in reversed order. */
  arg_err = 99;
  CHECK(disp->lpVtbl->Invoke(disp, 1, &IID_NULL, 0, DISPATCH_METHOD, &dp, &result, NULL,
                             &arg_err) == DISP_E_TYPEMISMATCH);
  CHECK(arg_err == 1);
  VariantClear(&args[1]);

  disp->lpVtbl->Release(disp);
}

int main(void) {
  CHECK(SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)));

  CLSID clsid;
  CHECK(CLSIDFromProgID(u"Sample.Calculator", &clsid) == S_OK);
  CHECK(IsEqualCLSID(&clsid, &CLSID_SampleCalculator));

  for (int round = 0; round < 2; ++round) {
    ISampleCalculator* calc = NULL;
    HRESULT hr =
        CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_ISampleCalculator, (void**)&calc);
    CHECK(hr == S_OK && calc != NULL);
    /* The calls below go through the pointer, so a failed creation ends the loop; CoUninitialize
       and the failure report still run. */
    if (!calc) break;
    CHECK(object_count(calc) == 1);
    vtable_calls(calc);
    dispatch_calls(calc);
    CHECK(calc->lpVtbl->Release(calc) == 0);
    /* The server has nothing alive now: it may be unloaded, and the second
     * round loads it again. */
    CoFreeUnusedLibraries();
  }

  CoUninitialize();
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
