/* The interfaces of the outside PDF component: IPagewrightDocument,
 * IPagewrightPage, IPagewrightDocInfo and IPagewrightEmfInfo, with
 * CLSID_PagewrightDocument, CLSID_PagewrightEmfInfo and LIBID_PagewrightLib.
 * The classes are created by their ProgIDs, "Pagewright.PDFDocument" and
 * "Pagewright.EMFFileInfo". Needs on the include path the folder that holds
 * comrt/ and this header's own folder: -IPREFIX/include
 * -IPREFIX/include/corvanta when installed, platform/include and
 * resources/interfaces in the tree.
 *
 * In C the identifiers are declared extern: one C file of the program
 * defines COMRT_INIT_GUIDS before it includes this header. */
#ifndef PAGEWRIGHT_H
#define PAGEWRIGHT_H

#define COMRT_DESCRIPTION "Pagewright.desc.inc"
#include "comrt/describe.h"

#define PAGEWRIGHT_DOCUMENT_PROGID "Pagewright.PDFDocument"
#define PAGEWRIGHT_EMFINFO_PROGID "Pagewright.EMFFileInfo"

#endif
