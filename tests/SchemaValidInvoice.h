// An invoice that passes the published schema, filled through the request's
// own setters: for tests whose subject is a road that puts a valid invoice
// out (the mailbox, paper, PDF) rather than the document itself.
#ifndef CORVANTA_TESTS_SCHEMAVALIDINVOICE_H
#define CORVANTA_TESTS_SCHEMAVALIDINVOICE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Corvanta400.h"
#include "comrt/atl.hpp"
#include "tests/BstrText.h"

namespace schema_valid {

inline constexpr const char* kSenderEan = "7601000000004";
inline constexpr const char* kProviderEan = "7601000000011";
inline constexpr const char* kRecipientEan = "7601003000016";

inline CComPtr<IAddress> Address(IMDInvoiceRequest* request, bool company, const char* city) {
  IAddress* raw = nullptr;
  EXPECT_EQ(S_OK, request->get_CreateAddress(&raw));
  CComPtr<IAddress> a;
  a.Attach(raw);
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (company)
    EXPECT_EQ(S_OK, a->SetCompany(Text("Praxis am See"), Text("Empfang"), &ok));
  else
    EXPECT_EQ(S_OK, a->SetPerson(Text("Meier"), Text("Anna"), Text("Frau"), Text("Dr. med."), &ok));
  EXPECT_EQ(S_OK, a->SetPostal(Text("Bahnhofstrasse 1"), Text(""), Text("8000"), Text(city),
                               Text("ZH"), Text("CH"), &ok));
  return a;
}

// The published schema of the build, copied into a module folder of a
// test's own: without it no document passes, so nothing prints either.
inline void PutSchemaInto(const std::string& folder) {
  const char* const kSchema = "MDInvoiceRequest_400.xsd";
  std::filesystem::copy_file(std::string(CORVANTA_BIN_DIR) + "/" + kSchema,
                             std::filesystem::path(folder) / kSchema,
                             std::filesystem::copy_options::overwrite_existing);
}

// An invoice of the payment mode with one lab service, valid against the
// schema; the service goes in unchecked, so that no validator is needed.
inline void BuildInvoice(IMDInvoiceRequest* request, const char* invoiceId,
                         const char* recipient = kRecipientEan, const char* city = "Zürich",
                         PaymentModeType mode = enPaymentPayant) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  constexpr DATE kBegin = 45292.0;
  constexpr DATE kEnd = 45300.0;
  ASSERT_EQ(S_OK, request->Initialize(mode, enPurposeInvoice, 0, &ok));
  ASSERT_EQ(S_OK, request->SetHeader(Text(kSenderEan), Text(""), Text(recipient), enNo, &ok));
  ASSERT_EQ(S_OK, request->SetInvoice(Text(invoiceId), kEnd, 0, Text(""), 0.0, Text(""),
                                      Text("Bemerkung"), &ok));
  ASSERT_EQ(S_OK,
            request->SetESR(en9to16or27, Text("010123453"), Text("000000000000000000000000000"),
                            Text("01-12345-3"), Text(""), Address(request, true, city), 30, &ok));
  ASSERT_EQ(S_OK,
            request->SetBiller(Text(kSenderEan), Text("A123456"), Text(""),
                               Address(request, false, city), Text("Allgemeine Medizin"), &ok));
  ASSERT_EQ(S_OK, request->SetProvider(Text(kProviderEan), Text("B123456"), Text(""),
                                       Address(request, true, city), Text(""), &ok));
  ASSERT_EQ(S_OK, request->SetInsurance(Text(kRecipientEan), Address(request, true, city), &ok));
  ASSERT_EQ(S_OK, request->SetPatient(Address(request, false, city), enFemale, 29221.0,
                                      Text("7561234567897"), Text("P-4711"), &ok));
  ASSERT_EQ(S_OK, request->SetGuarantor(Address(request, false, city), Text(""), &ok));
  ASSERT_EQ(S_OK, request->SetTreatment(kBegin, kEnd, enZH, enAmbulatory, &ok));
  ASSERT_EQ(S_OK, request->SetKVG(enDisease, Text("80756"), kBegin, Text(""), Text(""), &ok));
  ASSERT_EQ(S_OK, request->AddDiagnosis(enDiagnosisICD10, Text("J45"), Text(""), &ok));
  LONG status = 0;
  ASSERT_EQ(S_OK, request->AddLabService(Text("1020.00"), 2.0, 1, kBegin, Text("Blutbild"), 10.0,
                                         0.5, 1.0, 10.0, 0.0, enObligationYes, Text(""), enYes, 0,
                                         &status, &ok));
}

}  // namespace schema_valid

#endif
