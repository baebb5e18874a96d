// The result codes of the mailbox and their texts in German, French,
// Italian and English, from one table. Codes 0xE0040201 to 0xE00404FF are
// warnings; the errors are 0x800406xx. Texts name no password, user or
// content.
#ifndef CORVANTA_COMPONENTS_MAILBOX_MAILBOXERRORS_H
#define CORVANTA_COMPONENTS_MAILBOX_MAILBOXERRORS_H

#include <optional>
#include <string>

#include "comrt/types.h"

namespace mailbox {

// Warnings.
inline constexpr HRESULT kWarnCancelled = static_cast<HRESULT>(0xE0040210u);
inline constexpr HRESULT kWarnTransferBusy = static_cast<HRESULT>(0xE0040211u);
// A transfer left expired documents unsent.
inline constexpr HRESULT kWarnExpired = static_cast<HRESULT>(0xE0040212u);
// A transfer delivered documents but could not sync the delivery folder.
inline constexpr HRESULT kWarnUnsynced = static_cast<HRESULT>(0xE0040213u);
// Errors.
inline constexpr HRESULT kErrNotLoggedIn = static_cast<HRESULT>(0x80040601u);
inline constexpr HRESULT kErrLoginRefused = static_cast<HRESULT>(0x80040602u);
inline constexpr HRESULT kErrAccountLocked = static_cast<HRESULT>(0x80040603u);
inline constexpr HRESULT kErrBadUserName = static_cast<HRESULT>(0x80040604u);
inline constexpr HRESULT kErrNoRoot = static_cast<HRESULT>(0x80040605u);
inline constexpr HRESULT kErrStorage = static_cast<HRESULT>(0x80040606u);
inline constexpr HRESULT kErrUnknownDocType = static_cast<HRESULT>(0x80040607u);
inline constexpr HRESULT kErrContentTooLarge = static_cast<HRESULT>(0x80040608u);
inline constexpr HRESULT kErrContentChars = static_cast<HRESULT>(0x80040609u);
inline constexpr HRESULT kErrStored = static_cast<HRESULT>(0x8004060Au);
inline constexpr HRESULT kErrNoTransfer = static_cast<HRESULT>(0x8004060Bu);
inline constexpr HRESULT kErrDelivery = static_cast<HRESULT>(0x8004060Cu);
inline constexpr HRESULT kErrUserExists = static_cast<HRESULT>(0x8004060Du);
inline constexpr HRESULT kErrNotPrivate = static_cast<HRESULT>(0x8004060Eu);
inline constexpr HRESULT kErrCorrupt = static_cast<HRESULT>(0x8004060Fu);
// Another program kept the database locked longer than a store waits.
inline constexpr HRESULT kErrBusy = static_cast<HRESULT>(0x80040610u);
// The file system failed a read or write of the database.
inline constexpr HRESULT kErrIo = static_cast<HRESULT>(0x80040611u);

inline bool IsWarning(HRESULT hr) {
  const auto u = static_cast<unsigned>(hr);
  return u >= 0xE0040201u && u <= 0xE00404FFu;
}

// The text of hr in language 0 German, 1 French, 2 Italian, 3 English;
// nullopt for another language. A code the table lacks gets a text that
// names it in hexadecimal.
std::optional<std::string> ErrorText(HRESULT hr, LONG language);

// The text of the last transfer's warnings in a language as ErrorText's:
// how many documents expired unsent and how many arrived without the
// delivery folder being synced; the parts with a count of 0 are left out.
std::optional<std::string> TransferReportText(LONG expired, LONG unsynced, LONG language);

}  // namespace mailbox

#endif
