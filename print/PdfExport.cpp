// The PDF export at the end of a print call: each PDF target's page files
// joined into one document by the PDF component, created by its ProgID;
// each page file is deleted once it is drawn, and afterwards every one
// left, written or not.
#include "print/PdfExport.h"

#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>

#include "Pagewright.h"
#include "common/FileHelpers.h"
#include "comrt/atl.hpp"
#include "comrt/format.hpp"
#include "model/CCorvanta.h"
#include "print/ManagerPrinting.h"
#include "print/PrintMessages.h"

namespace {

constexpr LONG kLogCode = 11;

// Settings the component is given (resolution 96, compression and fonts on)
// and those of each page (no rotation, twips).
constexpr LONG kResolution = 96;
constexpr LONG kCompress = 1;
constexpr LONG kEmbedFonts = 1;
constexpr LONG kRotation = 0;
constexpr LONG kUnits = 2;

// A failed operation of the component ends the export; `missing` when the
// component itself is not there (not registered, or it does not start).
struct PdfFailure : std::runtime_error {
  explicit PdfFailure(bool missing = false, HRESULT why = S_OK)
      : std::runtime_error("PDF component"), missing(missing), why(why) {}
  bool missing;
  HRESULT why;  // the failed look-up or creation of a missing component
};

void Check(HRESULT hr) {
  if (FAILED(hr)) throw PdfFailure();
}

template <class T>
CComPtr<T> Create(const char16_t* progId, const char* notFound, const char* notCreated,
                  InvoiceBase& log) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(progId), &clsid);
  if (FAILED(hr)) {
    if (notFound) log.LogMessage(comrt::format(notFound, int(hr)), kLogCode);
    throw PdfFailure(true, hr);
  }
  CComPtr<T> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, T::iid(), reinterpret_cast<void**>(&object));
  if (FAILED(hr) || !object) {
    if (notCreated) log.LogMessage(comrt::format(notCreated, int(hr)), kLogCode);
    throw PdfFailure(true, hr);
  }
  return object;
}

void PreparePage(IPagewrightPage& page) {
  Check(page.put_Units(kUnits));
  Check(page.put_Rotation(kRotation));
}

CComPtr<IPagewrightPage> CurrentPage(IPagewrightDocument& document) {
  CComPtr<IPagewrightPage> page;
  Check(document.GetCurrentPage(&page));
  if (!page) throw PdfFailure();
  PreparePage(*page);
  return page;
}

void SetInfo(IPagewrightDocument& document) {
  CComPtr<IPagewrightDocInfo> info;
  Check(document.GetDocumentInfo(&info));
  if (!info) throw PdfFailure();
  Check(info->put_Author(CBstrEx(pdf_info::kAuthor)));
  Check(info->put_Creator(CBstrEx(pdf_info::kCreator)));
  Check(info->put_Keywords(CBstrEx(pdf_info::kKeywords)));
  Check(info->put_Title(CBstrEx(pdf_info::kTitle)));
  Check(info->put_Subject(CBstrEx(pdf_info::kSubject)));
}

void WriteGroup(IPagewrightDocument& document, const EmfGroup& group, InvoiceBase& log) {
  Check(document.SetOutputFile(group.bstrPdfFile));
  Check(document.put_Compress(kCompress));
  Check(document.put_EmbedFonts(kEmbedFonts));
  Check(document.put_Resolution(kResolution));
  SetInfo(document);
  Check(document.BeginDocument());
  CComPtr<IPagewrightPage> page = CurrentPage(document);
  std::map<std::string, int> uses;
  for (const CBstrEx& file : group.emfFiles) ++uses[file.ToUtf8()];
  for (std::size_t i = 0; i < group.emfFiles.size(); ++i) {
    const CBstrEx& file = group.emfFiles[i];
    if (!FileExists(file)) {
      log.LogMessage(comrt::format("EMF does not exist: [%ls]", file.View()), kLogCode);
      continue;
    }
    // A missing file still takes its position: from the second on, every
    // file starts a new page.
    if (i > 0) {
      Check(document.AddPage());
      page = CurrentPage(document);
    }
    CComPtr<IPagewrightEmfInfo> info =
        Create<IPagewrightEmfInfo>(u"Pagewright.EMFFileInfo", nullptr, nullptr, log);
    Check(info->SetFile(file));
    LONG pageA = 0, pageB = 0, fileA = 0, fileB = 0;
    Check(page->GetExtentA(&pageA));
    Check(info->GetExtentA(&fileA));
    Check(page->GetExtentB(&pageB));
    Check(info->GetExtentB(&fileB));
    info.Release();
    if (fileA <= 0 || fileB <= 0) throw PdfFailure();
    Check(page->DrawEmf(file, 0.0, 0.0, double(pageA) / double(fileA),
                        double(pageB) / double(fileB)));
    // Drawn for the last time (copies list a file again): the page file
    // holds the patient's data and is kept no longer than the export needs.
    if (--uses[file.ToUtf8()] == 0) ::unlink(file.ToUtf8().c_str());
  }
  Check(document.EndDocument());
}

}  // namespace

void RemovePageFiles(std::vector<CBstrEx>& files) {
  for (const CBstrEx& file : files) ::unlink(file.ToUtf8().c_str());
  files.clear();
}

LONG ManagerPrinting::WritePdf(std::vector<EmfGroup>& groups) {
  using namespace print_message;
  InvoiceBase& log = *m_manager.m_pLog;
  LONG result = 0;
  // A target whose jobs printed but wrote no page (a document without
  // pages, a preview closed without printing) gets no PDF: that is said.
  for (const EmfGroup& group : groups)
    if (group.bPagesAsked && group.emfFiles.empty() && !group.bstrPdfFile.IsEmpty())
      result = log.SetAbortInfo(0, kPdfWithoutPages, group.bstrPdfFile.GetAnsi());
  std::size_t pages = 0;
  for (const EmfGroup& group : groups) pages += group.emfFiles.size();
  if (pages == 0) {
    groups.clear();
    return result;
  }

  const EmfGroup* failed = nullptr;
  bool missing = false;
  HRESULT whyMissing = S_OK;
  bool threw = true;
  try {
    CComPtr<IPagewrightDocument> document = Create<IPagewrightDocument>(
        u"Pagewright.PDFDocument", "Pagewright OLE module not found/installed: result code=[%d]",
        "Open of Pagewright OLE module failed: result code=[%d]", log);
    for (const EmfGroup& group : groups) {
      if (group.emfFiles.empty()) continue;
      failed = &group;
      WriteGroup(*document, group, log);
      failed = nullptr;
    }
    threw = false;
  } catch (const PdfFailure& failure) {
    missing = failure.missing;
    whyMissing = failure.why;
  } catch (...) {
  }
  if (threw) {
    log.LogMessage("Unknown error in Pagewright OLE module from CATCH part", kLogCode);
    // The first group that got no PDF names the failure.
    if (!failed)
      for (const EmfGroup& group : groups)
        if (!group.emfFiles.empty()) {
          failed = &group;
          break;
        }
    result = log.SetAbortInfo(0, missing ? kPdfComponentMissing : kPdfNotWritten,
                              failed ? failed->bstrPdfFile.GetAnsi() : "");
    if (missing) log.AddNotRegisteredInfo("libPagewright.so", whyMissing);
  }
  for (EmfGroup& group : groups) RemovePageFiles(group.emfFiles);
  groups.clear();
  return result;
}
