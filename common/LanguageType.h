// The LanguageType enumeration is the type library's own; this header stays
// so that the common base can name it without knowing the whole interface.
#ifndef CORVANTA_COMMON_LANGUAGETYPE_H
#define CORVANTA_COMMON_LANGUAGETYPE_H

#include "Corvanta400.h"

#endif
