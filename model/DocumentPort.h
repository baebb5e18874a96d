// What the manager asks of its request document: the document handed to
// the caller (GetXmlContent), the finalised document that Store puts into
// the mailbox, and the load of a stored document into the request. The
// model declares the port and never sees what implements it; the XML layer
// does, one object per manager, made through the hand-over of
// model/ManagerSubsystems.h. The manager's frame of the COM call (the busy
// flag, the method frame, the outputs, the result, the status, the trace)
// stays the manager's.
#ifndef CORVANTA_MODEL_DOCUMENTPORT_H
#define CORVANTA_MODEL_DOCUMENTPORT_H

#include <string_view>

#include "Corvanta400.h"
#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "model/DocumentText.h"

class DocumentPort {
 public:
  DocumentPort() = default;
  virtual ~DocumentPort() = default;
  DocumentPort(const DocumentPort&) = delete;
  DocumentPort& operator=(const DocumentPort&) = delete;

  // GetXmlContent's document: the finalised request written with the export
  // mark, its validation code and, with the text, its time stamp; the
  // call's result. xml and timestamp stay empty and 0 unless the text goes
  // out (an empty text is told as abort 113).
  virtual HRESULT XmlContent(CBstrEx& xml, LONG& validation, LONG& timestamp) = 0;
  // Finalises the request and writes its document: the finalisation's
  // status, or the writer's when finalisation gave 0. The outputs are the
  // caller's, given as 0, empty and 0. With markExport the document carries
  // the export mark of GetXmlContent.
  virtual LONG MakeXml(LONG* plTimestamp, CBstrEx* pbstrXml, LONG* plValidationError,
                       bool markExport = false) = 0;
  // Writes the request as it was last finalised, without finalising it
  // again, and checks the document against the schema, for a road that puts
  // the invoice elsewhere (paper, PDF): 0 when it is valid, else what
  // MakeXml's writer answers for it, with the same abort text. The text is
  // not kept.
  virtual LONG CheckFinalizedDocument() = 0;
  // Fills the manager's request from a stored document of schema version
  // 400 (a file's UTF-8 bytes or a caller's text), in the loader's load
  // mode.
  virtual HRESULT LoadRequest(const DocumentText& document, LONG loadMode) = 0;
};

#endif
