/* The interfaces of the outside layout-script print and preview control:
 * IMirvaleControl and IMirvaleEvents, with CLSID_MirvaleControl and
 * LIBID_MirvaleLib. Needs on the include path the folder that holds comrt/
 * and this header's own folder: -IPREFIX/include -IPREFIX/include/corvanta
 * when installed, platform/include and resources/interfaces in the tree. */
#ifndef LAYOUTENGINE_H
#define LAYOUTENGINE_H

#define COMRT_DESCRIPTION "LayoutEngine.desc.inc"
#include "comrt/describe.h"

#endif
