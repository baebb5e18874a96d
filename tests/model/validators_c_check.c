/* The validator interfaces' C form: it must stay valid C, and its function
 * tables must put the members in the slots the C++ form gives them. */
#include <stddef.h>

#include "Validators.h"

#define SLOT(vtbl, member, n) \
  _Static_assert(offsetof(vtbl, member) == (n) * sizeof(void*), #vtbl "." #member)

SLOT(IOlvaneVtbl, Open, 7);
SLOT(IOlvaneVtbl, CreateSession, 25);
SLOT(IOlvaneVtbl, SetTestMode, 30);
SLOT(IOlvaneSessionVtbl, GetAmountTT, 49);
SLOT(IQuimbelVtbl, SetTestMode, 37);
SLOT(IRostivaSessionVtbl, GetUnitFactor, 21);
SLOT(ISelvaneVtbl, SetTestMode, 39);
SLOT(ITivornSessionVtbl, Validate, 8);
SLOT(IUmbrinVtbl, SetTestMode, 32);
SLOT(IUmbrinSessionVtbl, GetUnitFactor, 25);
SLOT(IUmbrinLegacyVtbl, GetNextTariff, 13);
SLOT(IUmbrinLegacySessionVtbl, GetUnitFactor, 21);
