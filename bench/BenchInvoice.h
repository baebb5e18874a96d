// The invoice of the XML benchmarks: a manager whose request holds a
// complete tiers-payant invoice of n services.
#ifndef CORVANTA_BENCH_BENCHINVOICE_H
#define CORVANTA_BENCH_BENCHINVOICE_H

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/AbortInfo.h"
#include "common/InvoiceBase.h"
#include "comrt/atl.hpp"
#include "model/CMDInvoiceRequest.h"
#include "tests/BstrText.h"
#include "tests/model/ManagerTestAccess.h"

namespace bench {

struct ManagerRelease {
  void operator()(ICorvanta* m) const { m->Release(); }
};
using Manager = std::unique_ptr<ICorvanta, ManagerRelease>;

inline CComPtr<IAddress> Person(IMDInvoiceRequest* request, const char* family, const char* given) {
  CComPtr<IAddress> a;
  request->get_CreateAddress(&a);
  VARIANT_BOOL ok = VARIANT_FALSE;
  a->SetPerson(Text(family), Text(given), Text("Herr"), Text(""), &ok);
  a->SetPostal(Text("Bahnhofstrasse 1"), Text(""), Text("8000"), Text("Zürich"), Text("ZH"),
               Text("CH"), &ok);
  return a;
}

inline CComPtr<IAddress> Company(IMDInvoiceRequest* request, const char* name) {
  CComPtr<IAddress> a;
  request->get_CreateAddress(&a);
  VARIANT_BOOL ok = VARIANT_FALSE;
  a->SetCompany(Text(name), Text(""), &ok);
  a->SetPostal(Text("Seeweg 2"), Text(""), Text("3000"), Text("Bern"), Text("BE"), Text("CH"), &ok);
  return a;
}

// A manager of its own with the session log off; empty when none could be
// made.
inline Manager NewManager() {
  Manager manager(ManagerTestAccess::New());
  if (!manager) return Manager();
  ManagerTestAccess::Log(manager.get())->m_bLogging = 0;
  return manager;
}

// The services of a benchmark invoice: mixed, a third each of Tarmed
// services given in full, laboratory and unclassified services, all of one
// date; plain, every service an unclassified one of tariff 999 without a
// remark (about 262 bytes a service), the dates running through the
// treatment's eleven days as a practice's do.
enum Shape { kMixed, kPlain, kShapes };
inline const char* ShapeName(Shape shape) { return shape == kPlain ? "plain" : "mixed"; }

// A manager whose request holds a complete tiers-payant invoice of n
// services of the shape, none of them validated.
inline Manager BuildInvoice(int n, Shape shape = kMixed) {
  Manager manager = NewManager();
  if (!manager) std::abort();
  CComPtr<IMDInvoiceRequest> request;
  manager->get_CreateMDInvoiceRequest(enGerman, Text("Bench"), 400, 1, &request);
  if (!request) std::abort();

  const char* ean = "7601000000004";
  const char* ean2 = "2099988870014";
  VARIANT_BOOL ok = VARIANT_FALSE;
  // Tiers payant: under tiers garant the default transaction code gives an
  // empty "tc_token", which the schema rejects.
  request->Initialize(enPaymentPayant, enPurposeInvoice, 0, &ok);
  request->SetHeader(Text(ean), Text(""), Text(ean2), enNo, &ok);
  request->SetInvoice(Text("INV-1"), 46300.0, 0, Text(""), 0.0, Text(""), Text("Remark"), &ok);
  request->SetESR(en9to16or27, Text("010123453"), Text("000000000000000000000000000"),
                  Text("01-12345-3"), nullptr, Company(request, "Bank"), 30, &ok);
  request->SetBiller(Text(ean), Text("P123456"), Text(""), Person(request, "Muster", "Hans"),
                     Text(""), &ok);
  request->SetProvider(Text(ean), Text("P123456"), Text(""), Person(request, "Muster", "Hans"),
                       Text(""), &ok);
  request->SetInsurance(Text(ean2), Company(request, "Kasse"), &ok);
  request->SetPatient(Person(request, "Meier", "Anna"), enFemale, 25000.0, Text(""), Text("P-1"),
                      &ok);
  request->SetGuarantor(Person(request, "Meier", "Anna"), Text(""), &ok);
  request->SetTreatment(46290.0, 46300.0, enZH, enAmbulatory, &ok);
  request->SetKVG(enDisease, Text(""), 0.0, Text(""), Text(""), &ok);

  CComPtr<ITarmedInput> input;
  request->get_CreateTarmedInput(&input);
  input->SetPhysician(enMedicalRoleSelfEmployed, enBillingRoleBoth, Text(ean), Text(ean), &ok);
  Text tarmed("00.0010"), lab("1020.00"), tariff("999"), code("01.11"), none(""),
      text("Konsultation, erste 5 Min."), remark("Bemerkung");
  const DATE date = 46295.0;
  LONG status = 0;
  int refused = 0;
  for (int i = 0; i < n; ++i) {
    const LONG session = i + 1;
    HRESULT hr = S_OK;
    switch (shape == kPlain ? 2 : i % 3) {
      case 0:
        hr = request->AddTarmedServiceEx(input, tarmed, none, 1.0, session, date, enSideNone, text,
                                         9.57, 0.92, 1.0, 8.8044, 8.19, 0.92, 1.0, 7.5348, 16.3392,
                                         0.0, enObligationYes, remark, enYes, i, &status, &ok);
        break;
      case 1:
        hr = request->AddLabService(lab, 1.0, session, date, text, 10.0, 1.0, 1.0, 10.0, 0.0,
                                    enObligationYes, none, enYes, i, &status, &ok);
        break;
      default:
        hr = request->AddUnclassifiedService(
            tariff, code, 1.0, session, shape == kPlain ? 46290.0 + i % 11 : date, text, 10.0, 0.95,
            1.0, 9.5, 0.0, enObligationYes, shape == kPlain ? none : remark, none, enYes, i,
            &status, &ok);
        break;
    }
    if (hr != S_OK && ++refused == 1)
      std::fprintf(stderr, "service %d (kind %d): %ld %s\n", i, i % 3, static_cast<long>(hr),
                   GetAbortText().c_str());
  }
  if (refused) {
    std::fprintf(stderr, "%d of %d services refused\n", refused, n);
    std::abort();
  }
  return manager;
}

}  // namespace bench

#endif
