/*
 * Resets address records to an empty state so that they can be filled again. Each derived Clear
 * first calls ClearAddress for the shared part and then resets its own fields, so a field added to
 * a derived record must be added to its Clear as well.
 */
#include "model/AddressRecord.h"

void PhoneRecord::Clear() {
  bstrNumber = CBstrEx();
  bstrLocalCode = CBstrEx();
  bstrInternationalCode = CBstrEx();
  bstrExt = CBstrEx();
}

bool PhoneRecord::IsEmpty() const {
  return bstrNumber.IsEmpty() && bstrLocalCode.IsEmpty() && bstrInternationalCode.IsEmpty() &&
         bstrExt.IsEmpty();
}

void AddressRecord::ClearAddress() {
  eAddressType = enAddressUndefined;
  // The list holds pointers so that the loop assigns to the members themselves, not to copies.
  for (CBstrEx* text :
       {&bstrSalutation, &bstrTitle, &bstrFamilyname, &bstrGivenname, &bstrLastname, &bstrFirstname,
        &bstrCompanyname, &bstrDepartment, &bstrStreet, &bstrPoBox, &bstrZip, &bstrCity,
        &bstrStateCode, &bstrCountryCode, &bstrEMail, &bstrUrl})
    *text = CBstrEx();
  phones.clear();
  fax.Clear();
}

void PartyRecord::Clear() {
  ClearAddress();
  for (CBstrEx* text : {&bstrEanParty, &bstrZsrNumber, &bstrNIFNumber, &bstrSpecialty, &bstrID})
    *text = CBstrEx();
}

void EsrRecord::Clear() {
  ClearAddress();
  // A cleared record holds -1 here, whereas a newly made one starts with 0.
  eEsrType = static_cast<EsrType>(-1);
  for (CBstrEx* text : {&bstrParticipantNumber, &bstrReferenceNumber, &bstrBankAccount,
                        &bstrCodingLine, &bstrTCToken, &bstrInFavorOf})
    *text = CBstrEx();
}

void PatientRecord::Clear() {
  ClearAddress();
  dBirthdate = 0.0;
  eSex = static_cast<SexType>(-1);
  bstrSsnNumber = CBstrEx();
  bstrPatientID = CBstrEx();
}

void ServiceLocationRecord::Clear() {
  ClearAddress();
  bstrEanParty = CBstrEx();
  bstrZsrNumber = CBstrEx();
}
