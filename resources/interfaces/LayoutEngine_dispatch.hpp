// The dispatch tables and type information of MirvaleLib: for the control
// (IDispatchImpl over IMirvaleControl) and for whoever receives its error
// event (IDispatchImpl over IMirvaleEvents).
#ifndef LAYOUTENGINE_DISPATCH_HPP
#define LAYOUTENGINE_DISPATCH_HPP

#include "LayoutEngine.h"
#define COMRT_DESCRIPTION "LayoutEngine.desc.inc"
#include "comrt/describe_dispatch.hpp"

#endif
