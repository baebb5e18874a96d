// The manager's request document: one per manager, made for it by the
// server module (module/ManagerWiring.cpp) and reached by the manager only
// as its DocumentPort, on the manager's context. MakeXml finalises the
// request and writes it (xml/writer/MDInvoiceRequestXml.h), XmlContent makes that
// document with the export mark for GetXmlContent, LoadRequest fills the
// request from a stored document (xml/loader/MDInvoiceResponseXml.h).
#ifndef CORVANTA_XML_MANAGERDOCUMENT_H
#define CORVANTA_XML_MANAGERDOCUMENT_H

#include <cstddef>
#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "model/DocumentPort.h"

class ManagerContext;

class ManagerDocument : public DocumentPort {
 public:
  explicit ManagerDocument(ManagerContext& manager);

  HRESULT XmlContent(CBstrEx& xml, LONG& validation, LONG& timestamp) override;
  LONG MakeXml(LONG* plTimestamp, CBstrEx* pbstrXml, LONG* plValidationError,
               bool markExport = false) override;
  LONG CheckFinalizedDocument() override;
  HRESULT LoadRequest(const DocumentText& document, LONG loadMode) override;

 private:
  // The writer's part of MakeXml: the finalised request written and checked.
  LONG WriteFinalized(LONG* plTimestamp, CBstrEx* pbstrXml, LONG* plValidationError,
                      bool markExport);

  // The manager written for: its request, log and output settings.
  ManagerContext& m_manager;
  // The length of the last text written and the services it held. The next
  // text is reserved for as many characters a service: a write of the same
  // invoice again takes what it needs at once, and the memory the caller
  // freed of the last text serves it, rather than a reservation of the
  // estimate's size, mapped afresh for every call.
  std::size_t m_lastChars = 0;
  std::size_t m_lastServices = 0;
};

#endif
