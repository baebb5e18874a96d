// The texts of the service row being printed, one per SERVICE_ field in
// the order of the fields (the obligation, the last field, is a flag of
// the form printer). A new row holds null texts; a cleared row empty ones.
#ifndef CORVANTA_PRINT_SERVICEROW_H
#define CORVANTA_PRINT_SERVICEROW_H

#include <array>
#include <cstddef>

#include "common/CBstrEx.h"

struct ServiceRow {
  enum Field : std::size_t {
    kTariffType,
    kCode,
    kReferenceCode,
    kQuantity,
    kSessionNumber,
    kDate,
    kText,
    kSide,
    kTaxPoints,
    kInternalUnitFactor,
    kExternalUnitFactor,
    kTaxPointValue,
    kAmountMT,
    kUnitTT,
    kInternalUnitFactorTT,
    kExternalUnitFactorTT,
    kUnitFactorTT,
    kAmountTT,
    kCharge,
    kVatIndex,
    kProviderEan,
    kResponsibleEan,
    kProviderNumber,
    kResponsibleNumber,
    kRemark,
    kTextCount
  };
  // The field names: the 25 texts in order, then SERVICE_OBLIGATION.
  static constexpr std::size_t kFieldCount = kTextCount + 1;
  static const char16_t* const kFieldNames[kFieldCount];

  CBstrEx& operator[](Field field) { return texts[field]; }
  const CBstrEx& operator[](Field field) const { return texts[field]; }

  std::array<CBstrEx, kTextCount> texts;
};

#endif
