// The dispatch tables and type information of CORVANTA400Lib, for the server
// that implements its interfaces (IDispatchImpl, type-library registration).
#ifndef CORVANTA400_DISPATCH_HPP
#define CORVANTA400_DISPATCH_HPP

#include "Corvanta400.h"
#define COMRT_DESCRIPTION "Corvanta400.desc.inc"
#include "comrt/describe_dispatch.hpp"

#endif
