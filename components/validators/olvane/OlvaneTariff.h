// The Tarmed tariff of the Tarmed validator: the positions of tarmed.tsv and
// the refusal texts of the validator, its sessions and its input object.
#ifndef CORVANTA_COMPONENTS_VALIDATORS_OLVANE_OLVANETARIFF_H
#define CORVANTA_COMPONENTS_VALIDATORS_OLVANE_OLVANETARIFF_H

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TariffCore.h"

namespace olvane {

inline constexpr const char* kName = "Olvane";
inline constexpr const char* kFolder = "olvane";
inline constexpr const char* kTariffFile = "tarmed.tsv";

// One tariff position.
struct Position {
  std::string code;
  std::string text[3];  // German, French, Italian (French and Italian may be empty)
  double unitMT = 0.0;
  double unitTT = 0.0;
  double scaleMT = 1.0;
  double scaleTT = 1.0;
  std::vector<std::string> dignities;   // one of them is required; empty: none
  std::vector<std::string> sections;    // one of them is required; empty: none
  bool sideRequired = false;            // a side must be given; otherwise none may be
  std::vector<std::string> references;  // allowed reference codes
  bool anyReference = false;            // "*": every reference code is allowed
  bool referenceRequired = false;
  double maxQuantity = 0.0;  // per session number; 0: no limit
  bool single = false;       // a main service at most once per session number
  long obligation = 0;       // 0 obligatory, 2 not obligatory
  DATE validFrom = 0.0;
  DATE validTo = 0.0;  // inclusive; 0: open
  char sex = 0;        // 'M', 'F' or 0
  long minAge = -1;    // -1: no limit
  long maxAge = -1;

  // The text in lang, German where that one is missing.
  const std::string& Text(tariff::Lang lang) const;
};

class Tariff {
 public:
  // Reads tarmed.tsv from folder. Throws tariff::DataError.
  static Tariff Load(const std::string& folder);
  // Parses text as the content of tarmed.tsv. Throws tariff::DataError.
  static Tariff Parse(std::string_view text, const std::string& name);

  const Position* Find(std::string_view code) const;
  size_t Size() const { return positions_.size(); }

 private:
  static Tariff FromTable(const tariff::Table& table);

  std::vector<Position> positions_;
  std::unordered_map<std::string, size_t> index_;
};

// What the component, its sessions and its input objects share: the tariff
// (loaded at open) and the component's state with its languages. Sessions
// and input objects hold it, so they outlive the component.
struct Shared {
  tariff::ComponentState state;
  Tariff tariff;
};

// The refusal codes.
enum Refusal : long {
  kUnknownCode = 2001,
  kInvalidNumber = 2002,
  kInputUnreadable = 2003,
  kNotValidOnDay = 2004,
  kSideMissing = 2005,
  kSideNotAllowed = 2006,
  kReferenceMissing = 2007,
  kReferenceNotAllowed = 2008,
  kDignity = 2009,
  kSection = 2010,
  kOnlyMale = 2011,
  kOnlyFemale = 2012,
  kAge = 2013,
  kMaximumReached = 2014,
  kNoInput = 2015,
  kInvalidSide = 2016,
  kInvalidFactor = 2017,
  kRepeatedMainService = 2020,
  kAddOnWithoutMain = 2021,
  kInputFactorInvalid = 2030,
  kInputEntryInvalid = 2031,
  kInputDateInvalid = 2032,
};

std::string Text(long code, tariff::Lang lang,
                 std::initializer_list<std::string_view> inserts = {});

// "a, b, c".
std::string JoinList(const std::vector<std::string>& items);

// Whole years from birth to day (both calendar days).
long AgeInYears(DATE birth, DATE day);

}  // namespace olvane

#endif
