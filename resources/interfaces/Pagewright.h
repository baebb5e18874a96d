/* The interfaces of the outside PDF component: IPagewrightDocument,
 * IPagewrightPage, IPagewrightDocInfo and IPagewrightEmfInfo, with
 * CLSID_PagewrightDocument, CLSID_PagewrightEmfInfo and LIBID_PagewrightLib.
 * The classes are created by their ProgIDs, "Pagewright.PDFDocument" and
 * "Pagewright.EMFFileInfo". Needs resources/interfaces on the include path.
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
