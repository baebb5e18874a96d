/* The interfaces of the outside mailbox component for C++ and C callers:
 * IMailbox, IMailboxDocType, IMailboxDirectory, IMailboxParty,
 * IMailboxFolder, IMailboxDocuments, IMailboxDocument and IMailboxEvents,
 * with the identifiers IID_<I>, CLSID_Mailbox, CLSID_MailboxDocument and
 * LIBID_MailboxLib. Needs on the include path the folder that holds comrt/
 * and this header's own folder: -IPREFIX/include -IPREFIX/include/corvanta
 * when installed, platform/include and resources/interfaces in the tree.
 *
 * The result codes of the mailbox: 0xE0040201 to 0xE00404FF are warnings
 * (the caller reports them and goes on), other failures are errors.
 *
 * Registration marks every mailbox class with the component category
 * CATID_MailboxComponent: the key
 *   HKCR\CLSID\{clsid}\Implemented Categories\{CATID_MailboxComponent}
 * exists for each of them, so a caller can check that a class string names
 * a registered in-process mailbox class before it creates it.
 *
 * In C the identifiers are declared extern: one C file of the program
 * defines COMRT_INIT_GUIDS before it includes this header. */
#ifndef MAILBOX_H
#define MAILBOX_H

#define COMRT_DESCRIPTION "Mailbox.desc.inc"
#include "comrt/describe.h"

/* The category key's name, {C432D085-5FC5-45BE-BC6A-1F32F0B81CA2}. */
#define MAILBOX_CATEGORY_TEXT "{C432D085-5FC5-45BE-BC6A-1F32F0B81CA2}"
#ifdef __cplusplus
extern "C" {
inline constexpr GUID CATID_MailboxComponent =
    COMRT_GUID(0xC432D085, 0x5FC5, 0x45BE, 0xBC, 0x6A, 0x1F, 0x32, 0xF0, 0xB8, 0x1C, 0xA2);
}
#endif

/* Warnings and errors of the mailbox (see GetErrorText). */
#define MAILBOX_W_CANCELLED ((HRESULT)0xE0040210L)

#endif
