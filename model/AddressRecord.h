// The address records of the invoice model: one postal and contact address,
// and the party, payment-slip, patient and service-location records built
// on it.
//
// Records are plain values: copying one copies every field, and the texts
// are shared by reference count as CBstrEx does.
#ifndef CORVANTA_MODEL_ADDRESSRECORD_H
#define CORVANTA_MODEL_ADDRESSRECORD_H

#include <vector>

#include "Corvanta400.h"
#include "common/CBstrEx.h"
#include "comrt/types.h"

struct PhoneRecord {
  CBstrEx bstrNumber;
  CBstrEx bstrLocalCode;
  CBstrEx bstrInternationalCode;
  CBstrEx bstrExt;

  // The four texts empty.
  void Clear();
  bool IsEmpty() const;
};

struct AddressRecord {
  AddressType eAddressType = enAddressUndefined;
  CBstrEx bstrSalutation;
  CBstrEx bstrTitle;
  // Person: family and given name; company: company name and department.
  // Filled for both kinds, so a reader that wants a name and a second line
  // reads these two.
  CBstrEx bstrFamilyname;
  CBstrEx bstrGivenname;
  // The same values again, for a person only.
  CBstrEx bstrLastname;
  CBstrEx bstrFirstname;
  // The same values again, for a company only.
  CBstrEx bstrCompanyname;
  CBstrEx bstrDepartment;
  CBstrEx bstrStreet;
  CBstrEx bstrPoBox;
  CBstrEx bstrZip;
  CBstrEx bstrCity;
  CBstrEx bstrStateCode;
  CBstrEx bstrCountryCode;
  std::vector<PhoneRecord> phones;
  PhoneRecord fax;
  CBstrEx bstrEMail;
  CBstrEx bstrUrl;

  // Type undefined and every name, postal and contact part empty; the
  // fields of a derived record are left alone.
  void ClearAddress();
};

struct PartyRecord : AddressRecord {
  CBstrEx bstrEanParty;
  // The normalised form, or the text as given when the rule rejects it.
  CBstrEx bstrZsrNumber;
  CBstrEx bstrNIFNumber;
  CBstrEx bstrSpecialty;
  // Guarantor ID for the guarantor, registration number for the employer.
  CBstrEx bstrID;

  // The address and the five texts cleared.
  void Clear();
};

// The bank address of the payment slip and the slip's data.
struct EsrRecord : AddressRecord {
  EsrType eEsrType = static_cast<EsrType>(0);
  CBstrEx bstrParticipantNumber;
  CBstrEx bstrReferenceNumber;
  CBstrEx bstrBankAccount;
  CBstrEx bstrCodingLine;
  CBstrEx bstrTCToken;
  CBstrEx bstrInFavorOf;

  // The address cleared, no slip type, the six texts empty.
  void Clear();
};

struct PatientRecord : AddressRecord {
  DATE dBirthdate = 0.0;
  SexType eSex = static_cast<SexType>(0);
  // As given; the setter does not check it.
  CBstrEx bstrSsnNumber;
  CBstrEx bstrPatientID;

  // The address cleared, no birth date, no sex, both texts empty.
  void Clear();
};

struct ServiceLocationRecord : AddressRecord {
  CBstrEx bstrEanParty;
  CBstrEx bstrZsrNumber;

  void Clear();
};

#endif
