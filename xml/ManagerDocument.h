// The manager's request document: one per manager, made for it by the
// server module (module/ManagerWiring.cpp) and reached by the manager only
// as its DocumentPort. MakeXml finalises the request and writes it
// (xml/MDInvoiceRequestXml.h), GetXmlContent hands that document to the
// caller with the export mark, LoadRequest fills the request from a stored
// document (xml/MDInvoiceResponseXml.h).
#ifndef CORVANTA_XML_MANAGERDOCUMENT_H
#define CORVANTA_XML_MANAGERDOCUMENT_H

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "model/DocumentPort.h"

class CCorvanta;

class ManagerDocument : public DocumentPort {
 public:
  explicit ManagerDocument(CCorvanta& manager);

  HRESULT GetXmlContent(BSTR* pbstrXml, LONG* plValidationError, LONG* plTimestamp,
                        IMDInvoiceResult** ppIMDInvoiceResult, VARIANT_BOOL* pbStatus) override;
  LONG MakeXml(LONG* plTimestamp, CBstrEx* pbstrXml, LONG* plValidationError,
               bool markExport = false) override;
  HRESULT LoadRequest(const CBstrEx& documentText, LONG loadMode) override;

 private:
  // The manager written for: its request, result, log and output settings.
  CCorvanta& m_manager;
};

#endif
