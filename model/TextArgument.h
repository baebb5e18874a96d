// How the text arguments of the request and address methods are stored.
#ifndef CORVANTA_MODEL_TEXTARGUMENT_H
#define CORVANTA_MODEL_TEXTARGUMENT_H

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"

class InvoiceBase;

// "Taken as text": a null BSTR becomes the empty (not null) text; any other
// is kept as the caller gave it, every character (a patient's name in any
// script goes into the document as written).
CBstrEx TextArgument(BSTR text);

// "As given": the BSTR copied unchanged (null stays null, which reads as
// empty).
CBstrEx GivenArgument(BSTR text);

// A new BSTR for an out-parameter; an empty text gives an empty, not a null,
// BSTR. Throws std::bad_alloc when no memory is left.
BSTR CopyOut(const CBstrEx& text);

// The length in characters as the document's schema counts them: a
// surrogate pair is one character.
int TextLength(const CBstrEx& text) noexcept;

// The position (from 0, in 16-bit units) of the first character a document
// may not hold: a control character other than TAB, LF and CR (DEL and the
// C1 controls U+0080-U+009F too), a surrogate without its partner, U+FFFE
// or U+FFFF; npos when there is none.
// The character found goes to *character.
std::size_t FindUnwritableChar(std::u16string_view text, char32_t* character = nullptr);

// One text argument of a setter with the name the abort text gives it.
struct NamedText {
  std::string_view field;
  BSTR text;
};

// Refuses the call when one of the texts holds a character that no XML 1.0
// document can carry: the abort info (message 135: the method and field,
// the character as U+XXXX and its position from 1) in the language of the
// log object, or without one in the user interface's language. Returns the
// abort code, 0 when every text can be written; the setter then stores
// nothing.
LONG RefuseUnwritableText(InvoiceBase* log, std::string_view method,
                          std::initializer_list<NamedText> texts);

#endif
