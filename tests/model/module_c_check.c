/* The type library's C form: it must stay valid C, and its function tables
 * must put every member in the slot the C++ form and the published tables
 * give it. */
#include <stddef.h>

#include "Corvanta400.h"

#define SLOT(vtbl, member, n) \
  _Static_assert(offsetof(vtbl, member) == (n) * sizeof(void*), #vtbl "." #member)

SLOT(ICorvantaVtbl, Invoke, 6);
SLOT(ICorvantaVtbl, Print, 7);
SLOT(ICorvantaVtbl, get_CreateMDInvoiceRequest, 16);
SLOT(ICorvantaVtbl, put_ForceOutput, 30);
SLOT(IAddressVtbl, Initialize, 7);
SLOT(IAddressVtbl, get_Type, 22);
SLOT(IMDInvoiceResultVtbl, GetBalance, 7);
SLOT(IMDInvoiceResultVtbl, GetAbortInfo, 31);
SLOT(IMDInvoiceRequestVtbl, GetAbortInfo, 7);
SLOT(IMDInvoiceRequestVtbl, AddUnclassifiedService, 38);
SLOT(ITarmedInputVtbl, Initialize, 7);
SLOT(ITarmedInputVtbl, put_ExternalFactor_TT, 26);
_Static_assert(sizeof(ModusType) == 4 && enDebug == 2, "ModusType");
_Static_assert(enDistributionUndefined == -1, "DistributionType");
