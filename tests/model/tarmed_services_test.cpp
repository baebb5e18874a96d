// The Tarmed services of the request against the scripted fake Tarmed
// validator: what is taken from it and compared with it, the ignore flag and
// the counters, the completion rules, the caller's external factors, and the
// register of the service EANs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/AbortInfo.h"
#include "comrt/com.h"
#include "comrt/comdef.hpp"
#include "comrt/registry.h"
#include "fake_validator/fake_validator_host.h"
#include "model/CTarmedInput.h"
#include "request_test_support.h"
#include "tests/RequestTestAccess.h"

namespace {

using request_test::kEan;
using request_test::kEan2;
using request_test::Text;

// Someone else's ITarmedInput: keeps the factors exactly as put, and answers
// the query for its own interface as the test says.
class ForeignInput : public ITarmedInput {
 public:
  // Any value other than S_OK is returned for a query of ITarmedInput itself; a query for IUnknown
  // is still answered with the object.
  HRESULT queryAnswer = S_OK;
  double mt = 1.0, tt = 1.0;
  // Both logs keep every put in order, so a test can check the value set for the check and the
  // value put back after it.
  std::vector<double> putsMT, putsTT;

  // The out pointer is cleared first, so every failing path leaves null behind, as COM requires; a
  // successful query adds a reference that the caller must release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_ITarmedInput) && queryAnswer != S_OK) return queryAnswer;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_ITarmedInput))
      return E_NOINTERFACE;
    *ppv = static_cast<ITarmedInput*>(this);
    AddRef();
    return S_OK;
  }
  // The count starts at 1 and Release deletes nothing, because the tests create these objects as
  // local variables. Their lifetime is the enclosing scope, whatever the count says.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Initialize(VARIANT_BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetPhysician(MedicalRoleType, BillingRoleType, BSTR, BSTR,
                                         VARIANT_BOOL*) override {
    return S_OK;
  }
  // The strings are freshly allocated and belong to the caller, which has to free them. The
  // VARIANT_BOOL is left unwritten, so the result code is the one answer to rely on.
  HRESULT STDMETHODCALLTYPE GetPhysician(MedicalRoleType* m, BillingRoleType* b, BSTR* p, BSTR* r,
                                         VARIANT_BOOL*) override {
    *m = enMedicalRoleSelfEmployed;
    *b = enBillingRoleBoth;
    *p = SysAllocString(u"7601000000004");
    *r = SysAllocString(u"7601000000004");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPatient(DATE, SexType, VARIANT_BOOL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPatient(DATE* d, SexType* s, VARIANT_BOOL*) override {
    *d = 0.0;
    *s = enMale;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTreatment(CantonType, LawType, TreatmentType, SettlementType, BSTR,
                                         VARIANT_BOOL*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTreatment(CantonType* c, LawType* l, TreatmentType* t,
                                         SettlementType* s, BSTR* e, VARIANT_BOOL*) override {
    *c = enCantonUndefined;
    *l = enKVG;
    *t = enAmbulatory;
    *s = enSettlementElectronic;
    *e = SysAllocString(u"");
    return S_OK;
  }
  // S_FALSE is a success code in COM, so SUCCEEDED holds for it. The dignity and section getters
  // use it to say that there is no entry, and they leave their out parameters unwritten.
  HRESULT STDMETHODCALLTYPE InitDignity(VARIANT_BOOL*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE AddDignity(BSTR, BSTR, VARIANT_BOOL*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetFirstDignity(BSTR, BSTR, BSTR*, BSTR*, VARIANT_BOOL*) override {
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetNextDignity(BSTR*, BSTR*, VARIANT_BOOL*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE InitSection(VARIANT_BOOL*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE AddSection(BSTR, BSTR, VARIANT_BOOL*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetFirstSection(BSTR, BSTR, BSTR*, BSTR*, VARIANT_BOOL*) override {
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetNextSection(BSTR*, BSTR*, VARIANT_BOOL*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* text, VARIANT_BOOL* ok) override {
    *text = SysAllocString(u"foreign");
    *ok = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExternalFactor_MT(DOUBLE* v) override {
    *v = mt;
    return S_OK;
  }
  // The assignment yields the stored value, so this one expression both keeps the factor and logs
  // it. No scaling or range check is applied: a put of -8188000 reads back as -8188000.
  HRESULT STDMETHODCALLTYPE put_ExternalFactor_MT(DOUBLE v) override {
    putsMT.push_back(mt = v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExternalFactor_TT(DOUBLE* v) override {
    *v = tt;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ExternalFactor_TT(DOUBLE v) override {
    putsTT.push_back(tt = v);
    return S_OK;
  }

 private:
  ULONG refs_ = 1;
};

// The arguments of AddTarmedServiceEx that the tests vary.
struct ExArgs {
  double quantity = 1.0;
  LONG session = 1;
  DATE date = 40000.0;
  // Tax points and amounts of 0 cannot lie above a validator answer of zero or more, and factors
  // of 1 change no product. A test that varies none of these therefore passes the comparisons.
  double unitMT = 0.0, unitFactorMT = 1.0, scalingMT = 1.0, amountMT = 0.0;
  double unitTT = 0.0, unitFactorTT = 1.0, scalingTT = 1.0, amountTT = 0.0;
  double amount = 0.0, vat = 0.0;
  ObligationType obligation = enObligationYes;
  // With enNo the Ex adder needs an installed validator; enYes lets it store the service without
  // one.
  YesNoType ignore = enNo;
};

class TarmedServicesTest : public request_test::RequestFixture {
 protected:
  void SetUp() override {
    // The host has to run before its script can be fetched, and both come before the base fixture
    // is set up. A fatal assertion inside a called function leaves just that function, hence the
    // explicit check on the next line.
    host_.Start("tarmed-services");
    if (HasFatalFailure()) return;
    // The tests write the validator's answers into this script and read back from it what the
    // validator was given.
    tarmed_ = host_.Script(3);
    RequestFixture::SetUp();
  }
  // The reverse of SetUp: the base fixture is torn down while the host is still running.
  void TearDown() override {
    RequestFixture::TearDown();
    host_.Stop();
  }
  // Left to the individual tests instead of SetUp, because two of them need a request without an
  // installed validator.
  static void RegisterOlvane() { FakeValidatorHost::Register(CLSID_Olvane); }
  // An input from the request; with the validator registered it forwards
  // to the validator's input object and the session is open.
  CComPtr<ITarmedInput> NewInput() {
    ITarmedInput* raw = nullptr;
    EXPECT_EQ(request_->get_CreateTarmedInput(&raw), S_OK);
    CComPtr<ITarmedInput> input;
    // Attach takes over the reference that the getter handed out without adding another; a plain
    // assignment would add one and leak the object.
    input.Attach(raw);
    return input;
  }
  // An input of our own that keeps its values itself.
  static CComPtr<ITarmedInput> LocalInput() {
    CComObject<CTarmedInput>* object = nullptr;
    EXPECT_EQ(CComObject<CTarmedInput>::CreateInstance(&object), S_OK);
    CComPtr<ITarmedInput> input;
    // CreateInstance returns an object with a reference count of zero, so this query takes the
    // first reference and the smart pointer then owns the object.
    object->QueryInterface(IID_ITarmedInput, reinterpret_cast<void**>(&input));
    return input;
  }
  // The validator's answers for a service of MT 10 / TT 5 tax points and
  // 20 + 5 francs.
  void ScriptService() {
    // Factors and scalings differ from the 1.0 that ExArgs passes, so a stored value shows whether
    // it came from the caller or the validator. The two amounts add up to the 25 the tests expect
    // as the total.
    tarmed_->taxPointMT = 10.0;
    tarmed_->taxPointTT = 5.0;
    tarmed_->scalingMT = 0.93;
    tarmed_->scalingTT = 1.1;
    tarmed_->unitFactorMT = 0.89;
    tarmed_->unitFactorTT = 0.91;
    tarmed_->amountMT = 20.0;
    tarmed_->amountTT = 5.0;
    tarmed_->recordId = 4711;
  }
  // Status and ok may be null; locals then take the answers. Those locals start at -1 and
  // VARIANT_FALSE and are dropped on return, so a test that wants to see the answers must pass its
  // own variables.
  HRESULT AddEx(ITarmedInput* input, const ExArgs& a, LONG* status = nullptr,
                VARIANT_BOOL* ok = nullptr) {
    LONG s = -1;
    VARIANT_BOOL b = VARIANT_FALSE;
    return request_->AddTarmedServiceEx(
        input, Text("00.0010"), Text("ref"), a.quantity, a.session, a.date,
        static_cast<SideType>(0), Text("Konsultation"), a.unitMT, a.unitFactorMT, a.scalingMT,
        a.amountMT, a.unitTT, a.unitFactorTT, a.scalingTT, a.amountTT, a.amount, a.vat,
        a.obligation, Text("remark"), a.ignore, 7, status ? status : &s, ok ? ok : &b);
  }
  HRESULT Add(ITarmedInput* input, YesNoType ignore = enNo,
              ObligationType obligation = enObligationYes, double vat = 0.0,
              VARIANT_BOOL* ok = nullptr, LONG* status = nullptr) {
    LONG s = -1;
    VARIANT_BOOL b = VARIANT_FALSE;
    // The MT factor is passed as -0.89 on purpose: the record is expected to hold 0.89, while the
    // trace shows the value with its sign.
    return request_->AddTarmedService(
        input, Text("00.0010"), Text("ref"), 1.0, 1, 40000.0, static_cast<SideType>(1), ignore, 9,
        -0.89, 0.91, vat, obligation, Text("remark"), status ? status : &s, ok ? ok : &b);
  }
  // The list must not be empty. The reference points into the request's own list, so read it
  // before adding the next service.
  const TarmedRecord& Last() const { return request_->TarmedServices().back(); }

  FakeValidatorHost host_;
  FakeValidatorScript* tarmed_ = nullptr;
};

// A tax point that is too high and an amount that is too high are treated differently. The first
// leaves an abort code and a text but the service is stored with result 0; the second refuses the
// service. Values below the validator's pass without a message.
TEST_F(TarmedServicesTest, ExComparesTaxPointsAndAmountWithTheValidator) {
  RegisterOlvane();
  ScriptService();
  CComPtr<ITarmedInput> input = NewInput();
  struct Case {
    const char* name;
    double unitMT, unitTT, amount;
    HRESULT result;
    LONG abortCode;
    const char* text;
  };
  // The script gives 10, 5 and 20 + 5 = 25. A given 10.01 is still accepted against 10, while
  // 10.02 brings the message; for the amount, 25.01 passes and 25.02 is refused.
  const Case cases[] = {
      {"tax point MT above", 10.02, 5.0, 25.0, 0, 242 + 513,
       "Der Taxpunkt für Leistung '00.0010' muss '10' statt '10.02' sein!\n"},
      {"tax point TT above", 10.0, 5.5, 25.0, 0, 242 + 513,
       "Der Taxpunkt für Leistung '00.0010' muss '5' statt '5.5' sein!\n"},
      {"amount above", 10.0, 5.0, 25.02, 241 + 513, 241 + 513,
       "Der Betrag für Leistung '00.0010' muss '25' statt '25.02' sein!\n"},
      {"within the tolerance", 10.01, 5.01, 25.01, 0, 0, ""},
      {"below", 9.0, 4.0, 24.0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = request_->TarmedServices().size();
    ExArgs a;
    a.unitMT = c.unitMT;
    a.unitTT = c.unitTT;
    a.amount = c.amount;
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(AddEx(input, a, nullptr, &ok), c.result);
    EXPECT_EQ(ok, c.result == 0 ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(AbortInfo::lastCode, c.abortCode);
    EXPECT_EQ(AbortText(), c.text);
    // The size is asserted before the record is read, because after a refusal the last record
    // would belong to an earlier case.
    ASSERT_EQ(request_->TarmedServices().size(), before + (c.result == 0 ? 1 : 0));
    if (c.result == 0) {
      EXPECT_EQ(Last().dUnitMT, c.unitMT) << "the given values are kept";
      EXPECT_EQ(Last().dAmount, c.amount);
      EXPECT_EQ(Last().dUnitInternalScalingFactorMT, 1.0);
      EXPECT_NE(Last().lRecordID, 4711) << "numbered by the request";
    }
  }
  // Of the five cases the one with the amount above is refused, so four are counted. The two with
  // a tax point message are among them.
  EXPECT_EQ(request_->ExServiceCount(), 4);
}

// This adder has no parameters for tax points, scalings or amounts, so those fields of the record
// can be filled from the validator alone. The total is the sum of its two amounts, 20 + 5 = 25.
TEST_F(TarmedServicesTest, AddTarmedServiceTakesTheValidatorsValues) {
  RegisterOlvane();
  ScriptService();
  tarmed_->statusOut = 12;
  CComPtr<ITarmedInput> input = NewInput();
  LONG status = -1;
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(Add(input, enNo, enObligationYes, 0.0, &ok, &status), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(status, 12);
  const TarmedRecord& r = Last();
  EXPECT_EQ(r.dUnitMT, 10.0);
  EXPECT_EQ(r.dUnitTT, 5.0);
  EXPECT_EQ(r.dUnitInternalScalingFactorMT, 0.93);
  EXPECT_EQ(r.dUnitInternalScalingFactorTT, 1.1);
  EXPECT_EQ(r.dUnitFactorMT, 0.89) << "the magnitude of the given value";
  EXPECT_EQ(r.dAmountMT, 20.0);
  EXPECT_EQ(r.dAmountTT, 5.0);
  EXPECT_EQ(r.dAmount, 25.0);
  // The record number is the validator's own here, unlike in the Ex adder, where the request
  // numbers the service itself.
  EXPECT_EQ(r.lRecordID, 4711);
  EXPECT_EQ(r.bstrText.ToUtf8(), "fake service");
  EXPECT_EQ(r.bstrTariffType.ToUtf8(), "001");
  EXPECT_EQ(r.lStatus, 12);
  EXPECT_EQ(r.lHook, 9);
  EXPECT_EQ(std::u16string(tarmed_->validatedCode), u"00.0010");
  EXPECT_EQ(std::u16string(tarmed_->validatedReference), u"ref");
  EXPECT_EQ(tarmed_->validatedSide, static_cast<SideType>(1));
  EXPECT_EQ(tarmed_->validatedHook, 9);
  EXPECT_EQ(request_->ExServiceCount(), 0);
  EXPECT_EQ(request_->IgnoredServiceCount(), 0);
  ASSERT_FALSE(recorder_.traces.empty());
  // The trace is written with the arguments as they came in, so the factor reads -0.890000
  // although the record holds 0.89. The last field is the status that came back, 12.
  EXPECT_EQ(recorder_.traces.back(),
            comrt::format("0\tIMDInvoiceRequest\tAddTarmedService\t%x\t00.0010\tref\t1.000000\t1\t"
                          "40000.000000\t1\t0\t9\t-0.890000\t0.910000\t0.000000\t1\tremark\t12",
                          static_cast<const void*>(input.p)));
}

TEST_F(TarmedServicesTest, TheIgnoreFlagSkipsOnlyTheExChecksAndIsCounted) {
  // Without any validator installed.
  CComPtr<ITarmedInput> input = NewInput();
  ExArgs a;
  a.ignore = enYes;
  // The counter is global and other tests may have moved it, so the expected numbers are taken
  // relative to its value here.
  const int32_t before = g_lTarmedRecordCounter.load();
  ASSERT_EQ(AddEx(input, a), S_OK);
  EXPECT_EQ(Last().lRecordID, before + 1);
  ASSERT_EQ(AddEx(input, a), S_OK);
  EXPECT_EQ(Last().lRecordID, before + 2);
  EXPECT_EQ(request_->ExServiceCount(), 2);
  EXPECT_EQ(request_->IgnoredServiceCount(), 2);
  // Reset clears the request's own counts; the record counter is shared and runs on, so numbers
  // are not handed out twice after a reset.
  request_->Reset();
  EXPECT_EQ(request_->ExServiceCount(), 0);
  EXPECT_EQ(g_lTarmedRecordCounter.load(), before + 2) << "never reset";

  // AddTarmedService validates anyway.
  RegisterOlvane();
  ScriptService();
  // A new input is needed, because the earlier one was created before the validator was
  // registered.
  input = NewInput();
  ASSERT_EQ(Add(input, enYes), S_OK);
  EXPECT_EQ(tarmed_->validates, 1);
  EXPECT_EQ(tarmed_->validatedIgnore, enYes);
  EXPECT_EQ(Last().lRecordID, 4711);
  // Counting starts again at zero after the Reset above: the ignore flag is counted for this adder
  // too, while the Ex count stays at 0.
  EXPECT_EQ(request_->IgnoredServiceCount(), 1);
  EXPECT_EQ(request_->ExServiceCount(), 0);
}

TEST_F(TarmedServicesTest, WithoutTheValidatorAServiceIsRefused) {
  CComPtr<ITarmedInput> input = NewInput();
  ASSERT_TRUE(input);
  // Starts as true so that the check below proves the refusal wrote false.
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(Add(input, enNo, enObligationYes, 0.0, &ok), 618);
  EXPECT_EQ(ok, VARIANT_FALSE);
  // The validator's library is not registered in the store: the second line
  // names the store and the command that registers it.
  const std::string store = comrt_RegistryStorePath();
  EXPECT_EQ(AbortText(),
            "Der tarmedValidator ist nicht installiert, die Leistung kann nicht geprüft werden!\n"
            "Die Komponente 'libOlvane.so' ist im Registry-Speicher '" +
                store +
                "' nicht registriert. Registrieren mit: " CORVANTA_BIN_DIR "/regsvr --store " +
                store + " " CORVANTA_BIN_DIR "/libOlvane.so\n");
  // The default arguments carry enNo, so the Ex adder needs the validator as well and refuses with
  // the same code.
  EXPECT_EQ(AddEx(input, ExArgs{}), 618);
  EXPECT_TRUE(request_->TarmedServices().empty());
  EXPECT_TRUE(request_->EanParties().empty());
}

TEST_F(TarmedServicesTest, ValidatorRefusalAndFailingInputStoreNothing) {
  RegisterOlvane();
  CComPtr<ITarmedInput> input = NewInput();
  // A result of 3 would pass SUCCEEDED, yet it counts as a refusal: anything stored here would
  // show in the empty list check at the end. The code is handed on unchanged, as the result and as
  // the last abort code.
  tarmed_->validateResult = 3;
  tarmed_->abortText = u"code unknown";
  EXPECT_EQ(AddEx(input, ExArgs{}), 3);
  EXPECT_EQ(AbortInfo::lastCode, 3);
  EXPECT_EQ(AbortText(), "code unknown\n");

  // The validator accepts again, so the next failure can come from the input object alone. Its
  // result code and its abort text reach the caller unchanged.
  tarmed_->validateResult = S_OK;
  tarmed_->innerFailSlot = 13;  // GetTreatment
  tarmed_->innerResult = static_cast<HRESULT>(0x80040301);
  EXPECT_EQ(AddEx(input, ExArgs{}), static_cast<HRESULT>(0x80040301));
  EXPECT_EQ(AbortText(), "inner refusal\n");
  EXPECT_EQ(AbortInfo::lastCode, static_cast<LONG>(0x80040301));

  LONG status = -1;
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(request_->AddTarmedService(nullptr, nullptr, nullptr, 1, 1, 1, static_cast<SideType>(0),
                                       enNo, 0, 1, 1, 0, enObligationYes, nullptr, &status, &ok),
            E_POINTER);
  // The status is cleared from -1 to 0 even when the input pointer is null.
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(request_->TarmedServices().empty());
}

TEST_F(TarmedServicesTest, QuantityChangedWithCode17TakesAllTheValidatorsValues) {
  RegisterOlvane();
  ScriptService();
  CComPtr<ITarmedInput> input = NewInput();
  struct Case {
    const char16_t* code;
    double quantityOut;
    bool takesAll;
  };
  // A blank before the code does not matter. The last row has the right code, but a change from 1
  // to 1.01 is too small to count, so the caller's prices stay. The new quantity itself is stored
  // in all four rows.
  const Case cases[] = {
      {u"17", 3.0, true}, {u" 17", 3.0, true}, {u"5", 3.0, false}, {u"17", 1.01, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quantityOut);
    tarmed_->changeQuantity = true;
    tarmed_->quantityOut = c.quantityOut;
    tarmed_->quantityChangeCode = c.code;
    ExArgs a;
    // These values lie below the validator's 10 and 25, so the comparison does not refuse the
    // service. The amount is 2 + 1 = 3, which keeps it apart from the validator's 25.
    a.unitMT = 8.0;
    a.unitFactorMT = 0.5;
    a.amountMT = 2.0;
    a.amountTT = 1.0;
    a.amount = 3.0;
    ASSERT_EQ(AddEx(input, a), S_OK);
    const TarmedRecord& r = Last();
    EXPECT_EQ(r.dQuantity, c.quantityOut);
    EXPECT_EQ(r.dUnitMT, c.takesAll ? 10.0 : 8.0);
    EXPECT_EQ(r.dUnitFactorMT, c.takesAll ? 0.89 : 0.5);
    EXPECT_EQ(r.dUnitFactorTT, c.takesAll ? 0.91 : 1.0);
    EXPECT_EQ(r.dUnitInternalScalingFactorTT, c.takesAll ? 1.1 : 1.0);
    EXPECT_EQ(r.dAmount, c.takesAll ? 25.0 : 3.0);
  }
}

TEST_F(TarmedServicesTest, AutomaticObligationFollowsTheValidatorsCode) {
  RegisterOlvane();
  CComPtr<ITarmedInput> input = NewInput();
  struct Case {
    ObligationType given;
    LONG code;
    HRESULT answer;
    ObligationType stored;
  };
  // Codes 2 and 17 turn the automatic setting into no, and code 5 gives yes. When the query fails
  // the service counts as obligatory, whatever code is scripted. An explicit yes or no from the
  // caller is kept.
  const Case cases[] = {
      {enObligationAutomatic, 2, S_OK, enObligationNo},
      {enObligationAutomatic, 17, S_OK, enObligationNo},
      {enObligationAutomatic, 5, S_OK, enObligationYes},
      {enObligationAutomatic, 2, E_FAIL, enObligationYes},
      {enObligationYes, 2, S_OK, enObligationYes},
      {enObligationNo, 5, S_OK, enObligationNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.given << " " << c.code);
    tarmed_->obligationCode = c.code;
    tarmed_->obligationResult = c.answer;
    ExArgs a;
    a.obligation = c.given;
    ASSERT_EQ(AddEx(input, a), S_OK);
    EXPECT_EQ(Last().eIsObligatory, c.stored);
  }
}

TEST_F(TarmedServicesTest, ABillingRoleWithoutTheOtherPartsAmountDropsItsTaxPoints) {
  RegisterOlvane();
  ScriptService();
  CComPtr<ITarmedInput> input = NewInput();
  VARIANT_BOOL ok = VARIANT_FALSE;
  struct Case {
    BillingRoleType role;
    double amountMT, amountTT;
    double unitMT, unitTT;
  };
  // A tax point is dropped when the role covers just the other part and the amount of its own part
  // is 0: role MT with amounts 20 and 0 stores 10 and 0. With 5 francs TT the 5 points stay, and
  // the role for both keeps its points even when both amounts are 0.
  const Case cases[] = {
      {enBillingRoleMT, 20.0, 0.0, 10.0, 0.0},
      {enBillingRoleMT, 20.0, 5.0, 10.0, 5.0},
      {enBillingRoleTT, 0.0, 5.0, 0.0, 5.0},
      {enBillingRoleBoth, 0.0, 0.0, 10.0, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    ASSERT_EQ(input->SetPhysician(enMedicalRoleSelfEmployed, c.role, nullptr, nullptr, &ok), S_OK);
    tarmed_->amountMT = c.amountMT;
    tarmed_->amountTT = c.amountTT;
    ASSERT_EQ(Add(input), S_OK);
    EXPECT_EQ(Last().dUnitMT, c.unitMT);
    EXPECT_EQ(Last().dUnitTT, c.unitTT);
  }
}

// The validator sees unit factor x external factor; the caller's factors
// are exactly its own again afterwards, also when the service is refused.
TEST_F(TarmedServicesTest, TheCallersFactorsComeBackExactly) {
  RegisterOlvane();
  CComPtr<ITarmedInput> forwarding = NewInput();
  CComPtr<ITarmedInput> local = LocalInput();
  for (ITarmedInput* input : {forwarding.p, local.p}) {
    for (HRESULT answer : {S_OK, static_cast<HRESULT>(3)}) {
      SCOPED_TRACE(testing::Message() << (input == local.p ? "local " : "forwarding ") << answer);
      ASSERT_EQ(input->put_ExternalFactor_MT(0.92), S_OK);
      ASSERT_EQ(input->put_ExternalFactor_TT(0.5), S_OK);
      tarmed_->validateResult = answer;
      // Cleared after the two puts above, so the trace check at the end of the loop sees just what
      // the adder did. Setting and restoring the factors must not show up as puts by the caller.
      recorder_.traces.clear();
      ExArgs a;
      a.unitFactorMT = 0.89;
      a.unitFactorTT = 1.0;
      EXPECT_EQ(AddEx(input, a), answer);
      // The validator sees the product with a negative sign: 0.89 x 0.92 gives -0.8188 for MT, and
      // 1.0 x 0.5 gives -0.5 for TT.
      EXPECT_DOUBLE_EQ(tarmed_->seenFactorMT, -(0.89 * 0.92));
      EXPECT_DOUBLE_EQ(tarmed_->seenFactorTT, -0.5);
      double mt = 0.0, tt = 0.0;
      input->get_ExternalFactor_MT(&mt);
      input->get_ExternalFactor_TT(&tt);
      // Compared exactly, not within a rounding tolerance: dividing the product by the unit factor
      // again could miss 0.92 in the last digit.
      EXPECT_EQ(mt, 0.92);
      EXPECT_EQ(tt, 0.5);
      for (const std::string& t : recorder_.traces)
        EXPECT_EQ(t.find("ITarmedInput\tput_ExternalFactor_MT"), std::string::npos) << t;
    }
  }
}

// A tax-point value the scaled form cannot carry would leave the input's own
// factor in place and the validator would price at it: such a service is
// refused before the validator sees it, and the caller's factors stay.
TEST_F(TarmedServicesTest, FactorsTheScaledFormCannotCarryRefuseTheService) {
  RegisterOlvane();
  ScriptService();
  CComPtr<ITarmedInput> input = NewInput();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double unitFactorMT, unitFactorTT;
    const char* insert;
  };
  // With external factors of 1 the product is the given factor itself, so the message names that
  // value. For 0.005 the scaled form would be 50000. The third row shows that one bad factor on
  // the TT side is enough.
  const Case cases[] = {
      {0.005, 1.0, "0.005"},  // 0.005 x 1e7 does not read as scaled
      {inf, 1.0, "INF"},
      {1.0, -inf, "INF"},  // the adders keep the magnitude
      {std::nan(""), 1.0, "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.insert);
    ASSERT_EQ(input->put_ExternalFactor_MT(1.0), S_OK);
    ASSERT_EQ(input->put_ExternalFactor_TT(1.0), S_OK);
    const int validates = tarmed_->validates;
    ExArgs a;
    a.unitFactorMT = c.unitFactorMT;
    a.unitFactorTT = c.unitFactorTT;
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(AddEx(input, a, nullptr, &ok), 244 + 513);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(AbortText(),
              std::string("Der gesetzte Taxpunkt-Wert '") + c.insert + "' ist ungültig!\n");
    // The count of validations must not move, which proves that the refusal comes before the
    // validator is called.
    EXPECT_EQ(tarmed_->validates, validates);
    double mt = 0.0, tt = 0.0;
    input->get_ExternalFactor_MT(&mt);
    input->get_ExternalFactor_TT(&tt);
    EXPECT_EQ(mt, 1.0);
    EXPECT_EQ(tt, 1.0);
  }
  EXPECT_TRUE(request_->TarmedServices().empty());
}

TEST_F(TarmedServicesTest, ForeignInputsGetTheScaledFormBackAndFailuresTouchNothing) {
  RegisterOlvane();
  // Not passed to the adder itself; creating it from the request opens the validator's session,
  // which the foreign inputs below do not do.
  CComPtr<ITarmedInput> opened = NewInput();
  ForeignInput foreign;
  foreign.mt = 0.92;
  foreign.tt = 1.0;
  ExArgs a;
  a.unitFactorMT = 0.89;
  a.unitFactorTT = 0.5;
  ASSERT_EQ(AddEx(&foreign, a), S_OK);
  // The first put is the scaled product, 0.89 x 0.92 x -10000000 = -8188000, the second the old
  // factor in scaled form, 9200000. The factors are multiplied in this order because the doubles
  // are compared exactly.
  EXPECT_EQ(foreign.putsMT, (std::vector<double>{0.89 * 0.92 * -10000000.0, 0.92 * 10000000.0}));
  EXPECT_EQ(foreign.putsTT, (std::vector<double>{0.5 * 1.0 * -10000000.0, 10000000.0}));

  // A failing query for the interface raises inside the check; the result
  // is the frame's failure and the factors are not touched.
  for (HRESULT answer : {E_UNEXPECTED, E_NOINTERFACE}) {
    SCOPED_TRACE(answer);
    ForeignInput failing;
    failing.queryAnswer = answer;
    failing.mt = 0.92;
    VARIANT_BOOL ok = VARIANT_TRUE;
    LONG status = -1;
    // Both scripted answers end as E_FAIL, so the caller does not see the original query result;
    // status and ok are cleared as well.
    EXPECT_EQ(AddEx(&failing, a, &status, &ok), E_FAIL);
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(status, 0);
    EXPECT_NE(AbortInfo::lastCode, 0);
    EXPECT_TRUE(failing.putsMT.empty() && failing.putsTT.empty());
    EXPECT_EQ(failing.mt, 0.92);
  }
  // The one stored service is the first, from the input that answered the query.
  EXPECT_EQ(request_->TarmedServices().size(), 1u);
}

TEST_F(TarmedServicesTest, FactorRestoreHoldsWhenTheScopeIsLeftByAnException) {
  RegisterOlvane();
  CComPtr<ITarmedInput> forwarding = NewInput();
  CComPtr<ITarmedInput> local = LocalInput();
  ForeignInput foreign;
  for (ITarmedInput* input : {forwarding.p, local.p, static_cast<ITarmedInput*>(&foreign)}) {
    ASSERT_EQ(input->put_ExternalFactor_MT(0.92), S_OK);
    // This is a value whose scaled form is not accepted, as the test of the refused factors shows,
    // so a restore through the scaled put would not bring it back on the request's own input
    // class.
    ASSERT_EQ(input->put_ExternalFactor_TT(0.005), S_OK);
    try {
      // The guard has to be created before the puts, since it remembers the factors it finds. It
      // is declared inside the try block, so unwinding has already put them back when the values
      // are read below.
      ExternalFactorRestore restore(input);
      input->put_ExternalFactor_MT(-5000000.0);
      input->put_ExternalFactor_TT(-7000000.0);
      throw std::runtime_error("check failed");
    } catch (const std::runtime_error&) {
    }
    double mt = 0.0, tt = 0.0;
    input->get_ExternalFactor_MT(&mt);
    input->get_ExternalFactor_TT(&tt);
    if (input == &foreign) {
      // The guard puts 0.92 back as 9200000 and 0.005 as 50000, and this object stores what it is
      // given.
      EXPECT_EQ(mt, 0.92 * 10000000.0) << "a foreign object only knows the scaled put";
      EXPECT_EQ(tt, 0.005 * 10000000.0);
    } else {
      EXPECT_EQ(mt, 0.92);
      EXPECT_EQ(tt, 0.005);
    }
  }
}

TEST_F(TarmedServicesTest, OneValidEanStandsInForTheOtherAndTheRegisterSharesEntries) {
  RegisterOlvane();
  CComPtr<ITarmedInput> input = NewInput();
  VARIANT_BOOL ok = VARIANT_FALSE;
  // "123" is not a valid EAN, so the responsible party's number is stored for the provider too.
  ASSERT_EQ(input->SetPhysician(enMedicalRoleSelfEmployed, enBillingRoleBoth, Text("123"),
                                Text(kEan), &ok),
            S_OK);
  ASSERT_EQ(AddEx(input, ExArgs{}), S_OK);
  EXPECT_EQ(Last().bstrProviderEanParty.ToUtf8(), kEan);
  EXPECT_EQ(Last().bstrResponsibleEanParty.ToUtf8(), kEan);
  ASSERT_EQ(AddEx(input, ExArgs{}), S_OK);
  ASSERT_EQ(input->SetPhysician(enMedicalRoleSelfEmployed, enBillingRoleBoth, Text(kEan2),
                                Text(kEan), &ok),
            S_OK);
  ASSERT_EQ(AddEx(input, ExArgs{}), S_OK);
  const auto& list = request_->TarmedServices();
  // Three services with two parties each leave two entries: the first two services share entry 0,
  // and the third adds its provider as entry 1 while its responsible party again finds entry 0.
  ASSERT_EQ(request_->EanParties().size(), 2u);
  EXPECT_EQ(request_->EanParties()[0].ToUtf8(), kEan);
  EXPECT_EQ(request_->EanParties()[1].ToUtf8(), kEan2);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(list[i].lProviderEanIndex, 0);
    EXPECT_EQ(list[i].lResponsibleEanIndex, 0);
  }
  EXPECT_EQ(list[2].lProviderEanIndex, 1);
  EXPECT_EQ(list[2].lResponsibleEanIndex, 0);
}

TEST_F(TarmedServicesTest, RegisterTakesTheLastEqualEntryAndKeepsGivenIndices) {
  // The list is written directly, since registering through the request would share the entry and
  // not produce the duplicate "A".
  Fields(*request_).m_eanParties = {CBstrEx("A"), CBstrEx("B"), CBstrEx("A")};
  LONG provider = -1, responsible = -1;
  // "A" is found at 0 and 2, and the later one wins. "a" matches nothing and its index is still
  // -1, so it is appended as entry 3.
  request_->RegisterServiceEans(CBstrEx("A"), CBstrEx("a"), provider, responsible);
  EXPECT_EQ(provider, 2);
  EXPECT_EQ(responsible, 3) << "the comparison is exact";
  provider = 9;
  responsible = 8;
  // "C" is not in the list, but its index of 9 is already given, so it is kept and nothing is
  // appended. "B" is found, and its position 1 replaces the given 8. The list therefore stays at
  // four entries.
  request_->RegisterServiceEans(CBstrEx("C"), CBstrEx("B"), provider, responsible);
  EXPECT_EQ(provider, 9);
  EXPECT_EQ(responsible, 1);
  EXPECT_EQ(request_->EanParties().size(), 4u);
}

TEST_F(TarmedServicesTest, SessionRidesInTheDateAndTheVatRateIsAFraction) {
  RegisterOlvane();
  CComPtr<ITarmedInput> input = NewInput();
  ExArgs a;
  a.session = 3;
  a.date = 39995.0;
  ASSERT_EQ(AddEx(input, a), S_OK);
  // The session number is added to the date as billionths of a day: 39995 + 3 x 0.000000001. The
  // validator and the stored record get the same combined value, and the number is also kept on
  // its own.
  EXPECT_EQ(tarmed_->validatedDate, 39995.000000003);
  EXPECT_EQ(tarmed_->validatedSession, 3);
  EXPECT_EQ(Last().dDate, 39995.000000003);
  EXPECT_EQ(Last().lSessionNumber, 3);

  // Rates from 1 upwards are read as percent and divided by 100, so 7.6 becomes 0.076 and exactly
  // 1.0 becomes 0.01. A value of 0.076 is taken as a fraction already, and a negative rate is
  // stored as 0.
  const std::pair<double, double> vats[] = {{7.6, 0.076}, {0.076, 0.076}, {-1.0, 0.0}, {1.0, 0.01}};
  for (const auto& [given, stored] : vats) {
    SCOPED_TRACE(given);
    ASSERT_EQ(Add(input, enNo, enObligationYes, given), S_OK);
    EXPECT_DOUBLE_EQ(Last().dVatRate, stored);
  }
}

}  // namespace
