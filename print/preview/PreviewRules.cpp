/*
 * Turns typed page and zoom text into checked numbers, and picks captions and visible buttons from
 * plain settings. Page and zoom reading both go through ReadNumber before applying their own
 * range, and IsChanged builds on the two. No state is kept between calls, and a failed read leaves
 * the caller's output untouched.
 */
#include "print/preview/PreviewRules.h"

#include <charconv>
#include <cstdint>

#include "comrt/format.hpp"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool PreviewRules::ReadNumber(std::string_view text, LONG& number) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // from_chars accepts a minus but no plus, so one plus is dropped here; "++5" still fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12%" stops at the percent sign and fails.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  number = value;
  return true;
}

bool PreviewRules::ReadPage(std::string_view text, SHORT pageCount, SHORT& page) {
  LONG n = 0;
  // Tested before narrowing to SHORT, where 65537 would wrap to 1.
  if (!ReadNumber(text, n) || n < 1 || n > pageCount) return false;
  page = SHORT(n);
  return true;
}

bool PreviewRules::ReadZoom(std::string_view text, SHORT& zoom) {
  LONG n = 0;
  if (!ReadNumber(text, n) || n < 1 || n > kMaxZoom) return false;
  zoom = SHORT(n);
  return true;
}

bool PreviewRules::ReadZoomItem(std::string_view text, SHORT& zoom) {
  return text.size() <= 99 && ReadZoom(text, zoom);
}

bool PreviewRules::IsChanged(bool forced, std::string_view pageText, std::string_view zoomText,
                             SHORT pageCount, SHORT page, SHORT zoom) {
  if (forced) return true;
  SHORT typed = 0;
  // Text that is no valid page counts as unchanged: "9" of 5 pages falls through to the zoom test.
  if (ReadPage(pageText, pageCount, typed) && typed != page) return true;
  return ReadZoom(zoomText, typed) && typed != zoom;
}

PreviewRules::Captions PreviewRules::CaptionsFor(int language, int previewButtons) {
  const bool accept = previewButtons >= 1;
  switch (language) {
    case 1:
      // The postpone literal is split because "be" are hex digits and would extend the escape.
      return {"Seite",
              "Aktualisieren",
              "Drucken",
              "Abbrechen",
              "\xC3\x9C"
              "bergehen",
              accept ? "Akzeptieren" : "Schliessen"};
    case 2:
      return {"Page",    "Actualiser",      "Imprimer",
              "Annuler", "N\xC3\xA9gliger", accept ? "Accepter" : "Fermer"};
    case 3:
      return {"Pagina",  "Attualizza", "Stampa",
              "Annulla", "Trascurare", accept ? "Accettare" : "Chiudi"};
    default:
      return {"Page", "Refresh", "Print", "Quit", "Postpone", accept ? "Accept" : "Close"};
  }
}

PreviewRules::Buttons PreviewRules::ButtonsFor(int previewButtons, BOOL printFromPreview) {
  Buttons b{previewButtons == 1 || previewButtons == 2, previewButtons == 2, true, false};
  // Postpone stays: 2 without printing shows it alone.
  if (!printFromPreview) b.print = b.quit = false;
  return b;
}
