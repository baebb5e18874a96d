// The invoice form printer under test: a report engine that records what
// is defined (names in the order of their first definition, each with its
// last value) and answers every other call with 0, a form with a fixed
// clock, and a manager whose request the tests fill record by record.
#ifndef CORVANTA_TESTS_PRINT_INVOICE_FORM_TEST_SUPPORT_H
#define CORVANTA_TESTS_PRINT_INVOICE_FORM_TEST_SUPPORT_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FormTestAccess.h"
#include "common/CBstrEx.h"
#include "print/invoice/LLInvoice.h"
#include "print/invoice/ReportEngine.h"
#include "print_test_support.h"

namespace print_test {

// Supplies the form tests with an engine that records definitions, a form whose clock stands
// still, and a fixture that joins both to the manager set up by its base class. A test calls
// ReportForm or ScriptForm, which switch the same form_ between engine_ and its own variable map,
// and reads the outcome back with Variable and Field or with MapValue. Engine and form are fixture
// members, so each test starts with empty lists and a newly initialised form.
inline std::string Utf8(std::u16string_view text) { return CBstrEx(text).ToUtf8(); }

class RecordingEngine : public ReportEngine {
 public:
  struct Entry {
    std::u16string name;
    std::u16string value;
    LONG type = 0;
  };

  // The value is recorded before answer is returned, so a definition is in the list even when the
  // test has the engine report an error.
  int DefineVariable(LONG, std::u16string_view name, std::u16string_view value) override {
    Set(variables, name, value, 0);
    return answer;
  }
  int DefineField(LONG, std::u16string_view name, std::u16string_view value) override {
    Set(fields, name, value, 0);
    return answer;
  }
  int DefineFieldExt(LONG, std::u16string_view name, std::u16string_view value,
                     LONG type) override {
    Set(fields, name, value, type);
    return answer;
  }

  LONG GetVersion(LONG) override { return 0; }
  // A job handle other than 0, the same 1 that ReportForm writes into m_hJob.
  LONG JobOpen(LONG) override { return 1; }
  void JobClose(LONG) override {}
  LONG SetOption(LONG, LONG, LONG) override { return 0; }
  LONG SetOptionString(LONG, LONG, const char*) override { return 0; }
  LONG SelectFileDlgTitleEx(LONG, HWND, const char*, LONG, char*, LONG) override { return 0; }
  LONG DefineVariableStart(LONG) override { return 0; }
  LONG DefineFieldStart(LONG) override { return 0; }
  LONG DefineLayout(LONG, HWND, const char*, LONG, const char*) override { return 0; }
  LONG PrintGetOptionString(LONG, LONG, char* buffer, LONG size) override {
    // Ending the buffer at once makes the caller read an empty option instead of whatever the
    // memory held. A size of 0 leaves no room even for the terminator, so the buffer is not
    // touched.
    if (size > 0) buffer[0] = '\0';
    return 0;
  }
  LONG PrintSetOptionString(LONG, LONG, const char*) override { return 0; }
  LONG PrintWithBoxStart(LONG, LONG, const char*, LONG, LONG, HWND, const char*) override {
    return 0;
  }
  LONG PrintSetOption(LONG, LONG, LONG) override { return 0; }
  LONG PrintGetOption(LONG, LONG) override { return 0; }
  LONG PrintOptionsDialog(LONG, HWND, const char*) override { return 0; }
  LONG PrintGetPrinterInfo(LONG, char* printer, LONG printerSize, char* port,
                           LONG portSize) override {
    // The two buffers are checked separately, since either may be passed with size 0.
    if (printerSize > 0) printer[0] = '\0';
    if (portSize > 0) port[0] = '\0';
    return 0;
  }
  LONG PrintSetBoxText(LONG, const char*, LONG) override { return 0; }
  LONG Print(LONG) override { return 0; }
  LONG PrintFields(LONG) override { return 0; }
  LONG PrintEnableObject(LONG, const char*, LONG) override { return 0; }
  LONG PrintGetRemainingItemsPerTable(LONG, const char*) override { return 0; }
  // Like JobOpen this answers 1 rather than 0, so the printer always appears to be on the first
  // page.
  LONG PrintGetCurrentPage(LONG) override { return 1; }
  LONG PrintFieldsEnd(LONG) override { return 0; }
  LONG PrintEnd(LONG, LONG) override { return 0; }
  LONG PreviewDisplay(LONG, const char*, const char*, HWND) override { return 0; }
  LONG PreviewDeleteFiles(LONG, const char*, const char*) override { return 0; }

  // The value of a name, "<unset>" when it was never defined.
  static std::string Value(const std::vector<Entry>& list, std::u16string_view name) {
    // The first match is the only one, because Set never stores a name twice.
    for (const Entry& e : list)
      if (e.name == name) return Utf8(e.value);
    return "<unset>";
  }
  std::string Variable(std::u16string_view name) const { return Value(variables, name); }
  std::string Field(std::u16string_view name) const { return Value(fields, name); }
  std::vector<std::string> VariableNames() const {
    std::vector<std::string> names;
    for (const Entry& e : variables) names.push_back(Utf8(e.name));
    return names;
  }

  // Public so that tests can also check order, count and type directly.
  std::vector<Entry> variables;
  std::vector<Entry> fields;
  // Result of the three define calls; a test sets a negative value to play a failing engine.
  int answer = 0;

 private:
  // Overwrites a known name in place, so it keeps the position of its first definition: A, B and A
  // again leave A, B with the new value for A. The form's own variable map differs here and moves
  // a name to the end. The type is replaced as well, so a plain DefineField after DefineFieldExt
  // sets it back to 0.
  static void Set(std::vector<Entry>& list, std::u16string_view name, std::u16string_view value,
                  LONG type) {
    for (Entry& e : list)
      if (e.name == name) {
        e.value = value;
        e.type = type;
        return;
      }
    list.push_back(Entry{std::u16string(name), std::u16string(value), type});
  }
};

// 16.12.2026 09:05:03, whenever the form asks.
class TestForm : public LLInvoice {
 public:
  using LLInvoice::LLInvoice;
  SYSTEMTIME LocalNow() const override {
    // The braces zero the fields not set below, so the weekday and the milliseconds are 0.
    SYSTEMTIME now{};
    now.wYear = 2026;
    now.wMonth = 12;
    now.wDay = 16;
    now.wHour = 9;
    now.wMinute = 5;
    now.wSecond = 3;
    return now;
  }
};

// The address helpers fill plain records and can be used on any party, while the two form methods
// return the one form_ in a given mode, so a later call changes the mode for references already
// held.
class InvoiceFormTest : public PrintTest {
 protected:
  // A form of the manager on the report engine (define then fill) or on a
  // layout script (the variable map).
  TestForm& ReportForm() {
    form_.SetLayoutScript(0);
    form_.m_pEngine = &engine_;
    form_.m_hJob = 1;
    return form_;
  }
  TestForm& ScriptForm() {
    // The engine pointer and job handle are left alone; the mode alone decides where definitions
    // go.
    form_.SetLayoutScript(1);
    return form_;
  }
  // A variable of the layout script's map, "<unset>" when absent.
  std::string MapValue(std::u16string_view name) const {
    const std::optional<std::u16string> value = form_.FindVariable(name);
    return value ? Utf8(*value) : "<unset>";
  }

  static void SetPerson(AddressRecord& a, const char* family, const char* given) {
    a.eAddressType = enAddressPerson;
    // The name goes into the general field and into the one specific to persons; SetCompany does
    // the same with the company and department fields.
    a.bstrFamilyname = a.bstrLastname = CBstrEx::FromUtf8(family);
    a.bstrGivenname = a.bstrFirstname = CBstrEx::FromUtf8(given);
  }
  static void SetCompany(AddressRecord& a, const char* company, const char* department) {
    a.eAddressType = enAddressCompany;
    a.bstrFamilyname = a.bstrCompanyname = CBstrEx::FromUtf8(company);
    a.bstrGivenname = a.bstrDepartment = CBstrEx::FromUtf8(department);
  }
  static void SetPostal(AddressRecord& a, const char* street, const char* zip, const char* city,
                        const char* country = "CH") {
    a.bstrStreet = CBstrEx::FromUtf8(street);
    a.bstrZip = CBstrEx::FromUtf8(zip);
    a.bstrCity = CBstrEx::FromUtf8(city);
    a.bstrCountryCode = CBstrEx::FromUtf8(country);
  }
  static PhoneRecord Phone(const char* number, const char* local = "",
                           const char* international = "") {
    PhoneRecord phone;
    phone.bstrNumber = CBstrEx(number);
    phone.bstrLocalCode = CBstrEx(local);
    phone.bstrInternationalCode = CBstrEx(international);
    phone.bstrExt = CBstrEx(u"");
    return phone;
  }

  // Declared before form_ and therefore destroyed after it, so the raw engine pointer in the form
  // stays valid to the end.
  RecordingEngine engine_;
  // Built without an owner, because printing_ is ready only once the base SetUp has run; Init then
  // supplies it.
  TestForm form_{0, nullptr, 0, 0};

  void SetUp() override {
    PrintTest::SetUp();
    form_.Init(0, printing_.get(), 0, 0);
  }
};

}  // namespace print_test

#endif
