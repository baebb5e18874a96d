// The coded and service records of the invoice model: diagnoses and
// surgeries, Tarmed services with their medical and technical parts, and
// the services of the six other tariff families.
//
// Every field starts at zero (texts empty, numbers and enumerations 0);
// the adders and the loader set what they know.
#ifndef CORVANTA_MODEL_SERVICERECORDS_H
#define CORVANTA_MODEL_SERVICERECORDS_H

#include "Corvanta400.h"
#include "common/CBstrEx.h"
#include "comrt/types.h"

struct DiagnosisRecord {
  // A DiagnosisType in the diagnosis list, a SurgeryType in the surgery
  // list.
  LONG eType = 0;
  CBstrEx bstrCode;
  CBstrEx bstrText;
};

struct TarmedRecord {
  LONG lRecordID = 0;
  LONG lSessionNumber = 0;
  TreatmentType eTreatmentType = static_cast<TreatmentType>(0);
  CBstrEx bstrTariffType;
  CBstrEx bstrCode;
  CBstrEx bstrText;
  double dQuantity = 0.0;
  CBstrEx bstrReferenceCode;
  DATE dDate = 0.0;
  CBstrEx bstrProviderEanParty;
  CBstrEx bstrResponsibleEanParty;
  // Positions of the two EANs in the request's EAN list.
  LONG lProviderEanIndex = 0;
  LONG lResponsibleEanIndex = 0;
  BillingRoleType eBillingRole = static_cast<BillingRoleType>(0);
  MedicalRoleType eMedicalRole = static_cast<MedicalRoleType>(0);
  SideType eSide = static_cast<SideType>(0);
  // Medical part: tax points, point value, internal scaling, external
  // factor, amount.
  double dUnitMT = 0.0;
  double dUnitFactorMT = 0.0;
  double dUnitInternalScalingFactorMT = 0.0;
  double dExternalFactorMT = 0.0;
  double dAmountMT = 0.0;
  // Technical part, the same five values.
  double dUnitTT = 0.0;
  double dUnitFactorTT = 0.0;
  double dUnitInternalScalingFactorTT = 0.0;
  double dExternalFactorTT = 0.0;
  double dAmountTT = 0.0;
  double dAmount = 0.0;
  // A fraction, not a percentage.
  double dVatRate = 0.0;
  YesNoType eIgnoreValidate = static_cast<YesNoType>(0);
  CBstrEx bstrRemark;
  ObligationType eIsObligatory = static_cast<ObligationType>(0);
  // The caller's value, handed back unchanged.
  LONG lHook = 0;
  LONG lStatus = 0;
  CantonType eCanton = static_cast<CantonType>(0);
  SettlementType eSettlement = static_cast<SettlementType>(0);
  LawType eLaw = static_cast<LawType>(0);
  CBstrEx bstrEanNumberSection;
  SexType eSex = static_cast<SexType>(0);
  DATE dBirthdate = 0.0;
};

struct ServiceRecord {
  LONG lRecordID = 0;
  LONG lSessionNumber = 0;
  CBstrEx bstrTariffType;
  // Only unclassified services added by the caller carry one.
  CBstrEx bstrContractName;
  CBstrEx bstrCode;
  CBstrEx bstrText;
  double dQuantity = 0.0;
  DATE dDate = 0.0;
  DATE dDateEnd = 0.0;
  CBstrEx bstrProviderEanParty;
  CBstrEx bstrResponsibleEanParty;
  LONG lProviderEanIndex = 0;
  LONG lResponsibleEanIndex = 0;
  double dUnit = 0.0;
  double dUnitFactor = 0.0;
  double dExternalFactor = 0.0;
  double dAmount = 0.0;
  double dVatRate = 0.0;
  YesNoType eIgnoreValidate = static_cast<YesNoType>(0);
  CBstrEx bstrRemark;
  ObligationType eIsObligatory = static_cast<ObligationType>(0);
  LONG lHook = 0;
  LONG lStatus = 0;
};

#endif
