// The Address object: the caller's form for one postal and contact address
// (a person or a company, postal lines, any number of phones, one fax, an
// e-mail and a web address). It checks nothing; the request judges the
// address when it takes it over.
//
// The person part and the company part are kept apart; only the type tells
// which is meant, so the last of SetPerson and SetCompany wins.
#ifndef CORVANTA_MODEL_CADDRESS_H
#define CORVANTA_MODEL_CADDRESS_H

#include <memory>
#include <vector>

#include "Corvanta400.h"
#include "Corvanta400_dispatch.hpp"
#include "common/CBstrEx.h"
#include "comrt/atl.hpp"
#include "comrt/dispatch.hpp"
#include "comrt/types.h"
#include "model/AddressRecord.h"

class InvoiceBase;

class CAddress : public CComObjectRootEx<CComSingleThreadModel>,
                 public CComCoClass<CAddress, &CLSID_Address>,
                 public ISupportErrorInfo,
                 public comrt::IDispatchImpl<CAddress, IAddress> {
 public:
  CAddress();
  CAddress(const CAddress&) = delete;
  CAddress& operator=(const CAddress&) = delete;

  DECLARE_NO_REGISTRY()

  BEGIN_COM_MAP(CAddress)
  COM_INTERFACE_ENTRY(IAddress)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  // ---- ISupportErrorInfo ----------------------------------------------------
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  // ---- IAddress -----------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE Initialize(VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetPerson(BSTR bstrFamilyname, BSTR bstrGivenname, BSTR bstrSalutation,
                                      BSTR bstrTitle, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetPerson(BSTR* pbstrFamilyname, BSTR* pbstrGivenname,
                                      BSTR* pbstrSalutation, BSTR* pbstrTitle,
                                      VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetCompany(BSTR bstrCompanyName, BSTR bstrDepartment,
                                       VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetCompany(BSTR* pbstrCompanyName, BSTR* pbstrDepartment,
                                       VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetPostal(BSTR bstrStreet, BSTR bstrPoBox, BSTR bstrZip, BSTR bstrCity,
                                      BSTR bstrStateCode, BSTR bstrCountryCode,
                                      VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetPostal(BSTR* pbstrStreet, BSTR* pbstrPoBox, BSTR* pbstrZip,
                                      BSTR* pbstrCity, BSTR* pbstrStateCode, BSTR* pbstrCountryCode,
                                      VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetFax(BSTR bstrNumber, BSTR bstrLocalCode, BSTR bstrInternationalCode,
                                   BSTR bstrExt, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFax(BSTR* pbstrNumber, BSTR* pbstrLocalCode,
                                   BSTR* pbstrInternationalCode, BSTR* pbstrExt,
                                   VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddPhone(BSTR bstrNumber, BSTR bstrLocalCode,
                                     BSTR bstrInternationalCode, BSTR bstrExt,
                                     VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFirstPhone(BSTR* pbstrNumber, BSTR* pbstrLocalCode,
                                          BSTR* pbstrInternationalCode, BSTR* pbstrExt,
                                          VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextPhone(BSTR* pbstrNumber, BSTR* pbstrLocalCode,
                                         BSTR* pbstrInternationalCode, BSTR* pbstrExt,
                                         VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetOnline(BSTR bstrEMail, BSTR bstrUrl,
                                      VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetOnline(BSTR* pbstrEMail, BSTR* pbstrUrl,
                                      VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE get_Type(AddressType* pVal) override;

  // ---- Other operations -------------------------------------------------------
  // The body of Initialize: every text empty, no phones, the cursor before
  // the first phone. Returns 0.
  LONG Reset();
  // Fills the object from a stored address. The texts are shared as they
  // are, without the code-page round trip of the setters; the record's
  // last and first names are not read (the family and given names carry
  // them).
  void CopyFromRecord(const AddressRecord& record);
  HRESULT ReportError(HRESULT code);

  // Index of the phone GetNextPhone returned last; -1 before the first.
  LONG m_lPhoneIndex = -1;
  AddressType m_eAddressType = enAddressUndefined;
  CBstrEx m_bstrFamilyname;
  CBstrEx m_bstrGivenname;
  CBstrEx m_bstrSalutation;
  CBstrEx m_bstrTitle;
  CBstrEx m_bstrCompanyname;
  CBstrEx m_bstrDepartment;
  CBstrEx m_bstrStreet;
  CBstrEx m_bstrPoBox;
  CBstrEx m_bstrZip;
  CBstrEx m_bstrCity;
  CBstrEx m_bstrStateCode;
  CBstrEx m_bstrCountryCode;
  std::vector<PhoneRecord> m_phones;
  PhoneRecord m_fax;
  CBstrEx m_bstrEMail;
  CBstrEx m_bstrUrl;
  // The log object of the request that made the object: a refusal of a
  // text is said in its language, the caller's. Null for an object made
  // elsewhere, which then speaks the user interface's.
  std::shared_ptr<InvoiceBase> m_pLog;
};

#endif
