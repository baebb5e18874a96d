// The manager's hand-over of a stored request document to the loader.

#include "model/CCorvanta.h"
#include "xml/MDInvoiceResponseXml.h"

HRESULT CCorvanta::XmlLoadRequest(const CBstrEx& documentText, LONG loadMode) {
  // One loader per load; it keeps its schema and parse record only as long
  // as the load runs.
  MDInvoiceResponseXml loader;
  return loader.LoadRequest(this, m_pRequest, &documentText, loadMode);
}
