// The Address object: separate person and company storage, the phone
// cursor, text storage, the abort info it leaves, and the copy from a
// stored record.
#include <array>

#include "request_test_support.h"

namespace request_test {
namespace {

using Phone = std::array<std::string, 4>;

class AddressTest : public RequestFixture {
 protected:
  void SetUp() override {
    RequestFixture::SetUp();
    address_ = NewAddress();
    ASSERT_NE(nullptr, address_.p);
  }
  // The result and status of a GetFirstPhone or GetNextPhone call, and what
  // it handed out.
  HRESULT Next(bool first, Phone& phone, VARIANT_BOOL& status) {
    BSTR t[4] = {};
    const HRESULT hr = first ? address_->GetFirstPhone(&t[0], &t[1], &t[2], &t[3], &status)
                             : address_->GetNextPhone(&t[0], &t[1], &t[2], &t[3], &status);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NE(nullptr, t[i]);
      phone[static_cast<size_t>(i)] = Take(t[i]);
    }
    return hr;
  }
  void Add(std::string_view number) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, address_->AddPhone(Text(number), Text("044"), Text("+41"), Text("1"), &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
  }
  CComPtr<IAddress> address_;
};

TEST_F(AddressTest, ANewObjectIsUndefinedAndEmpty) {
  AddressType type = enAddressCompany;
  EXPECT_EQ(S_OK, address_->get_Type(&type));
  EXPECT_EQ(enAddressUndefined, type);
  BSTR t[6] = {};
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(S_OK, address_->GetPostal(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  for (BSTR text : t) {
    EXPECT_NE(nullptr, text);  // empty, not null
    EXPECT_EQ("", Take(text));
  }
  Phone phone;
  EXPECT_EQ(S_FALSE, Next(true, phone, ok));
  EXPECT_EQ(VARIANT_FALSE, ok);
  EXPECT_EQ((Phone{"", "", "", ""}), phone);
}

TEST_F(AddressTest, PhonesComeInTheOrderAddedAndTheEndIsReported) {
  Add("1");
  Add("2");
  Add("3");
  Phone phone;
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(S_OK, Next(true, phone, ok));
  EXPECT_EQ((Phone{"1", "044", "+41", "1"}), phone);
  EXPECT_EQ(S_OK, Next(false, phone, ok));
  EXPECT_EQ("2", phone[0]);
  EXPECT_EQ(S_OK, Next(false, phone, ok));
  EXPECT_EQ("3", phone[0]);
  EXPECT_EQ(VARIANT_TRUE, ok);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(S_FALSE, Next(false, phone, ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    EXPECT_EQ("", phone[0]);
  }
  // Past the end, a phone added later is seen only from the start again.
  Add("4");
  EXPECT_EQ(S_FALSE, Next(false, phone, ok));
  EXPECT_EQ(S_OK, Next(true, phone, ok));
  EXPECT_EQ("1", phone[0]);
  for (int k = 0; k < 3; ++k) Next(false, phone, ok);
  EXPECT_EQ("4", phone[0]);

  // Initialize removes them all and starts the cursor over.
  ASSERT_EQ(S_OK, address_->Initialize(&ok));
  EXPECT_EQ(-1, static_cast<CAddress*>(address_.p)->m_lPhoneIndex);
  EXPECT_EQ(S_FALSE, Next(true, phone, ok));
}

TEST_F(AddressTest, PersonAndCompanyAreKeptApartAndTheLastSetterNamesTheType) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  address_->SetPerson(Text("Muster"), Text("Hans"), Text("Herr"), Text("Dr."), &ok);
  address_->SetCompany(Text("Muster AG"), Text("Einkauf"), &ok);
  AddressType type = enAddressUndefined;
  address_->get_Type(&type);
  EXPECT_EQ(enAddressCompany, type);
  BSTR p[4] = {};
  ASSERT_EQ(S_OK, address_->GetPerson(&p[0], &p[1], &p[2], &p[3], &ok));
  EXPECT_EQ("Muster", Take(p[0]));
  EXPECT_EQ("Hans", Take(p[1]));
  EXPECT_EQ("Herr", Take(p[2]));
  EXPECT_EQ("Dr.", Take(p[3]));
  BSTR c[2] = {};
  ASSERT_EQ(S_OK, address_->GetCompany(&c[0], &c[1], &ok));
  EXPECT_EQ("Muster AG", Take(c[0]));
  EXPECT_EQ("Einkauf", Take(c[1]));
}

TEST_F(AddressTest, TextsGoThroughTheAnsiCodePageAndNullBecomesEmpty) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, address_->SetOnline(nullptr, Text("Zürich €5 Ω"), &ok));
  BSTR mail = nullptr;
  BSTR url = nullptr;
  ASSERT_EQ(S_OK, address_->GetOnline(&mail, &url, &ok));
  EXPECT_NE(nullptr, mail);
  EXPECT_EQ("", Take(mail));
  EXPECT_EQ("Zürich €5 ?", Take(url));
}

TEST_F(AddressTest, OnlyTheTypeGetterLeavesTheAbortInfoOfAnEarlierCall) {
  log_->SetAbortInfo(0, 109, "Patient");
  AddressType type = enAddressUndefined;
  address_->get_Type(&type);
  BSTR text = nullptr;
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(S_OK, address_->GetAbortInfo(&text, &ok));
  EXPECT_EQ("Patient: Die Adressangaben sind nicht vollständig!\n", Take(text));
  BSTR c[2] = {};
  address_->GetCompany(&c[0], &c[1], &ok);
  Take(c[0]);
  Take(c[1]);
  EXPECT_EQ(0, AbortInfo::lastCode);
  EXPECT_EQ(S_FALSE, address_->GetAbortInfo(&text, &ok));
  Take(text);
}

TEST_F(AddressTest, CopyFromACompanyRecord) {
  AddressRecord record;
  record.eAddressType = enAddressCompany;
  record.bstrFamilyname = record.bstrCompanyname = "Muster AG";
  record.bstrGivenname = record.bstrDepartment = "Einkauf";
  record.bstrLastname = "not read";
  record.bstrCity = "Bern";
  record.phones.resize(2);
  record.phones[0].bstrNumber = "1";
  record.phones[1].bstrNumber = "2";
  record.fax.bstrNumber = "9";
  record.bstrUrl = "www.muster.ch";
  auto* impl = static_cast<CAddress*>(address_.p);
  Add("old");
  impl->CopyFromRecord(record);

  AddressType type = enAddressUndefined;
  address_->get_Type(&type);
  EXPECT_EQ(enAddressCompany, type);
  VARIANT_BOOL ok = VARIANT_FALSE;
  BSTR p[4] = {};
  address_->GetPerson(&p[0], &p[1], &p[2], &p[3], &ok);
  EXPECT_EQ("Muster AG", Take(p[0]));
  EXPECT_EQ("Einkauf", Take(p[1]));
  Take(p[2]);
  Take(p[3]);
  BSTR c[2] = {};
  address_->GetCompany(&c[0], &c[1], &ok);
  EXPECT_EQ("Muster AG", Take(c[0]));
  EXPECT_EQ("Einkauf", Take(c[1]));
  Phone phone;
  Next(true, phone, ok);
  EXPECT_EQ("1", phone[0]);
  Next(false, phone, ok);
  EXPECT_EQ("2", phone[0]);
  EXPECT_EQ(S_FALSE, Next(false, phone, ok));
  EXPECT_EQ("9", Utf8(impl->m_fax.bstrNumber));
  EXPECT_EQ("www.muster.ch", Utf8(impl->m_bstrUrl));
  EXPECT_EQ("Bern", Utf8(impl->m_bstrCity));
}

}  // namespace
}  // namespace request_test
