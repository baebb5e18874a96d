// How the text arguments of the request and address methods are stored.
#ifndef CORVANTA_MODEL_TEXTARGUMENT_H
#define CORVANTA_MODEL_TEXTARGUMENT_H

#include "common/CBstrEx.h"
#include "comrt/types.h"

// "Taken as text": a null BSTR becomes the empty (not null) text; any other
// goes through the ANSI code page and back, so characters that Windows-1252
// lacks come back as '?'.
CBstrEx TextArgument(BSTR text);

// "As given": the BSTR copied unchanged (null stays null, which reads as
// empty).
CBstrEx GivenArgument(BSTR text);

// A new BSTR for an out-parameter; an empty text gives an empty, not a null,
// BSTR. Throws std::bad_alloc when no memory is left.
BSTR CopyOut(const CBstrEx& text);

#endif
