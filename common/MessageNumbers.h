// The numbers of the messages that more than one file of the component
// raises, each under one name; a message that one file alone raises is
// named in that file. The texts are in resources/messages.
#ifndef CORVANTA_COMMON_MESSAGENUMBERS_H
#define CORVANTA_COMMON_MESSAGENUMBERS_H

#include "comrt/types.h"

// "%1: the EAN number '%2' is not in EAN form."
inline constexpr LONG kMsgBadEan = 101;
// A document that is not well formed or not valid (the parser's code and
// reason as inserts).
inline constexpr LONG kMsgNotWellFormedOrValid = 113;
// The invoice holds no service: all were refused or none was given (abort
// code 635).
inline constexpr LONG kMsgNoServices = 122;
// The payment slip's transaction code may hold digits only.
inline constexpr LONG kMsgEsrTransactionCode = 171;
// A service's amount is not the one its values give.
inline constexpr LONG kMsgServiceAmount = 241;
// A tax point value that cannot be.
inline constexpr LONG kMsgTaxPointValue = 244;
// "A print is running - the call was refused."
inline constexpr LONG kMsgPrintRunning = 304;

#endif
