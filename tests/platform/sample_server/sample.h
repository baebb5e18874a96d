/* The sample server's types, for its clients in C and C++ (no dispatch
 * tables: clients call through the vtable or through IDispatch). */
#ifndef CORVANTA_TESTS_PLATFORM_SAMPLE_SERVER_SAMPLE_H
#define CORVANTA_TESTS_PLATFORM_SAMPLE_SERVER_SAMPLE_H

#define COMRT_DESCRIPTION "sample_server/sample.desc.inc"
#include "comrt/describe.h"

/* The rule code of Validate. */
#define SAMPLE_RULE_NEGATIVE ((HRESULT)0x201)

#endif
