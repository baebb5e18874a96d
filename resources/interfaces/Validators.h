/* The interfaces of the seven outside tariff validators (components and
 * sessions) for C++ and C callers, and their identifiers IID_<I> and
 * CLSID_<C>. Needs on the include path the folder that holds comrt/ and this
 * header's own folder: -IPREFIX/include -IPREFIX/include/corvanta when
 * installed, platform/include and resources/interfaces in the tree.
 *
 * In C the identifiers are declared extern: one C file of the program
 * defines COMRT_INIT_GUIDS before it includes this header. */
#ifndef VALIDATORS_H
#define VALIDATORS_H

#include "Corvanta400.h"

#define COMRT_DESCRIPTION "Validators.desc.inc"
#include "comrt/describe.h"

#endif
