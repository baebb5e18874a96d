// The dispatch tests' own types, with their tables.
#ifndef CORVANTA_TESTS_PLATFORM_DISPATCH_PROBE_HPP
#define CORVANTA_TESTS_PLATFORM_DISPATCH_PROBE_HPP

#define COMRT_DESCRIPTION "dispatch/probe.desc.inc"
#include "comrt/describe.h"
#define COMRT_DESCRIPTION "dispatch/probe.desc.inc"
#include "comrt/describe_dispatch.hpp"

#endif
