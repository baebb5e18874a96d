/* The interfaces of the outside layout-script print and preview control:
 * IMirvaleControl and IMirvaleEvents, with CLSID_MirvaleControl and
 * LIBID_MirvaleLib. Needs resources/interfaces on the include path. */
#ifndef LAYOUTENGINE_H
#define LAYOUTENGINE_H

#define COMRT_DESCRIPTION "LayoutEngine.desc.inc"
#include "comrt/describe.h"

#endif
