// The rules of the preview dialog that need no widget: reading the page and
// zoom fields, the change test, the captions by language, which buttons the
// preview shows, and the text of the status line.
#ifndef CORVANTA_PRINT_PREVIEWRULES_H
#define CORVANTA_PRINT_PREVIEWRULES_H

#include <string>
#include <string_view>

#include "comrt/types.h"

class PreviewRules {
 public:
  static constexpr SHORT kMaxZoom = 32767;

  // A whole decimal number, with blanks around it and a sign allowed;
  // false for anything else or a number beyond 32 bits.
  static bool ReadNumber(std::string_view text, LONG& number);
  // A page of a document of `pageCount` pages (1 to pageCount).
  static bool ReadPage(std::string_view text, SHORT pageCount, SHORT& page);
  // A zoom in percent (1 to 32767).
  static bool ReadZoom(std::string_view text, SHORT& zoom);
  // A zoom from an item of the list: at most 99 characters.
  static bool ReadZoomItem(std::string_view text, SHORT& zoom);
  // Whether the fields name another page or zoom than the one shown;
  // forced is always a change.
  static bool IsChanged(bool forced, std::string_view pageText, std::string_view zoomText,
                        SHORT pageCount, SHORT page, SHORT zoom);

  struct Captions {
    const char* page;
    const char* refresh;
    const char* print;
    const char* quit;
    const char* postpone;
    const char* close;  // button 1: "Close", or "Accept" with extra buttons
  };
  // By LanguageType (1 German, 2 French, 3 Italian; others English).
  static Captions CaptionsFor(int language, int previewButtons);

  struct Buttons {
    bool postpone, quit, print, printRange;
  };
  // 0 neither extra button, 1 Postpone, 2 Postpone and Quit; without print
  // from the preview, Print, Quit and the range fields are hidden.
  static Buttons ButtonsFor(int previewButtons, BOOL printFromPreview);
};

#endif
