// The dispatch tables and type information of PagewrightLib, for the PDF
// component's classes.
#ifndef PAGEWRIGHT_DISPATCH_HPP
#define PAGEWRIGHT_DISPATCH_HPP

#include "Pagewright.h"
#define COMRT_DESCRIPTION "Pagewright.desc.inc"
#include "comrt/describe_dispatch.hpp"

#endif
