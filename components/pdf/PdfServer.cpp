// The PDF component: libPagewright.so, an in-process server with two
// creatable classes, the PDF document ("Pagewright.PDFDocument") and the
// page-file information ("Pagewright.EMFFileInfo").
//
// A document draws page files (the layout engine's, read and painted with
// the layout engine's own page model) onto pages of a QPdfWriter, each
// page of A4 size in twips. BeginDocument opens the writer on a temporary
// file "<output name>.partial.<pid>-XXXXXX" in the output file's folder
// (mode 0600, made with O_EXCL); what killed writers of this user left
// there, of any output name, is removed first. EndDocument links it to the
// output name, which fails when that name exists, and removes the
// temporary name. A document that is not ended, or whose end fails, leaves
// no file behind. A file that cannot be made or written fails with the
// HRESULT of its errno (comrt::HresultOfFileError): no permission, a
// read-only or a full file system, a file too large, and any other errno,
// which the caller reads back (comrt::ErrnoOfFileHresult).
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <memory>
#include <new>
#include <string>

#include "PageFile.h"
#include "Pagewright_dispatch.hpp"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/module.h"
#include "comrt/oleauto.h"
#include "comrt/private_files.hpp"
#include "comrt/widgets.hpp"

namespace {

// A4 in twips.
constexpr LONG kPageWidth = 11906;
constexpr LONG kPageHeight = 16838;
// Rotation 0 and twips are the only page settings there are.
constexpr LONG kRotationNone = 0;
constexpr LONG kUnitsTwips = 2;

// An extent in twips; none yet (0) is unexpected.
HRESULT Extent(LONG* extent, LONG value) {
  if (!extent) return E_POINTER;
  *extent = value;
  return value > 0 ? S_OK : E_UNEXPECTED;
}

std::string Utf8(BSTR b) {
  return b ? comrt::to_utf8(std::u16string_view(b, SysStringLen(b))) : std::string();
}
QString QText(BSTR b) { return b ? QString::fromUtf16(b, qsizetype(SysStringLen(b))) : QString(); }

QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

// The five information texts as the document's XMP metadata: the writer's
// own dictionary holds only the title and the creator.
QByteArray XmpMetadata(const QString& author, const QString& creator, const QString& title,
                       const QString& subject, const QString& keywords) {
  const QString xmp =
      QStringLiteral(
          "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
          "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
          "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
          "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
          "xmlns:pdf='http://ns.adobe.com/pdf/1.3/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n"
          "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>\n"
          "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
          "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>%3</rdf:li></rdf:Alt>"
          "</dc:description>\n"
          "<pdf:Keywords>%4</pdf:Keywords>\n"
          "<xmp:CreatorTool>%5</xmp:CreatorTool>\n"
          "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>")
          .arg(Escaped(title), Escaped(author), Escaped(subject), Escaped(keywords),
               Escaped(creator));
  return xmp.toUtf8();
}

// Every member runs its body under one guard: a C++ exception becomes
// E_FAIL, a failed allocation E_OUTOFMEMORY.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

template <class T>
HRESULT MakeObject(T** out) {
  CComObject<T>* object = nullptr;
  const HRESULT hr = CComObject<T>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  object->AddRef();
  *out = object;
  return S_OK;
}

// The temporary file the writer writes, unbuffered, so that the first
// write that fails keeps its errno (a full disk).
class PartialFile : public QFile {
 public:
  // 0 while every write went through.
  int WriteError() const { return m_writeError; }

 protected:
  qint64 writeData(const char* data, qint64 length) override {
    errno = 0;
    const qint64 written = QFile::writeData(data, length);
    if (written != length && m_writeError == 0) m_writeError = errno != 0 ? errno : EIO;
    return written;
  }

 private:
  int m_writeError = 0;
};

// The state of one document object, shared with its pages and its
// information object.
struct DocumentState {
  std::string output;
  LONG resolution = 96;
  LONG compress = 1;
  LONG embedFonts = 1;
  LONG rotation = kRotationNone;
  LONG units = kUnitsTwips;
  QString author, creator, title, subject, keywords;

  std::string temporary;
  // The descriptor of the temporary file, closed by End or Abandon.
  int fd = -1;
  std::unique_ptr<PartialFile> file;
  std::unique_ptr<QPdfWriter> writer;
  std::unique_ptr<QPainter> painter;
  // The number of the current page, counted from 1; 0 outside a document.
  int page = 0;
  // The current page's size in twips, until it is started (its first
  // drawing, the next page or the end): then the writer takes it.
  LONG width = kPageWidth;
  LONG height = kPageHeight;
  bool started = false;

  ~DocumentState() { Abandon(); }

  bool Open() const { return page > 0; }

  // Ends the painter, which writes the document's tail: S_OK, E_FAIL, or
  // E_OUTOFMEMORY. A painter whose end threw is left half-ended by Qt, and
  // destroying it or its writer would end it again: both are let go
  // undestroyed (the file they were writing is removed all the same).
  HRESULT EndPainter() noexcept {
    try {
      return painter->end() ? S_OK : E_FAIL;
    } catch (...) {
      static_cast<void>(painter.release());
      static_cast<void>(writer.release());
      return E_OUTOFMEMORY;
    }
  }

  // Ends the writer and removes the temporary file. It runs on every way
  // out (the last release and the destructor too), so it never throws.
  void Abandon() noexcept {
    if (painter && painter->isActive()) EndPainter();
    painter.reset();
    writer.reset();
    file.reset();
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
    page = 0;
  }

  HRESULT Begin() {
    if (Open() || output.empty() || output.back() == '/') return E_UNEXPECTED;
    if (resolution <= 0 || rotation != kRotationNone || units != kUnitsTwips) return E_INVALIDARG;
    const size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    const std::string stem = output.substr(slash + 1) + ".partial";
    // What killed writers left in this folder, of any target, is removed
    // first.
    comrt::SweepStaleFilesOfStemEnding(folder, ".partial", "");
    fd = comrt::CreateUniqueFile(folder, stem, "", temporary);
    if (fd < 0) return comrt::HresultOfFileError(errno);
    file = std::make_unique<PartialFile>();
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                    QFileDevice::DontCloseHandle)) {
      Abandon();
      return E_FAIL;
    }
    writer = std::make_unique<QPdfWriter>(file.get());
    writer->setResolution(int(resolution));
    writer->setTitle(title);
    writer->setCreator(creator);
    writer->setDocumentXmpMetadata(XmpMetadata(author, creator, title, subject, keywords));
    painter = std::make_unique<QPainter>();
    page = 1;
    width = kPageWidth;
    height = kPageHeight;
    started = false;
    return S_OK;
  }

  // The page's layout: its size, landscape when wider than high (the
  // paper's own orientation, so that a viewer and a printer turn it).
  static QPageLayout LayoutOf(LONG w, LONG h) {
    const bool landscape = w > h;
    const double shortSide = double(landscape ? h : w) / layout::kTwipsPerInch;
    const double longSide = double(landscape ? w : h) / layout::kTwipsPerInch;
    return QPageLayout(QPageSize(QSizeF(shortSide, longSide), QPageSize::Inch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
  }

  // Starts the current page with its size: the first begins the painter,
  // every later one is a new page of the writer.
  bool StartPage() {
    if (started) return true;
    // While the painter is active a new layout holds from the next page.
    if (!writer->setPageLayout(LayoutOf(width, height))) return false;
    if (page == 1 ? !painter->begin(writer.get()) : !writer->newPage()) return false;
    started = true;
    return true;
  }

  HRESULT SetExtents(int onPage, LONG w, LONG h) {
    if (!Open() || onPage != page || started) return E_UNEXPECTED;
    if (w <= 0 || h <= 0) return E_INVALIDARG;
    width = w;
    height = h;
    return S_OK;
  }

  HRESULT NewPage() {
    if (!Open()) return E_UNEXPECTED;
    // A page nothing was drawn on stays in the document, empty.
    if (!StartPage()) return E_FAIL;
    ++page;
    width = kPageWidth;
    height = kPageHeight;
    started = false;
    return S_OK;
  }

  HRESULT Draw(int onPage, const std::string& path, double x, double y, double factorA,
               double factorB) {
    if (!Open() || onPage != page) return E_UNEXPECTED;
    layout::Page drawn;
    if (!layout::ReadPageFile(path, drawn)) return E_FAIL;
    if (!StartPage()) return E_FAIL;
    const double unit = double(resolution) / layout::kTwipsPerInch;
    painter->save();
    painter->translate(x * unit, y * unit);
    painter->scale(unit * factorA, unit * factorB);
    layout::PaintPage(*painter, drawn, false);
    painter->restore();
    return S_OK;
  }

  HRESULT End() {
    if (!Open()) return E_UNEXPECTED;
    const HRESULT painted = StartPage() ? EndPainter() : E_FAIL;
    painter.reset();
    writer.reset();
    const bool flushed = file->flush();
    int error = file->WriteError();
    file->close();
    file.reset();
    // A file system that writes late (a network share) tells at close.
    if (::close(fd) != 0 && error == 0) error = errno;
    fd = -1;
    HRESULT hr = error != 0        ? comrt::HresultOfFileError(error)
                 : FAILED(painted) ? painted
                 : flushed         ? S_OK
                                   : E_FAIL;
    // link() never replaces: an existing output file stays as it is.
    if (hr == S_OK && ::link(temporary.c_str(), output.c_str()) != 0)
      hr = comrt::HresultOfFileError(errno);
    Abandon();
    return hr;
  }
};

class CPagewrightPage : public CComObjectRootEx<CComSingleThreadModel>,
                        public comrt::IDispatchImpl<CPagewrightPage, IPagewrightPage> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CPagewrightPage)
  COM_INTERFACE_ENTRY(IPagewrightPage)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE put_Rotation(LONG value) override {
    state->rotation = value;
    return value == kRotationNone ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE put_Units(LONG value) override {
    state->units = value;
    return value == kUnitsTwips ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE GetExtentB(LONG* extent) override {
    return Extent(extent, page == state->page ? state->height : kPageHeight);
  }
  HRESULT STDMETHODCALLTYPE GetExtentA(LONG* extent) override {
    return Extent(extent, page == state->page ? state->width : kPageWidth);
  }
  HRESULT STDMETHODCALLTYPE SetExtents(LONG width, LONG height) override {
    return Guarded([&] { return state->SetExtents(page, width, height); });
  }
  HRESULT STDMETHODCALLTYPE DrawEmf(BSTR file, DOUBLE x, DOUBLE y, DOUBLE factorA,
                                    DOUBLE factorB) override {
    return Guarded([&] { return state->Draw(page, Utf8(file), x, y, factorA, factorB); });
  }

  std::shared_ptr<DocumentState> state;
  int page = 0;
};

class CPagewrightDocInfo : public CComObjectRootEx<CComSingleThreadModel>,
                           public comrt::IDispatchImpl<CPagewrightDocInfo, IPagewrightDocInfo> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CPagewrightDocInfo)
  COM_INTERFACE_ENTRY(IPagewrightDocInfo)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE put_Author(BSTR text) override { return Set(state->author, text); }
  HRESULT STDMETHODCALLTYPE put_Creator(BSTR text) override { return Set(state->creator, text); }
  HRESULT STDMETHODCALLTYPE put_Title(BSTR text) override { return Set(state->title, text); }
  HRESULT STDMETHODCALLTYPE put_Subject(BSTR text) override { return Set(state->subject, text); }
  HRESULT STDMETHODCALLTYPE put_Keywords(BSTR text) override { return Set(state->keywords, text); }

  std::shared_ptr<DocumentState> state;

 private:
  static HRESULT Set(QString& field, BSTR text) {
    return Guarded([&] {
      field = QText(text);
      return S_OK;
    });
  }
};

class CPagewrightDocument : public CComObjectRootEx<CComSingleThreadModel>,
                            public CComCoClass<CPagewrightDocument, &CLSID_PagewrightDocument>,
                            public comrt::IDispatchImpl<CPagewrightDocument, IPagewrightDocument> {
 public:
  DECLARE_STANDARD_REGISTRY("Pagewright.PDFDocument", "Pagewright PDF document",
                            CLSID_PagewrightDocument)
  BEGIN_COM_MAP(CPagewrightDocument)
  COM_INTERFACE_ENTRY(IPagewrightDocument)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT FinalConstruct() {
    return Guarded([&] {
      // The PDF writer's fonts need the application object.
      if (!comrt::EnsureApplication()) return E_FAIL;
      state_ = std::make_shared<DocumentState>();
      return S_OK;
    });
  }
  void FinalRelease() noexcept {
    if (state_) state_->Abandon();
  }

  HRESULT STDMETHODCALLTYPE BeginDocument() override {
    return Guarded([&] { return state_->Begin(); });
  }
  HRESULT STDMETHODCALLTYPE EndDocument() override {
    return Guarded([&] { return state_->End(); });
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPage(IPagewrightPage** page) override {
    if (!page) return E_POINTER;
    *page = nullptr;
    if (!state_->Open()) return E_UNEXPECTED;
    return Guarded([&] {
      CPagewrightPage* made = nullptr;
      const HRESULT hr = MakeObject(&made);
      if (FAILED(hr)) return hr;
      made->state = state_;
      made->page = state_->page;
      *page = made;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE SetOutputFile(BSTR file) override {
    return Guarded([&] {
      if (state_->Open()) return E_UNEXPECTED;
      state_->output = Utf8(file);
      return state_->output.empty() ? E_INVALIDARG : S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetDocumentInfo(IPagewrightDocInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    return Guarded([&] {
      CPagewrightDocInfo* made = nullptr;
      const HRESULT hr = MakeObject(&made);
      if (FAILED(hr)) return hr;
      made->state = state_;
      *info = made;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE put_Resolution(LONG dpi) override {
    state_->resolution = dpi;
    return dpi > 0 ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE put_Compress(LONG compress) override {
    state_->compress = compress;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddPage() override {
    return Guarded([&] { return state_->NewPage(); });
  }
  HRESULT STDMETHODCALLTYPE put_EmbedFonts(LONG embed) override {
    state_->embedFonts = embed;
    return S_OK;
  }

 private:
  std::shared_ptr<DocumentState> state_;
};

class CPagewrightEmfInfo : public CComObjectRootEx<CComSingleThreadModel>,
                           public CComCoClass<CPagewrightEmfInfo, &CLSID_PagewrightEmfInfo>,
                           public comrt::IDispatchImpl<CPagewrightEmfInfo, IPagewrightEmfInfo> {
 public:
  DECLARE_STANDARD_REGISTRY("Pagewright.EMFFileInfo", "Pagewright page-file information",
                            CLSID_PagewrightEmfInfo)
  BEGIN_COM_MAP(CPagewrightEmfInfo)
  COM_INTERFACE_ENTRY(IPagewrightEmfInfo)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT FinalConstruct() { return comrt::EnsureApplication() ? S_OK : E_FAIL; }

  // A file that is no page file, or holds no page, fails: its extents
  // would scale nothing.
  HRESULT STDMETHODCALLTYPE SetFile(BSTR file) override {
    return Guarded([&] {
      width_ = height_ = 0;
      layout::Page page;
      if (!layout::ReadPageFile(Utf8(file), page)) return E_FAIL;
      width_ = page.width;
      height_ = page.height;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetExtentA(LONG* extent) override { return Extent(extent, width_); }
  HRESULT STDMETHODCALLTYPE GetExtentB(LONG* extent) override { return Extent(extent, height_); }

 private:
  LONG width_ = 0, height_ = 0;
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_PagewrightDocument, CPagewrightDocument)
OBJECT_ENTRY(CLSID_PagewrightEmfInfo, CPagewrightEmfInfo)
END_OBJECT_MAP()

const comrt::TypeLibRegistration g_typeLibrary(comrt::typelibs::PagewrightLib::desc);

COMRT_SERVER_MODULE(ObjectMap, LIBID_PagewrightLib, comrt::typelibs::PagewrightLib::desc)

}  // namespace

COMRT_SERVER_EXPORTS()
