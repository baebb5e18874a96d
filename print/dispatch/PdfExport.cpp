// The PDF export at the end of a print call: each PDF target's page files
// joined into one document by the PDF component, created by its ProgID;
// each page file is deleted once it is drawn, and afterwards every one
// left, written or not.
#include "print/dispatch/PdfExport.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <string>

#include "Pagewright.h"
#include "common/AbortInfo.h"
#include "common/FileHelpers.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "comrt/private_files.hpp"
#include "model/ManagerContext.h"
#include "print/dispatch/ManagerPrinting.h"
#include "print/jobs/PrintMessages.h"
#include "print/printers/SystemCause.h"

namespace {

constexpr LONG kLogCode = 11;

// Settings the component is given (resolution 96, compression and fonts on)
// and those of each page (no rotation, twips).
constexpr LONG kResolution = 96;
constexpr LONG kCompress = 1;
constexpr LONG kEmbedFonts = 1;
constexpr LONG kRotation = 0;
constexpr LONG kUnits = 2;

constexpr char kNotFound[] = "Pagewright OLE module not found/installed: result code=[%d]";
constexpr char kNotCreated[] = "Open of Pagewright OLE module failed: result code=[%d]";
constexpr char kCaught[] = "Unknown error in Pagewright OLE module from CATCH part";

// A failed operation of the component ends the export with its HRESULT;
// `missing` when the component itself is not there (not registered, or it
// does not start).
struct PdfFailure : std::runtime_error {
  explicit PdfFailure(HRESULT hr = E_FAIL, bool missing = false)
      : std::runtime_error("PDF component"), hr(hr), missing(missing) {}
  HRESULT hr;
  bool missing;
};

void Check(HRESULT hr) {
  if (FAILED(hr)) throw PdfFailure(hr);
}

template <class T>
CComPtr<T> Create(const char16_t* progId, const char* notFound, const char* notCreated,
                  InvoiceBase& log) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(progId), &clsid);
  if (FAILED(hr)) {
    if (notFound) log.LogMessage(comrt::format(notFound, int(hr)), kLogCode);
    throw PdfFailure(hr, true);
  }
  CComPtr<T> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, T::iid(), reinterpret_cast<void**>(&object));
  if (FAILED(hr) || !object) {
    if (notCreated) log.LogMessage(comrt::format(notCreated, int(hr)), kLogCode);
    throw PdfFailure(FAILED(hr) ? hr : E_FAIL, true);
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
      log.LogMessage(comrt::format_utf8("EMF does not exist: [%ls]", file.View()), kLogCode);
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
    Check(info->GetExtentA(&fileA));
    Check(info->GetExtentB(&fileB));
    info.Release();
    if (fileA <= 0 || fileB <= 0) throw PdfFailure();
    // The PDF's page is the page the paper gets: its size and orientation
    // (a landscape print setup gives a landscape page), never squeezed
    // into the portrait page of the component's default.
    Check(page->SetExtents(fileA, fileB));
    Check(page->GetExtentA(&pageA));
    Check(page->GetExtentB(&pageB));
    Check(page->DrawEmf(file, 0.0, 0.0, double(pageA) / double(fileA),
                        double(pageB) / double(fileB)));
    // Drawn for the last time (copies list a file again): the page file
    // holds the patient's data and is kept no longer than the export needs.
    if (--uses[file.ToUtf8()] == 0) ::unlink(file.ToUtf8().c_str());
  }
  Check(document.EndDocument());
}

}  // namespace

std::string PdfWriteCause(const InvoiceBase& log, HRESULT hr, int error) {
  const LanguageType language = log.m_eLanguage;
  return (error != 0 ? SystemCause::OfErrno(language, error) : SystemCause::OfHresult(language, hr))
      .ToUtf8();
}

void RemovePageFiles(std::vector<CBstrEx>& files) noexcept {
  // The name is made on the stack: the files go also when no memory is left.
  char path[3 * PATH_MAX + 1];
  for (const CBstrEx& file : files) {
    const std::u16string_view name = file.View();
    if (name.size() >= PATH_MAX) continue;  // no file has so long a name
    path[comrt::to_utf8(name, path)] = '\0';
    ::unlink(path);
  }
  files.clear();
}

LONG ManagerPrinting::WritePdf(std::vector<EmfGroup>& groups) {
  using namespace print_message;
  InvoiceBase& log = m_manager.Log();
  LONG result = 0;
  // A target whose jobs printed but wrote no page (a document without
  // pages, a preview closed without printing) gets no PDF: that is said.
  for (const EmfGroup& group : groups)
    if (group.bPagesAsked && group.emfFiles.empty() && !group.bstrPdfFile.IsEmpty())
      result = TellFailure(kPdfWithoutPages, group.bstrPdfFile.ToUtf8());

  // However the export ends (also out of memory while a failure is told),
  // no page file stays behind.
  struct PageFilesRemoved {
    std::vector<EmfGroup>& groups;
    ~PageFilesRemoved() {
      for (EmfGroup& group : groups) RemovePageFiles(group.emfFiles);
      groups.clear();
    }
  } removed{groups};
  // Every target that can be written is written: one that fails (a full
  // disk, a folder gone) is named, and the next one is tried on a fresh
  // document object, as the failed one may be left inside its document.
  CComPtr<IPagewrightDocument> document;
  bool registrationTold = false;
  for (const EmfGroup& group : groups) {
    if (group.emfFiles.empty()) continue;
    PdfFailure failure;
    try {
      if (!document)
        document =
            Create<IPagewrightDocument>(u"Pagewright.PDFDocument", kNotFound, kNotCreated, log);
      WriteGroup(*document, group, log);
      continue;
    } catch (const PdfFailure& caught) {
      failure = caught;
    } catch (const std::bad_alloc&) {
      failure.hr = E_OUTOFMEMORY;
    } catch (...) {
    }
    document.Release();
    log.LogMessage(kCaught, kLogCode);
    const std::string target = group.bstrPdfFile.ToUtf8();
    if (failure.missing) {
      result = TellFailure(kPdfComponentMissing, target);
      if (!registrationTold)
        registrationTold = log.AddNotRegisteredInfo("libPagewright.so", failure.hr);
    } else {
      result = TellFailure(group.bPaperPrinted ? kPdfWriteFailedPrinted : kPdfWriteFailed, target,
                           PdfWriteCause(log, failure.hr));
    }
  }
  return result;
}

LONG ManagerPrinting::TellFailure(LONG n, std::string_view insert1, std::string_view insert2) {
  InvoiceBase& log = m_manager.Log();
  if (!m_bFailureTold || AbortInfo::lastCode == 0) {
    m_bFailureTold = true;
    return log.SetAbortInfo(0, n, insert1, insert2);
  }
  const std::string line = log.GetLanguageString(n, insert1, insert2).GetAnsi();
  AddAbortLine(line);
  log.LogMessage(line, AbortInfo::lastCode);
  return AbortInfo::lastCode;
}

bool ManagerPrinting::PdfComponentReady(HRESULT& why) {
  InvoiceBase& log = m_manager.Log();
  try {
    Create<IPagewrightDocument>(u"Pagewright.PDFDocument", kNotFound, kNotCreated, log);
    Create<IPagewrightEmfInfo>(u"Pagewright.EMFFileInfo", kNotFound, kNotCreated, log);
    return true;
  } catch (const PdfFailure& failure) {
    log.LogMessage(kCaught, kLogCode);
    why = failure.hr;
    return false;
  }
}
