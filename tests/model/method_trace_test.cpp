// The trace lines of the component's methods, called through IDispatch as a
// late-bound client calls them: one line per call, whose fields follow the
// method's described parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comrt/format.hpp"
#include "manager_test_support.h"
#include "model/CMDInvoiceResult.h"
#include "tests/model/ManagerTestAccess.h"
#include "tests/model/late_bound.h"
#include "tests/model/recording_log.h"

namespace {

using namespace late_bound;
using namespace manager_test;
using recording_log::RecordingLog;

// The pointer comes with the reference that QueryInterface added. Callers have to Attach it; a
// smart pointer built from it in the usual way would add a second one that nobody releases.
IDispatch* DispatchOf(IUnknown* object) {
  IDispatch* dispatch = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  return dispatch;
}

// The object a property get hands out; null when it hands out none.
CComPtr<IDispatch> Made(IDispatch* object, const char16_t* name, std::vector<VARIANT> args = {}) {
  VARIANT made;
  VariantInit(&made);
  CComPtr<IDispatch> out;
  EXPECT_EQ(Call(object, name, std::move(args), &made, DISPATCH_PROPERTYGET), S_OK);
  // Attach takes over the reference the VARIANT holds, so this branch must not clear the VARIANT
  // as well: that would release the object twice. Any other answer is cleared and the result stays
  // null.
  if (made.vt == VT_DISPATCH)
    out.Attach(made.pdispVal);
  else
    VariantClear(&made);
  return out;
}

class MethodTrace : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    manager_ = NewManager();
    ASSERT_NE(manager_, nullptr);
    // The static log pointer is kept and replaced only after the manager exists, so what is
    // recorded starts with the calls of the test.
    saved_ = InvoiceBase::s_sessionLog;
    InvoiceBase::s_sessionLog = &recorder_;
  }
  void TearDown() override {
    // Put back before the manager is released, and in any case before the fixture dies: recorder_
    // is its member, and the static pointer would otherwise point to a destroyed object.
    InvoiceBase::s_sessionLog = saved_;
    if (manager_) manager_->Release();
    ManagerTest::TearDown();
  }

  CComObject<CRecordingCorvanta>* manager_ = nullptr;
  RecordingLog recorder_;
  CXmlLogFile* saved_ = nullptr;
};

// Numbers, enumerations, dates, texts and pointers, values handed out as
// [out] and [retval], no field for the status, and the inputs only of a
// call that ends before it makes its outputs (no mailbox in the model
// alone).
TEST_F(MethodTrace, EachCallLeavesOneLineWithTheDescribedFields) {
  CComPtr<IDispatch> corvanta;
  corvanta.Attach(DispatchOf(static_cast<ICorvanta*>(manager_)));
  CComPtr<IDispatch> request = Made(corvanta, u"CreateMDInvoiceRequest",
                                    {Code(enFrench), Text(u"Praxis"), Code(400), Code(7)});
  ASSERT_NE(request, nullptr);
  CComPtr<IDispatch> address = Made(request, u"CreateAddress");
  CComPtr<IDispatch> input = Made(request, u"CreateTarmedInput");
  ASSERT_NE(address, nullptr);
  ASSERT_NE(input, nullptr);
  CComPtr<IDispatch> result;
  result.Attach(DispatchOf(static_cast<IMDInvoiceResult*>(ManagerTestAccess::Result(manager_))));
  // The guarantor line below shows the IAddress pointer in hex. The IDispatch pointer of the same
  // object may have another value, so the typed one is fetched too.
  CComPtr<IAddress> addressItself;
  ASSERT_EQ(address->QueryInterface(IID_IAddress, reinterpret_cast<void**>(&addressItself)), S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  addressItself->SetPerson(CBstrEx(u"Muster"), CBstrEx(u"Anna"), CBstrEx(u""), CBstrEx(u""), &ok);
  addressItself->SetPostal(CBstrEx(u"Weg 1"), CBstrEx(u""), CBstrEx(u"8000"), CBstrEx(u"Zürich"),
                           CBstrEx(u""), CBstrEx(u"CH"), &ok);

  // These variables are written through Ref arguments while the cases run, so they have to outlive
  // the loop.
  BSTR id = nullptr, sender = nullptr;
  LONG timestamp = -1;
  // Starting at -1 makes the zeros in the GetFirstVat line proof that the method wrote its
  // outputs.
  DOUBLE vat = -1, rate = -1;
  struct Case {
    // Borrowed from the smart pointers above, which hold the objects until the test ends.
    IDispatch* object;
    const char16_t* name;
    WORD flags;
    std::vector<VARIANT> args;
    // The whole trace line, split by tabs: result code, interface, method with its get_ or put_
    // prefix, then the argument fields.
    std::string line;
  };
  std::vector<Case> cases;
  cases.push_back({corvanta,
                   u"PrintCopies",
                   DISPATCH_PROPERTYPUT,
                   {Code(3)},
                   "0\tICorvanta\tput_PrintCopies\t3"});
  cases.push_back({corvanta,
                   u"ModuleVersion",
                   DISPATCH_PROPERTYGET,
                   {},
                   "0\tICorvanta\tget_ModuleVersion\t4.00.012"});
  // -2147467263 is E_NOTIMPL (0x80004001). Of the four arguments only the input 5 appears.
  cases.push_back({corvanta,
                   u"GetFirstDocumentInfo",
                   DISPATCH_METHOD,
                   {Code(5), Ref(VT_BSTR, &id), Ref(VT_BSTR, &sender), Ref(VT_I4, &timestamp)},
                   "-2147467263\tICorvanta\tGetFirstDocumentInfo\t5"});
  // Dates are traced as day numbers with six decimals, so 40000.5, noon of its day, becomes
  // 40000.500000; enumerations appear as their numbers, here 26 and 1.
  cases.push_back(
      {request,
       u"SetTreatment",
       DISPATCH_METHOD,
       {Number(40000.5, VT_DATE), Number(40010.0, VT_DATE), Code(enZH), Code(enStationary)},
       "0\tIMDInvoiceRequest\tSetTreatment\t40000.500000\t40010.000000\t26\t1"});
  cases.push_back({request,
                   u"SetGuarantor",
                   DISPATCH_METHOD,
                   {Object(address), Text(u"G-17")},
                   comrt::format("0\tIMDInvoiceRequest\tSetGuarantor\t%x\tG-17",
                                 static_cast<IAddress*>(addressItself))});
  cases.push_back({input,
                   u"SetPatient",
                   DISPATCH_METHOD,
                   {Number(30000.25, VT_DATE), Code(enFemale)},
                   "0\tITarmedInput\tSetPatient\t30000.250000\t1"});
  // The leading 1 is S_FALSE, a success code, so both outputs are traced although there is no VAT
  // entry to report.
  cases.push_back({result,
                   u"GetFirstVat",
                   DISPATCH_METHOD,
                   {Ref(VT_R8, &vat), Ref(VT_R8, &rate)},
                   "1\tIMDInvoiceResult\tGetFirstVat\t0.000000\t0.000000"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t before = recorder_.traces.size();
    VARIANT answer;
    VariantInit(&answer);
    // The returned code is not checked here because one case fails on purpose; the first field of
    // the line covers it.
    Call(c.object, c.name, std::move(c.args), &answer, c.flags);
    VariantClear(&answer);
    // Stops the test if the call left no trace. Otherwise back() would read the line of an earlier
    // call, or an empty list.
    ASSERT_GT(recorder_.traces.size(), before);
    EXPECT_EQ(recorder_.traces.back(), c.line);
  }
}

}  // namespace
