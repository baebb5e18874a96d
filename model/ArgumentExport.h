// The request-call argument export: what the request holds now, written
// back as the arguments of the IMDInvoiceRequest call that stored it.
//
// For a call with n arguments the text is n items and a closing item with
// nothing between them:
//
//   argv1="<value>"@#@argv2="<value>"@#@...argn="<n>"
//
// Codes, enumerations, counts and indices are signed decimals, amounts,
// factors, quantities and dates fixed with six decimals (dates as OLE
// dates), texts as they are. The values are not escaped: the format is read
// by other programs as it stands, so a quote or "@#@" inside a text is
// written unchanged and the reader has to live with it.
//
// A party address goes out as a new Address object; the text carries its
// IAddress pointer as a signed decimal of the full pointer width (0 for a
// party without an address). The caller turns the number back into the
// pointer in the same process and releases it.
#ifndef CORVANTA_MODEL_ARGUMENTEXPORT_H
#define CORVANTA_MODEL_ARGUMENTEXPORT_H

#include <memory>
#include <string>
#include <vector>

#include "Corvanta400.h"
#include "comrt/atl.hpp"
#include "comrt/types.h"
#include "model/AddressRecord.h"
#include "model/ServiceRecords.h"

class CMDInvoiceRequest;
class InvoiceBase;

// What one export produced.
struct CallArguments {
  // The export text; empty where there is nothing to export.
  std::u16string text;
  // S_OK; S_FALSE for an index outside the list; the failure code of making
  // the Address object (the text then carries 0 for it).
  HRESULT hr = S_OK;
  // The Address objects whose pointers the text carries, held until the
  // text has reached the caller; Detach hands each reference over.
  std::vector<CComPtr<IAddress>> addresses;
};

// True when name is one of the exported calls (compared without regard to
// case); out then holds the export. A null or empty name names no call.
// Every other name gives false and an empty out.
bool ExportCallArguments(const CMDInvoiceRequest& request, BSTR name, LONG index,
                         CallArguments& out);

// One service record (24 arguments); an index outside the list gives S_FALSE
// and an empty text. Always true.
bool ExportServiceArguments(LONG index, const std::vector<ServiceRecord>& services,
                            CallArguments& out);
// One Tarmed record (39 arguments), the same way.
bool ExportTarmedArguments(LONG index, const std::vector<TarmedRecord>& services,
                           CallArguments& out);

// A new Address object filled from record, or null (and S_OK) for an
// undefined address, refusing in the language of log (see CAddress). *ppAddress is null on entry
// and on failure.
HRESULT ExportAddressArgument(const AddressRecord& record, const std::shared_ptr<InvoiceBase>& log,
                              IAddress** ppAddress);

#endif
