// Stubs of the mailbox interfaces for the scripted fake: every method
// answers E_NOTIMPL until the fake overrides it. Made from the interface
// description once; regenerate when the description changes.
#ifndef CORVANTA_TESTS_XML_FAKE_MAILBOX_STUBS_H
#define CORVANTA_TESTS_XML_FAKE_MAILBOX_STUBS_H

#include "Mailbox.h"

// Every method of IMailboxDocType answering E_NOTIMPL.
class IMailboxDocTypeStub : public IMailboxDocType {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Id(LONG*) override { return E_NOTIMPL; }
};

// Every method of IMailboxParty answering E_NOTIMPL.
class IMailboxPartyStub : public IMailboxParty {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_EanParty(BSTR*) override { return E_NOTIMPL; }
};

// Every method of IMailboxDirectory answering E_NOTIMPL.
class IMailboxDirectoryStub : public IMailboxDirectory {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UpdatePartners(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved13() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsKnownParty(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved15() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved16() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindParty(BSTR, IMailboxParty**) override { return E_NOTIMPL; }
};

// Every method of IMailboxDocument answering E_NOTIMPL.
class IMailboxDocumentStub : public IMailboxDocument {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Priority(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_SenderParty(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved14() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_SenderKind(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved16() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RecipientParty(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved18() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RecipientKind(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved20() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DocumentType(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved22() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved24() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved25() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Packing(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved27() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_State(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_State(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Created(DATE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Created(DATE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved32() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved33() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAttribute(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved35() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved36() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved37() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved38() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved39() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved40() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TestFlag(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved42() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Expiry(DATE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMailboxAddress(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved45() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved46() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved47() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved48() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved49() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved50() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved51() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved52() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved53() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_SubmitDate(DATE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved55() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Tiers(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved57() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Distribution(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved59() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Language(LONG) override { return E_NOTIMPL; }
};

// Every method of IMailboxDocuments answering E_NOTIMPL.
class IMailboxDocumentsStub : public IMailboxDocuments {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Count(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Item(LONG, IMailboxDocument**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Add(IMailboxDocument*) override { return E_NOTIMPL; }
};

// Every method of IMailboxFolder answering E_NOTIMPL.
class IMailboxFolderStub : public IMailboxFolder {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved13() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Documents(IMailboxDocuments**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved15() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved16() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved17() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Transfer() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved19() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved20() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved21() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved22() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentCount(LONG*) override { return E_NOTIMPL; }
};

// Every method of IMailbox answering E_NOTIMPL.
class IMailboxStub : public IMailbox {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDirectory(IMailboxDirectory**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved10() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SelectDocumentType(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved13() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved14() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDebugLevel(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Login(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Logout() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BeginTransfer() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndTransfer() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved20() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved21() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved22() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved23() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved24() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved25() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved26() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved27() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved28() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved29() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NewDocument(LONG, IMailboxDocument**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFolder(LONG, IMailboxFolder**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Advise(IMailboxEvents*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(IMailboxEvents*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetErrorText(HRESULT, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved35() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved36() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOwnerParty(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved38() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved39() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved40() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved41() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved42() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved43() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddDocumentType(BSTR, LONG, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved45() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved46() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDocumentType(BSTR, IMailboxDocType**) override { return E_NOTIMPL; }
};

#endif
