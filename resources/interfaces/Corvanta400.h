/* The component's type library CORVANTA400Lib for C++ and C callers: the
 * interfaces ICorvanta, IAddress, IMDInvoiceResult, IMDInvoiceRequest and
 * ITarmedInput, the 24 enumerations, the identifiers IID_<I>, CLSID_<C> and
 * LIBID_CORVANTA400Lib. Needs on the include path the folder that holds
 * comrt/ and this header's own folder: -IPREFIX/include
 * -IPREFIX/include/corvanta when installed, platform/include and
 * resources/interfaces in the tree.
 *
 * In C the identifiers are declared extern: one C file of the program
 * defines COMRT_INIT_GUIDS before it includes this header. */
#ifndef CORVANTA400_H
#define CORVANTA400_H

#define COMRT_DESCRIPTION "Corvanta400.desc.inc"
#include "comrt/describe.h"

#endif
