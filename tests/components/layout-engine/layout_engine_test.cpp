// The layout engine server through IDispatch by DISPID: every operation
// with its kind and types, the error event, passes, and a three-page
// document written as page files and as a PDF.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LayoutEngine_dispatch.hpp"
#include "MirvaleEngine.h"
#include "PageFile.h"
#include "ServerTest.h"
#include "ShapeCache.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/oleauto.h"
#include "comrt/private_files.hpp"
#include "comrt/widgets.hpp"
#include "tests/FakePrinterSystem.h"

namespace {

// Records the error events it receives.
class EventSink : public CComObjectRootEx<CComSingleThreadModel>,
                  public comrt::IDispatchImpl<EventSink, IMirvaleEvents> {
 public:
  BEGIN_COM_MAP(EventSink)
  COM_INTERFACE_ENTRY(IMirvaleEvents)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE Error(SHORT number, BSTR description) override {
    numbers.push_back(number);
    texts.push_back(comrt::to_utf8(std::u16string(description, SysStringLen(description))));
    return S_OK;
  }
  std::vector<int> numbers;
  std::vector<std::string> texts;
};

// A dispatch argument.
struct Arg {
  VARTYPE vt;
  long long n = 0;
  std::string s;
};
Arg I2(int v) { return {VT_I2, v, {}}; }
Arg I4(long long v) { return {VT_I4, v, {}}; }
Arg Bool(bool v) { return {VT_BOOL, v ? -1 : 0, {}}; }
Arg Str(std::string v) { return {VT_BSTR, 0, std::move(v)}; }

class LayoutEngineTest : public ServerTest {
 protected:
  LayoutEngineTest() : ServerTest(LAYOUT_ENGINE_LIBRARY, "layout") {}

  void SetUp() override {
    ServerTest::SetUp();
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    ASSERT_EQ(CoCreateInstance(CLSID_MirvaleControl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&control_)),
              S_OK);
    ASSERT_EQ(CComObject<EventSink>::CreateInstance(&sink_), S_OK);
    sink_->AddRef();
    ASSERT_TRUE(SUCCEEDED(Call(1000, DISPATCH_METHOD, {}, nullptr, sink_)));
  }
  void TearDown() override {
    if (sink_) sink_->Release();
    control_.Release();
    ServerTest::TearDown();
  }

  // One dispatch call; args in call order.
  HRESULT Call(DISPID id, WORD flags, const std::vector<Arg>& args, VARIANT* result,
               IDispatch* extra = nullptr) {
    std::vector<VARIANTARG> v(args.size() + (extra ? 1 : 0));
    for (std::size_t i = 0; i < args.size(); ++i) {
      VARIANTARG& a = v[args.size() - 1 - i + (extra ? 1 : 0)];
      VariantInit(&a);
      a.vt = args[i].vt;
      if (a.vt == VT_I2) a.iVal = SHORT(args[i].n);
      if (a.vt == VT_I4) a.lVal = LONG(args[i].n);
      if (a.vt == VT_BOOL) a.boolVal = VARIANT_BOOL(args[i].n);
      if (a.vt == VT_BSTR) {
        const std::u16string w = comrt::from_utf8(args[i].s);
        a.bstrVal = SysAllocStringLen(w.data(), UINT(w.size()));
      }
    }
    if (extra) {
      VariantInit(&v[0]);
      v[0].vt = VT_DISPATCH;
      v[0].pdispVal = extra;
    }
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{v.data(), nullptr, UINT(v.size()), 0};
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    if (result) VariantInit(result);
    const HRESULT hr = control_->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
    for (std::size_t i = extra ? 1 : 0; i < v.size(); ++i) VariantClear(&v[i]);
    return hr;
  }
  long long Int(DISPID id, WORD flags, const std::vector<Arg>& args = {}) {
    VARIANT r;
    EXPECT_EQ(Call(id, flags, args, &r), S_OK) << id;
    const long long out = r.vt == VT_I2 ? r.iVal : r.vt == VT_I4 ? r.lVal : r.boolVal;
    VariantClear(&r);
    return out;
  }
  std::string String(DISPID id, WORD flags, const std::vector<Arg>& args = {}) {
    VARIANT r;
    EXPECT_EQ(Call(id, flags, args, &r), S_OK) << id;
    std::string out;
    if (r.vt == VT_BSTR && r.bstrVal)
      out = comrt::to_utf8(std::u16string(r.bstrVal, SysStringLen(r.bstrVal)));
    VariantClear(&r);
    return out;
  }
  void Put(DISPID id, Arg value) {
    EXPECT_EQ(Call(id, DISPATCH_PROPERTYPUT, {value}, nullptr), S_OK) << id;
  }
  long long Method(DISPID id, const std::vector<Arg>& args = {}) {
    return Int(id, DISPATCH_METHOD, args);
  }
  long long Get(DISPID id) { return Int(id, DISPATCH_PROPERTYGET); }

  CComPtr<IDispatch> control_;
  CComObject<EventSink>* sink_ = nullptr;
  FakePrinters printers_{PRINTERS_FIXTURE};
};

std::string Obj(const std::string& name, int kind, int l, int t, int r, int h,
                const std::string& text, const std::string& attr1 = "",
                const std::string& table = "") {
  return "\tmv.AddObject \"" + name + "\", " + std::to_string(kind) + ", " + std::to_string(l) +
         ", " + std::to_string(t) + ", " + std::to_string(r) + ", " + std::to_string(h) + ", \"" +
         text + "\", \"" + table + "\", \"" + attr1 + "\", \"FontName=1;\"\r\n";
}

// Each operation by its DISPID, kind and types; the answer's type is the
// one the callers read.
TEST_F(LayoutEngineTest, EveryOperationByDispid) {
  const std::string script =
      Write("form.mvs", "mv.ObjectEditMode = 1\r\n" + Obj("TITLE", 1, 1000, 1000, 0, 0, "Hello") +
                            Obj("ESR_CODINGLINE", 2, 2000, 15620, 9460, 240, "0100",
                                "ObjectFontName=\"\"OCR B\"\";") +
                            "mv.ObjectEditMode = 2\r\n" +
                            Obj("T_DATA_1_1", 2, 1000, 3000, 4000, 240, "{X}"));
  struct Op {
    DISPID id;
    WORD flags;
    std::vector<Arg> args;
    VARTYPE result;  // VT_EMPTY: none
  };
  const WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, M = DISPATCH_METHOD;
  const std::vector<Op> ops = {
      // settings: 32-bit except Copies and PrintScale
      {1, P, {I4(9)}, VT_EMPTY},
      {1, G, {}, VT_I4},
      {6, P, {I4(100)}, VT_EMPTY},
      {6, G, {}, VT_I4},
      {7, G, {}, VT_I4},
      {8, G, {}, VT_I4},
      {9, G, {}, VT_I4},
      {56, G, {}, VT_I4},
      {57, G, {}, VT_I4},
      {73, P, {I4(7)}, VT_EMPTY},
      {73, G, {}, VT_I4},
      {74, P, {I2(2)}, VT_EMPTY},
      {74, G, {}, VT_I2},
      {75, G, {}, VT_I4},
      {77, G, {}, VT_I2},
      {96, G, {}, VT_I4},
      {113, G, {}, VT_I4},
      {114, G, {}, VT_I4},
      // printers
      {165, M, {}, VT_I2},
      {166, M, {I2(0)}, VT_BSTR},
      {167, M, {Str("none")}, VT_BOOL},
      // start values and state
      {14, P, {I4(1)}, VT_EMPTY},
      {52, P, {Bool(true)}, VT_EMPTY},
      {61, P, {I2(0)}, VT_EMPTY},
      {79, P, {Bool(false)}, VT_EMPTY},
      {82, P, {Bool(true)}, VT_EMPTY},
      {301, P, {Bool(false)}, VT_EMPTY},
      {303, P, {I4(0)}, VT_EMPTY},
      {304, M, {Str("0,0,0,0,0")}, VT_I2},
      {214, M, {}, VT_I2},
      {169, M, {Str(script)}, VT_I2},
      {212, M, {}, VT_I2},
      {121, P, {I2(1)}, VT_EMPTY},
      {121, G, {}, VT_I2},
      // objects
      {190, M, {}, VT_I2},
      {191, M, {I2(1)}, VT_BSTR},
      {193, M, {Str("TITLE")}, VT_I2},
      {50, G, {}, VT_I4},
      {51, G, {}, VT_I4},
      {16, G, {}, VT_I4},
      {17, G, {}, VT_I4},
      {76, G, {}, VT_BSTR},
      {76, P, {Str("Hello world")}, VT_EMPTY},
      {36, G, {}, VT_BSTR},
      {36, P, {Str("")}, VT_EMPTY},
      {80, G, {}, VT_BSTR},
      {81, G, {}, VT_BSTR},
      {237, M, {Str("TITLE"), Str("Hi")}, VT_I2},
      {238, M, {Str("ESR_CODINGLINE"), Str("FontWidthFactor=0.6;"), I2(1)}, VT_I2},
      {240, M, {Str("ESR_CODINGLINE"), Str("ObjectFontName")}, VT_BSTR},
      {201,
       M,
       {Str("TITLE"), I4(0), I4(0), I4(0), I4(0), Str("Hey"), Str(""), Str(""), Str(""), I4(4),
        I4(0)},
       VT_I2},
      {233, M, {Str("TITLE"), I4(1100)}, VT_I2},
      {234, M, {Str("TITLE"), I4(1200)}, VT_I2},
      {97, P, {I4(0)}, VT_EMPTY},
      {98, P, {I4(0)}, VT_EMPTY},
      {220, M, {}, VT_EMPTY},
      // attributes of the drawing state
      {5, P, {I4(15)}, VT_EMPTY},
      {12, P, {I4(0)}, VT_EMPTY},
      {20, P, {I4(0)}, VT_EMPTY},
      {21, P, {I4(0)}, VT_EMPTY},
      {22, P, {I4(-1)}, VT_EMPTY},
      {23, P, {I4(0)}, VT_EMPTY},
      {24, P, {I4(0)}, VT_EMPTY},
      {25, P, {I4(0)}, VT_EMPTY},
      {30, P, {I4(1)}, VT_EMPTY},
      {42, P, {I4(0)}, VT_EMPTY},
      {106, P, {I4(0)}, VT_EMPTY},
      {-513, P, {I4(0)}, VT_EMPTY},
      {15, P, {I2(0)}, VT_EMPTY},
      {31, P, {I2(10)}, VT_EMPTY},
      {28, P, {Bool(false)}, VT_EMPTY},
      {29, P, {Bool(false)}, VT_EMPTY},
      {32, P, {Bool(false)}, VT_EMPTY},
      {33, P, {Bool(false)}, VT_EMPTY},
      {37, P, {Str("|;")}, VT_EMPTY},
      {84, P, {Str("DejaVu Sans")}, VT_EMPTY},
      // saved states
      {313, M, {}, VT_I2},
      {312, M, {Str("TITLE"), Str("TITLE")}, VT_I2},
      {307, M, {}, VT_I2},
      {308, M, {I2(1)}, VT_BSTR},
      {215, M, {}, VT_I2},
      {314, M, {Str("TITLE"), Str("TITLE")}, VT_I2},
      // page building
      {122, M, {}, VT_I2},
      {213, M, {}, VT_I2},
      {135, M, {I4(0), I4(0), Str("Mirvale")}, VT_I2},
      {123, M, {}, VT_I2},
      {259, M, {I2(1), Str("PageHeader")}, VT_I2},
      {256, M, {Str("PageHeader")}, VT_I2},
      {124, M, {}, VT_I2},
      {136, M, {Str(dir_ + "/missing.png"), I4(0), I4(0), I4(4195), I4(1984)}, VT_I2},
      // table cells
      {101, P, {I4(1000)}, VT_EMPTY},
      {340, P, {I4(0)}, VT_EMPTY},
      {102, P, {I4(3000)}, VT_EMPTY},
      {102, G, {}, VT_I4},
      {38, P, {Str("cell")}, VT_EMPTY},
      {67, P, {Str("cell")}, VT_EMPTY},
      {35, P, {Str("cell")}, VT_EMPTY},
      {64, P, {Str("cell")}, VT_EMPTY},
      // output
      {100, G, {}, VT_I2},
      {174, M, {Str("form_1700000000")}, VT_EMPTY},
      {47, P, {I4(0)}, VT_EMPTY},
      {137, M, {I2(1), I2(1)}, VT_I2},
      {142, M, {Str(dir_ + "/p1.emf"), I2(1)}, VT_I2},
      // preview
      {99, P, {I2(1)}, VT_EMPTY},
      {93, P, {I2(100)}, VT_EMPTY},
      {230, M, {}, VT_EMPTY},
      {120, G, {}, VT_I4},
      // end of the document
      {192, M, {Str("TITLE")}, VT_I2},
      {265, M, {}, VT_I2},
      {258, M, {}, VT_I2},
      {336, M, {}, VT_I2},
  };
  for (const Op& op : ops) {
    VARIANT r;
    EXPECT_EQ(Call(op.id, op.flags, op.args, &r), S_OK) << "DISPID " << op.id;
    EXPECT_EQ(r.vt, op.result) << "DISPID " << op.id;
    VariantClear(&r);
  }
  EXPECT_TRUE(sink_->numbers.empty()) << sink_->texts.front();
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/p1.emf"));
  // The job's document went to the printer and is gone from the spool.
  ASSERT_EQ(printers_->jobs.size(), 1u);
  EXPECT_EQ(printers_->jobs.back().title, "form_1700000000");
  EXPECT_FALSE(std::filesystem::exists(printers_->jobs.back().sentPath));
  // Read-only and unknown members fail as dispatch errors.
  VARIANT r;
  EXPECT_NE(Call(320, DISPATCH_PROPERTYPUT, {I4(1)}, nullptr), S_OK);
  EXPECT_EQ(Call(9999, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);
}

TEST_F(LayoutEngineTest, ObjectsByPassAndIndex) {
  const std::string script =
      Write("o.mvs", Obj("A", 1, 10, 20, 30, 40, "a") + Obj("B", 3, 0, 0, 0, 0, "b") +
                         "mv.ObjectEditMode = 2\r\n" + Obj("A", 7, 0, 0, 0, 0, "{WEBSTAMP}"));
  ASSERT_EQ(Method(169, {Str(script)}), 1);
  EXPECT_EQ(Method(212), 2);
  EXPECT_EQ(Method(190), 2);
  EXPECT_EQ(String(191, DISPATCH_METHOD, {I2(1)}), "A");
  EXPECT_EQ(String(191, DISPATCH_METHOD, {I2(2)}), "B");
  EXPECT_EQ(String(191, DISPATCH_METHOD, {I2(3)}), "");
  EXPECT_EQ(Method(193, {Str("A")}), 1);
  EXPECT_EQ(Get(50), 10);
  EXPECT_EQ(Get(16), 30);
  EXPECT_EQ(Get(17), 40);
  // a measured table text answers its height through ObjectY2
  Put(38, Str("one\r\ntwo"));
  const long long two = Get(17);
  Put(38, Str("one"));
  EXPECT_EQ(two, 2 * Get(17));
  Put(121, I2(2));
  EXPECT_EQ(Method(193, {Str("A")}), 7);
  Put(121, I2(1));
  EXPECT_EQ(Method(192, {Str("A")}), 1);
  EXPECT_EQ(Method(193, {Str("A")}), 0);
  EXPECT_EQ(Method(190), 1);
  EXPECT_EQ(Method(193, {Str("missing")}), 0);
}

// Objects are found by name in the script loaded now, and again after a
// restored state gave a name its text anew.
TEST_F(LayoutEngineTest, ObjectsAreFoundInTheScriptLoadedNow) {
  ASSERT_EQ(Method(169, {Str(Write("one.mvs", Obj("A", 1, 10, 0, 0, 0, "a") +
                                                  Obj("B", 1, 20, 0, 0, 0, "b")))}),
            1);
  ASSERT_EQ(Method(193, {Str("B")}), 1);
  EXPECT_EQ(Get(50), 20);
  ASSERT_EQ(Method(169, {Str(Write("two.mvs", Obj("B", 1, 30, 0, 0, 0, "b") +
                                                  Obj("C", 1, 40, 0, 0, 0, "c")))}),
            1);
  EXPECT_EQ(Method(193, {Str("A")}), 0);
  ASSERT_EQ(Method(193, {Str("B")}), 1);
  EXPECT_EQ(Get(50), 30);
  ASSERT_EQ(Method(312, {Str("C"), Str("kept")}), 1);
  ASSERT_EQ(Method(192, {Str("C")}), 1);
  EXPECT_EQ(Method(193, {Str("C")}), 0);
  ASSERT_EQ(Method(314, {Str("C"), Str("kept")}), 1);
  ASSERT_EQ(Method(193, {Str("C")}), 1);
  EXPECT_EQ(Get(50), 40);
  ASSERT_EQ(Method(193, {Str("B")}), 1);
  EXPECT_EQ(Get(50), 30);
}

TEST_F(LayoutEngineTest, SyntaxErrorAnswersZeroAndFiresTheEventWithTheLine) {
  const std::string script =
      Write("bad.mvs", Obj("A", 1, 0, 0, 0, 0, "a") + "mv.AddObject \"B\", 1\r\n");
  EXPECT_EQ(Method(169, {Str(script)}), 0);
  ASSERT_EQ(sink_->numbers.size(), 1u);
  EXPECT_EQ(sink_->texts[0].rfind("line 2: ", 0), 0u) << sink_->texts[0];
  EXPECT_EQ(Method(212), 0);
  EXPECT_EQ(Method(169, {Str(dir_ + "/absent.mvs")}), 0);
  EXPECT_EQ(sink_->numbers.size(), 2u);
  EXPECT_EQ(Method(169, {Str(dir_)}), 0);  // a folder is no script
}

TEST_F(LayoutEngineTest, ThirteenPassesLoadAndAnswerTheirCount) {
  std::string text;
  for (int pass = 1; pass <= 13; ++pass) {
    text += "mv.ObjectEditMode = " + std::to_string(pass) + "\r\n" + Obj("P", 1, 0, 0, 0, 0, "x");
  }
  EXPECT_EQ(Method(169, {Str(Write("thirteen.mvs", text))}), 1);
  EXPECT_EQ(Method(212), 13);
}

// Three pages: a header section placed on each page, the pass objects, a
// page number; written as page files and as a PDF.
TEST_F(LayoutEngineTest, ThreePagesToPageFilesAndPdf) {
  const std::string script =
      Write("three.mvs",
            Obj("HEAD", 1, 1000, 800, 0, 0, "Invoice header") + "mv.ObjectEditMode = 2\r\n" +
                Obj("BODY", 3, 1000, 2000, 8000, 600, "Body text that wraps across the box") +
                Obj("FRAME", 5, 900, 1900, 8100, 800, "") + Obj("RULE", 4, 900, 3000, 8100, 0, ""));
  ASSERT_EQ(Method(169, {Str(script)}), 1);
  Put(1, I4(9));  // A4
  Put(121, I2(1));
  Method(122);
  Method(213);
  Method(123);
  ASSERT_EQ(Method(259, {I2(1), Str("PageHeader")}), 1);
  EXPECT_EQ(Get(100), 0);  // the stored block is no page
  Put(121, I2(2));
  Method(122);
  for (int page = 1; page <= 3; ++page) {
    if (page > 1) Method(124);
    Method(256, {Str("PageHeader")});
    Method(213);
    Method(135, {I4(9000), I4(16000), Str("Page " + std::to_string(page))});
  }
  Method(124);  // a trailing page break makes no empty page
  Method(123);
  Method(258);
  ASSERT_EQ(Get(100), 3);

  std::vector<std::string> files;
  for (int page = 1; page <= 3; ++page) {
    files.push_back(dir_ + "/x_" + std::to_string(page) + ".emf");
    ASSERT_EQ(Method(142, {Str(files.back()), I2(page)}), 1);
    layout::Page read;
    ASSERT_TRUE(layout::ReadPageFile(files.back(), read));
    EXPECT_EQ(read.width, 11906);
    EXPECT_EQ(read.height, 16838);
  }
  EXPECT_EQ(Method(142, {Str(dir_ + "/x_4.emf"), I2(4)}), 0);

  Method(174, {Str("three")});
  ASSERT_EQ(Method(137, {I2(2), I2(3)}), 1);
  // One job on the default printer, every setting an explicit option.
  ASSERT_EQ(printers_->jobs.size(), 1u);
  const FakePrinterSystem::Job& job = printers_->jobs.back();
  EXPECT_EQ(job.printer, "Local1");
  EXPECT_EQ(job.title, "three");
  EXPECT_EQ(job.Option("page-ranges"), "2-3");
  EXPECT_EQ(job.Option("media"), "iso_a4_210x297mm");
  EXPECT_EQ(job.Option("copies"), "1");
  EXPECT_EQ(job.Option("sides"), "one-sided");
  const std::string printed = job.pdfPath;
  const std::string joined = dir_ + "/joined.pdf";
  ASSERT_TRUE(layout::WritePdfFromPageFiles(joined, files, "three"));
  for (const std::string& pdf : {printed, joined}) {
    const auto run = [](const std::string& cmd) {
      std::string out;
      FILE* p = popen(cmd.c_str(), "r");
      char buf[4096];
      while (p && fgets(buf, sizeof buf, p)) out += buf;
      if (p) pclose(p);
      return out;
    };
    const std::string info = run("pdfinfo '" + pdf + "'");
    const std::size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(pages + 6)), 3) << info;
    EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;
    const std::string text = run("pdftotext -layout '" + pdf + "' -");
    EXPECT_NE(text.find("Invoice header"), std::string::npos) << pdf << "\n" << text;
    EXPECT_NE(text.find("Page 3"), std::string::npos) << text;
    EXPECT_NE(text.find("wraps"), std::string::npos) << text;
  }
  EXPECT_TRUE(sink_->numbers.empty());
}

}  // namespace

namespace {

// The rightmost column holding a dark pixel.
int RightEdge(const QImage& image) {
  for (int x = image.width() - 1; x >= 0; --x) {
    for (int y = 0; y < image.height(); ++y) {
      if (qGray(image.pixel(x, y)) < 128) return x;
    }
  }
  return -1;
}

TEST(PageModel, WidthFactorNarrowsThePreviewOnly) {
  ASSERT_TRUE(comrt::EnsureApplication());
  layout::DrawState state;
  state.font = 15;
  state.font_size = 12;
  state.width_factor = 0.6;
  layout::Page page;
  page.width = 11906;
  page.height = 2000;
  layout::LayoutText(state, "0100003949753>120000000000000000000000+ 010001628>", 500, 500, 0,
                     false, &page.items);
  ASSERT_EQ(page.items.size(), 1u);
  const auto render = [&](bool preview) {
    QImage image(1190, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(0.1, 0.1);
    layout::PaintPage(painter, page, preview);
    return image;
  };
  const int paper = RightEdge(render(false)) - 50;
  const int preview = RightEdge(render(true)) - 50;
  ASSERT_GT(paper, 0);
  EXPECT_NEAR(double(preview) / paper, 0.6, 0.05);
  // The paper width is the font's own advance, less the last glyph's bearing.
  const layout::TextMetrics metrics(state);
  EXPECT_NEAR(paper, metrics.Width(page.items[0].text) / 10, 8);
}

// Wrapping is greedy by words; the blanks that open a paragraph are dropped,
// whether the paragraph fits its box or not, and inner blanks are kept.
TEST(PageModel, WrappedLinesDropTheBlanksThatOpenAParagraph) {
  ASSERT_TRUE(comrt::EnsureApplication());
  const layout::DrawState state;
  const layout::TextMetrics metrics(state);
  const double wide = 100000, narrow = metrics.Width("eins zwei") + 1;
  const struct {
    QString text;
    double width;
    QStringList lines;
  } cases[] = {
      {"  AHV-Nr. 756", wide, {"AHV-Nr. 756"}},
      {"   ", wide, {""}},
      {"a  b\r\n c", wide, {"a  b", "c"}},
      {"eins zwei drei", wide, {"eins zwei drei"}},
      {"eins zwei drei", narrow, {"eins zwei", "drei"}},
      {" eins zwei drei", narrow, {"eins zwei", "drei"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(metrics.Lines(c.text, true, c.width), c.lines) << c.text.toStdString();
  }
}

// A boxed line that is too wide is set smaller to fit its box, down to two
// thirds of its size (6 points at least), and wrapped there when it still
// does not fit; a wrapped box too short for its lines shrinks them the
// same way. The OCR face keeps its size where a machine reads it (the
// coding line's characters): a reader reads it by its pitch.
TEST(PageModel, TextsFitTheirBoxes) {
  ASSERT_TRUE(comrt::EnsureApplication());
  layout::DrawState state;
  state.font_size = 12;
  const QString text = "Copie du justificatif de remboursement";
  const double width = layout::TextMetrics(state).Width(text);
  const struct {
    const char* what;
    int box;
    int expectLines;
    bool smaller;
  } cases[] = {
      {"fits", int(width) + 20, 1, false},
      {"shrinks", int(width * 0.8), 1, true},
      {"wraps at the floor", int(width * 0.5), 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<layout::Primitive> items;
    layout::LayoutText(state, text, 0, 0, c.box, false, &items);
    ASSERT_EQ(int(items.size()), c.expectLines);
    for (const layout::Primitive& p : items) {
      EXPECT_LE(layout::TextMetrics(state, p.font.pixelSize()).Width(p.text), c.box);
      EXPECT_EQ(p.font.pixelSize() < 240, c.smaller);
      EXPECT_GE(p.font.pixelSize(), 160);
    }
  }
  // The wrapped box of two lines' height takes three lines' text smaller.
  const int lineHeight = layout::TextMetrics(state).LineHeight();
  const QString three = text + " " + text + " " + text;
  std::vector<layout::Primitive> wrapped;
  const int used =
      layout::LayoutText(state, three, 0, 0, int(width) + 20, true, &wrapped, 2 * lineHeight);
  ASSERT_FALSE(wrapped.empty());
  EXPECT_LT(wrapped[0].font.pixelSize(), 240);
  EXPECT_GT(used, 0);
  // The coding line keeps its pitch, whatever its box.
  layout::DrawState ocr;
  ocr.font = 15;
  std::vector<layout::Primitive> coding;
  layout::LayoutText(ocr, "0100003949753>120000000000234478943216899+ 010001628>", 0, 0, 1000,
                     false, &coding);
  ASSERT_EQ(coding.size(), 1u);
  EXPECT_EQ(coding[0].font.pixelSize(), 200);
  // An account in that face is read by people: it fits its box, smaller or
  // in two lines, however long the account.
  for (const char* account : {"CH93 0076 2011 6238 5295 7", "CH9300762011623852957",
                              "16 00.123.456-7 / CH93 0076 2011 6238 5295 7"}) {
    SCOPED_TRACE(account);
    std::vector<layout::Primitive> items;
    layout::LayoutText(ocr, account, 0, 0, 2300, false, &items);
    ASSERT_FALSE(items.empty());
    QString shown;
    for (const layout::Primitive& p : items) {
      EXPECT_LE(layout::TextMetrics(ocr, p.font.pixelSize()).Width(p.text), 2300.0);
      shown += p.text;
    }
    EXPECT_EQ(QString(account).remove(u' '), shown.remove(u' '));
  }
}

// A text laid out again, after others in the same font, in other boxes and
// states, comes out as it does on a thread that lays out nothing else (the
// texts laid out last are kept per thread).
TEST(PageModel, ATextLaidOutAgainComesOutAsItDidAlone) {
  ASSERT_TRUE(comrt::EnsureApplication());
  const QString text = "Leistung 17 mit einem Text, der über mehr als eine Zeile geht";
  layout::DrawState plain;
  plain.font_size = 7;
  layout::DrawState margins = plain;
  margins.margin_horz = 150;
  margins.margin_vert = 200;
  layout::DrawState tall = plain;
  tall.margin_vert = 200;
  layout::DrawState spaced = plain;
  spaced.line_spacing = 40;
  layout::DrawState bold = plain;
  bold.bold = true;
  bold.align = 2;
  layout::DrawState face = plain;
  face.font_face = u"DejaVu Serif";
  const int width = int(layout::TextMetrics(plain).Width(text));
  const struct {
    const layout::DrawState* state;
    int box;
    bool wrap;
    int height;
  } cases[] = {
      {&plain, width + 20, false, 0},
      {&plain, width * 3 / 4, false, 0},
      {&plain, width / 3, false, 0},
      {&plain, width / 3, true, 0},
      {&plain, width / 3, true, 300},
      {&plain, width / 3, true, 900},
      {&margins, width / 3, true, 900},
      {&margins, width * 3 / 4, false, 0},
      {&tall, width / 3, true, 900},
      {&spaced, width / 3, true, 900},
      {&bold, width * 3 / 4, false, 0},
      {&face, width * 3 / 4, false, 0},
      {&plain, 0, false, 0},
  };
  struct Result {
    int height;
    std::vector<layout::Primitive> items;
  };
  const auto layOut = [&](const auto& c) {
    Result r;
    r.height = layout::LayoutText(*c.state, text, 10, 20, c.box, c.wrap, &r.items, c.height);
    return r;
  };
  std::vector<Result> alone;
  for (const auto& c : cases) {
    std::thread fresh([&] { alone.push_back(layOut(c)); });
    fresh.join();
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(i);
      const Result again = layOut(cases[i]);
      EXPECT_EQ(again.height, alone[i].height);
      // Measuring alone gives the height that drawing does.
      EXPECT_EQ(layout::LayoutText(*cases[i].state, text, 0, 0, cases[i].box, cases[i].wrap,
                                   nullptr, cases[i].height),
                again.height);
      ASSERT_EQ(again.items.size(), alone[i].items.size());
      for (std::size_t k = 0; k < again.items.size(); ++k) {
        const layout::Primitive &a = again.items[k], &b = alone[i].items[k];
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.box, b.box);
        EXPECT_EQ(a.font, b.font);
        EXPECT_EQ(a.baseline, b.baseline);
        EXPECT_EQ(a.advance, b.advance);
        EXPECT_EQ(a.align, b.align);
      }
    }
  }
}

// A page draws its texts with the glyph runs of their own text layout
// (underline and strike-out, other faces and sizes included), and still
// does once more texts were laid out on the thread than it keeps, and with
// the texts kept in their long form (32-bit glyphs, double positions).
TEST(PageModel, TextsDrawAsTheirLayoutDrawsThem) {
  ASSERT_TRUE(comrt::EnsureApplication());
  layout::DrawState plain;
  layout::DrawState decorated = plain;
  decorated.underline = true;
  decorated.strikeout = true;
  decorated.font_size = 14;
  layout::DrawState other = plain;
  other.font_face = u"DejaVu Serif";
  other.italic = true;
  layout::Page page;
  page.width = 11906;
  page.height = 3000;
  layout::LayoutText(plain, "Leistung 17 vom 3.2.2026: 12.50", 200, 200, 0, false, &page.items);
  layout::LayoutText(decorated, "Größe ÄÖÜ 1'234.00", 200, 900, 0, false, &page.items);
  layout::LayoutText(other, "Tiers garant – Rückforderung", 200, 1800, 0, false, &page.items);
  ASSERT_EQ(page.items.size(), 3u);
  const auto render = [](const std::function<void(QPainter&)>& draw) {
    QImage image(1190, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(0.1, 0.1);
    draw(painter);
    return image;
  };
  const QImage byQt = render([&](QPainter& painter) {
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const layout::Primitive& p : page.items) {
      QTextLayout text(p.text, p.font);
      text.beginLayout();
      const QTextLine line = text.createLine();
      text.endLayout();
      painter.setPen(p.color);
      const QPointF origin = layout::TextOrigin(p) - QPointF(0, line.ascent());
      for (const QGlyphRun& run : line.glyphRuns()) painter.drawGlyphRun(origin, run);
    }
  });
  EXPECT_EQ(render([&](QPainter& painter) { layout::PaintPage(painter, page, false); }), byQt);
  for (int i = 0; i < 40000; ++i)
    layout::TextMetrics(i % 2 ? plain : other).Width(QString::number(i * 7919));
  EXPECT_EQ(render([&](QPainter& painter) { layout::PaintPage(painter, page, false); }), byQt);
  layout::SetLongShapes(true);
  const QImage longForm =
      render([&](QPainter& painter) { layout::PaintPage(painter, page, false); });
  layout::SetLongShapes(false);
  EXPECT_EQ(longForm, byQt);
}

// Latin text is set without ligatures, so its letters stay letters; a font
// number ends a face name given before it.
TEST(PageModel, TextKeepsItsLettersAndAFontNumberEndsAFace) {
  ASSERT_TRUE(comrt::EnsureApplication());
  layout::DrawState state;
  const QFont font = layout::FontFor(state);
  const QString text = "Pflicht justificatif Unclassified";
  QTextLayout shaped(text, font);
  shaped.beginLayout();
  shaped.createLine();
  shaped.endLayout();
  qsizetype glyphs = 0;
  for (const QGlyphRun& run : shaped.glyphRuns()) glyphs += run.glyphIndexes().size();
  EXPECT_EQ(glyphs, text.size());

  layout::ApplyAttributes(u"FontName=15;ObjectFontName=\"OCR B\";", state);
  EXPECT_EQ(state.font_face, u"OCR B");
  layout::ApplyAttributes(u"FontName=1;FontSize=8;", state);
  EXPECT_EQ(state.font, 1);
  EXPECT_TRUE(state.font_face.empty());
  EXPECT_EQ(layout::FontFor(state).family(), "DejaVu Sans");
}

}  // namespace

// The printers are the platform's: index 0 the selected (else the default)
// printer, the installed ones by index, selection by exact name, the trays
// of the selected printer, and the job on the selected printer.
// On an account without ~/.local the spool folder is made with all its
// parents, private to the user.
TEST_F(LayoutEngineTest, PrintingMakesTheSpoolFolderOfAFreshHome) {
  const std::string home = dir_ + "/home";
  ASSERT_TRUE(std::filesystem::create_directory(home));
  const char* savedHome = getenv("HOME");
  const std::string oldHome = savedHome ? savedHome : "";
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", home.c_str(), 1);
  control_.Release();
  const HRESULT created = CoCreateInstance(CLSID_MirvaleControl, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IDispatch, reinterpret_cast<void**>(&control_));
  ASSERT_EQ(created, S_OK);
  ASSERT_EQ(Method(169, {Str(Write("one.mvs", Obj("TEXT", 1, 1000, 800, 0, 0, "Text")))}), 1);
  Put(1, I4(9));
  Put(121, I2(1));
  Method(122);
  Method(213);
  Method(123);
  Method(258);
  ASSERT_EQ(Get(100), 1);
  Method(174, {Str("fresh")});
  const long long printed = Method(137, {I2(1), I2(1)});
  setenv("HOME", oldHome.c_str(), 1);
  ASSERT_EQ(printed, 1);
  const std::string spool = home + "/.local/share/corvanta/spool";
  EXPECT_EQ(std::filesystem::status(spool).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  ASSERT_EQ(printers_->jobs.size(), 1u);
  // Sent from a document of its own in that folder, readable by its owner
  // only, and removed once sent.
  const FakePrinterSystem::Job& job = printers_->jobs.back();
  EXPECT_EQ(job.sentPath.rfind(spool + "/fresh.", 0), 0u) << job.sentPath;
  EXPECT_EQ(job.sentMode, 0600u);
  EXPECT_FALSE(std::filesystem::exists(job.sentPath));
  EXPECT_TRUE(std::filesystem::is_empty(spool));
}

// The spool folder is checked before every job: a symlink on its way or a
// folder of another user gets nothing (the error event tells why), this
// user's own folder is narrowed to 0700, and without HOME the user
// database's home serves, never a folder in /tmp.
TEST_F(LayoutEngineTest, TheSpoolFolderIsTheUsersOwnOrNothingIsPrinted) {
  namespace fs = std::filesystem;
  const std::string script = Write("one.mvs", Obj("TEXT", 1, 1000, 800, 0, 0, "Text"));
  const std::string elsewhere = dir_ + "/elsewhere";
  ASSERT_TRUE(fs::create_directories(elsewhere + "/spool"));
  const char* savedHome = getenv("HOME");
  const std::string oldHome = savedHome ? savedHome : "";
  struct Case {
    const char* name;
    std::function<void(const std::string& data)> plant;
    bool printed;
    int event = 0;  // the error event of a refusal, which names the folder
    std::string refused = {};
  };
  const std::vector<Case> cases = {
      {"corvanta is a symlink",
       [&](const std::string& data) {
         fs::create_directory_symlink(elsewhere, data + "/corvanta");
       },
       false, 5, "/corvanta"},
      {"spool is a symlink",
       [&](const std::string& data) {
         fs::create_directory(data + "/corvanta");
         fs::create_directory_symlink(elsewhere + "/spool", data + "/corvanta/spool");
       },
       false, 5, "/corvanta/spool"},
      {"spool is another user's",
       [&](const std::string& data) {
         fs::create_directories(data + "/corvanta/spool");
         if (geteuid() == 0) {
           ASSERT_EQ(chown((data + "/corvanta/spool").c_str(), 4321, 4321), 0);
         }
       },
       geteuid() != 0, geteuid() == 0 ? 6 : 0, "/corvanta/spool"},
      {"spool is open to all",
       [&](const std::string& data) {
         fs::create_directories(data + "/corvanta/spool");
         fs::permissions(data + "/corvanta/spool", fs::perms::all);
       },
       true},
      {"no HOME", nullptr, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = dir_ + "/data" + std::to_string(++n);
    fs::create_directory(data);
    if (c.plant) {
      setenv("XDG_DATA_HOME", data.c_str(), 1);
      c.plant(data);
    } else {
      unsetenv("XDG_DATA_HOME");
      unsetenv("HOME");
    }
    sink_->numbers.clear();
    sink_->texts.clear();
    const size_t jobs = printers_->jobs.size();
    ASSERT_EQ(Method(169, {Str(script)}), 1);
    Put(1, I4(9));
    Put(121, I2(1));
    Method(122);
    Method(213);
    Method(123);
    Method(258);
    Method(174, {Str("spooled")});
    const long long printed = Method(137, {I2(1), I2(1)});
    setenv("HOME", oldHome.c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    EXPECT_EQ(printed, c.printed ? 1 : 0);
    EXPECT_EQ(printers_->jobs.size(), jobs + (c.printed ? 1 : 0));
    EXPECT_EQ(sink_->numbers.empty(), c.printed);
    if (c.event != 0) {
      EXPECT_EQ(sink_->numbers, std::vector<int>{c.event});
      EXPECT_EQ(sink_->texts, std::vector<std::string>{data + c.refused});
    }
    EXPECT_TRUE(fs::is_empty(elsewhere + "/spool"));
    if (!c.printed) continue;
    const std::string sent = printers_->jobs.back().sentPath;
    EXPECT_FALSE(fs::exists(sent));
    if (c.plant) {
      EXPECT_EQ(fs::status(data + "/corvanta/spool").permissions() & fs::perms::all,
                fs::perms::owner_all);
    } else {
      // The user database's home, else the process's own folder.
      const passwd* user = getpwuid(geteuid());
      const std::string home = user && user->pw_dir ? user->pw_dir : "";
      const std::string expected = home.size() > 1 && home[0] == '/'
                                       ? home + "/.local/share/corvanta/spool/"
                                       : comrt::ProcessTempFolder();
      EXPECT_EQ(sent.rfind(expected, 0), 0u) << sent;
    }
  }
}

TEST_F(LayoutEngineTest, PrintersOfThePlatform) {
  EXPECT_EQ(Method(165), 4);
  EXPECT_EQ(String(166, DISPATCH_METHOD, {I2(0)}), "Local1");
  EXPECT_EQ(String(166, DISPATCH_METHOD, {I2(2)}), "office-q1");
  EXPECT_EQ(String(166, DISPATCH_METHOD, {I2(5)}), "");
  EXPECT_EQ(Get(320), 3);
  EXPECT_EQ(Method(167, {Str("OFFICE-Q1")}), 0);
  EXPECT_EQ(Method(167, {Str("office-q1")}), -1);
  EXPECT_EQ(String(166, DISPATCH_METHOD, {I2(0)}), "office-q1");
  VARIANT r;
  EXPECT_NE(Call(320, DISPATCH_PROPERTYGET, {}, &r), S_OK);  // no trays
  EXPECT_EQ(Method(167, {Str("")}), -1);
  EXPECT_EQ(String(166, DISPATCH_METHOD, {I2(0)}), "Local1");
}

// A page file gives back the page it was made of: every kind of item with
// its font, colours, pen and fill, and a picture's pixels.
TEST(PageFile, KeepsEveryItemOfAPage) {
  ASSERT_TRUE(comrt::EnsureApplication());
  layout::Page page;
  page.width = 11906;
  page.height = 16838;
  layout::DrawState plain, ocr;
  ocr.font = 15;
  ocr.font_size = 12;
  ocr.bold = true;
  ocr.align = 2;
  layout::LayoutText(plain, QStringLiteral(u"Größe\nzweite Zeile"), 100, 200, 3000, true,
                     &page.items);
  layout::LayoutText(ocr, "0100003949753>", 100, 900, 5000, false, &page.items);
  layout::Primitive line;
  line.type = layout::Primitive::kLine;
  line.box = QRect(10, 20, 3000, 0);
  line.color = QColor(10, 20, 30);
  line.pen_width = 15;
  line.pen_style = 2;
  page.items.push_back(line);
  layout::Primitive rect = line;
  rect.type = layout::Primitive::kRect;
  rect.fill = QColor(200, 210, 220);
  page.items.push_back(rect);
  layout::Primitive picture;
  picture.type = layout::Primitive::kPicture;
  picture.box = QRect(50, 60, 700, 800);
  picture.image = QImage(3, 2, QImage::Format_ARGB32);
  picture.image.fill(QColor(1, 2, 3, 4));
  picture.image.setPixel(2, 1, qRgba(250, 128, 7, 255));
  page.items.push_back(picture);

  layout::Page back;
  ASSERT_TRUE(layout::DecodePage(layout::EncodePage(page), back));
  EXPECT_EQ(back.width, page.width);
  EXPECT_EQ(back.height, page.height);
  ASSERT_EQ(back.items.size(), page.items.size());
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    const layout::Primitive &a = page.items[i], &b = back.items[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(b.type, a.type);
    EXPECT_EQ(b.box, a.box);
    if (a.type != layout::Primitive::kPicture) {
      EXPECT_EQ(b.color, a.color);
    }
    if (a.type == layout::Primitive::kText) {
      EXPECT_EQ(b.text, a.text);
      EXPECT_EQ(b.font, a.font);
      EXPECT_EQ(b.baseline, a.baseline);
      EXPECT_EQ(b.align, a.align);
      EXPECT_EQ(b.advance, a.advance);
    } else if (a.type == layout::Primitive::kPicture) {
      EXPECT_EQ(b.image.convertToFormat(QImage::Format_ARGB32),
                a.image.convertToFormat(QImage::Format_ARGB32));
    } else {
      EXPECT_EQ(b.pen_width, a.pen_width);
      EXPECT_EQ(b.pen_style, a.pen_style);
      EXPECT_EQ(b.fill, a.fill);
    }
  }
  EXPECT_EQ(back.items[0].text, QStringLiteral(u"Größe"));
  EXPECT_TRUE(back.items[2].font.bold());
  EXPECT_EQ(back.items[2].font.family(), "OCR B");
}

namespace {

// The descriptors of this process open on something in folder (an unnamed
// or unlinked file in it included).
int DescriptorsInto(const std::string& folder) {
  int count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind(folder, 0) == 0) ++count;
  }
  return count;
}

}  // namespace

// The pages before the current one are kept as page-file bytes in one file
// of the process's temporary folder that has no name; they come back whole:
// as page files, and to a stored section that takes them back. Nothing of
// them is ever named in that folder, printed or not, and the file is gone
// once the document is cleared or the engine ends.
TEST(PageFile, FinishedPagesOfTheEngineComeBackWhole) {
  ASSERT_TRUE(comrt::EnsureApplication());
  FakePrinters printers(PRINTERS_FIXTURE);
  const std::string temp = comrt::ProcessTempFolder();  // ends with "/"
  ASSERT_FALSE(temp.empty());
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(temp))
      out.push_back(e.path().filename().string());
    return out;
  };
  const std::vector<std::string> namesBefore = names();
  ASSERT_EQ(DescriptorsInto(temp), 0);
  const auto texts = [](const layout::Page& page) {
    std::vector<QString> out;
    for (const layout::Primitive& p : page.items)
      if (p.type == layout::Primitive::kText) out.push_back(p.text);
    return out;
  };
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kept-pages-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  layout::MirvaleEngine engine;
  engine.SetPageSize(9);
  engine.BeginOutput();
  constexpr int kPages = 5;
  for (int page = 1; page <= kPages; ++page) {
    if (page > 1) engine.NewPage();
    engine.PrintText(1000, 1000, u"Page " + comrt::from_utf8(std::to_string(page)));
    engine.PrintText(1000, 2000, u"Zeile");
  }
  engine.EndOutput();
  ASSERT_EQ(engine.PageCount(), kPages);
  EXPECT_EQ(DescriptorsInto(temp), 1);
  EXPECT_EQ(names(), namesBefore);
  for (int page = 1; page <= kPages; ++page) {
    SCOPED_TRACE(page);
    const std::string file = (dir / ("p" + std::to_string(page) + ".emf")).string();
    ASSERT_EQ(engine.SavePageFile(comrt::from_utf8(file), int16_t(page)), 1);
    layout::Page read;
    ASSERT_TRUE(layout::ReadPageFile(file, read));
    EXPECT_EQ(read.width, 11906);
    EXPECT_EQ(texts(read), (std::vector<QString>{QStringLiteral("Page %1").arg(page), "Zeile"}));
  }
  // A print that fails (no folder for its document) and one that is sent.
  EXPECT_EQ(engine.PrintPages(1, kPages), 0);
  EXPECT_EQ(names(), namesBefore);
  engine.SetSpoolFolder((dir / "spool").string());
  engine.job_name = u"kept";
  ASSERT_EQ(engine.PrintPages(1, kPages), 1);
  ASSERT_EQ(printers->jobs.size(), 1u);
  EXPECT_GT(std::filesystem::file_size(printers->jobs.back().pdfPath), 0u);
  EXPECT_EQ(names(), namesBefore);
  // The whole block, kept pages included, becomes one section.
  ASSERT_EQ(engine.StoreSection(1, u"All"), 1);
  EXPECT_EQ(engine.PageCount(), 0);
  ASSERT_EQ(engine.PlaceSection(u"All"), 1);
  ASSERT_EQ(engine.PageCount(), 1);
  const std::string joined = (dir / "all.emf").string();
  ASSERT_EQ(engine.SavePageFile(comrt::from_utf8(joined), 1), 1);
  layout::Page all;
  ASSERT_TRUE(layout::ReadPageFile(joined, all));
  std::vector<QString> expected;
  for (int page = 1; page <= kPages; ++page) {
    expected.push_back(QStringLiteral("Page %1").arg(page));
    expected.push_back("Zeile");
  }
  EXPECT_EQ(texts(all), expected);
  engine.ClearDocument();
  EXPECT_EQ(DescriptorsInto(temp), 0);
  {
    // A document that ends with its engine.
    layout::MirvaleEngine other;
    for (int page = 1; page <= 3; ++page) {
      if (page > 1) other.NewPage();
      other.PrintText(1000, 1000, u"Seite");
    }
    EXPECT_EQ(DescriptorsInto(temp), 1);
  }
  EXPECT_EQ(DescriptorsInto(temp), 0);
  {
    // Where the file cannot be written (a full disk, say) the pages stay in
    // memory: none is lost.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit none = before;
    none.rlim_cur = 0;
    const auto handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    layout::MirvaleEngine full;
    for (int page = 1; page <= 3; ++page) {
      if (page > 1) full.NewPage();
      full.PrintText(1000, 1000, u"Seite " + comrt::from_utf8(std::to_string(page)));
    }
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
    for (int page = 1; page <= 3; ++page) {
      SCOPED_TRACE(page);
      const std::string file = (dir / ("full" + std::to_string(page) + ".emf")).string();
      ASSERT_EQ(full.SavePageFile(comrt::from_utf8(file), int16_t(page)), 1);
      layout::Page read;
      ASSERT_TRUE(layout::ReadPageFile(file, read));
      EXPECT_EQ(texts(read), std::vector<QString>{QStringLiteral("Seite %1").arg(page)});
    }
  }
  EXPECT_EQ(names(), namesBefore);
  std::filesystem::remove_all(dir);
}

// Only a whole page file is read: anything cut short, lengthened or
// changed in its counts, kinds or version is refused and leaves the page.
TEST(PageFile, RefusesWhatIsNotAWholePageFile) {
  ASSERT_TRUE(comrt::EnsureApplication());
  layout::Page page;
  page.width = 100;
  page.height = 200;
  layout::LayoutText(layout::DrawState(), "Text", 0, 0, 0, false, &page.items);
  const std::string good = layout::EncodePage(page);
  const auto with = [&](std::size_t at, uint8_t value) {
    std::string s = good;
    s[at] = char(value);
    return s;
  };
  const std::size_t firstItem = 24 + 4 + 2 * std::size_t(page.items[0].font.family().size()) + 5;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 1)},
      {"header only", good.substr(0, 24)},
      {"trailing byte", good + "x"},
      {"other magic", with(0, 'X')},
      {"other version", with(4, 1)},
      {"no width", std::string(good).replace(8, 4, std::string(4, '\0'))},
      {"font count beyond the bytes", with(19, 0x7f)},
      {"item count beyond the bytes", with(23, 0x7f)},
      {"unknown item", with(firstItem, 9)},
      {"coordinate beyond any page", with(firstItem + 4, 0x40)},
      {"font index beyond the table", with(firstItem + 21, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    layout::Page out;
    out.width = 7;
    EXPECT_FALSE(layout::DecodePage(c.bytes, out));
    EXPECT_EQ(out.width, 7);
    EXPECT_TRUE(out.items.empty());
  }
  layout::Page out;
  ASSERT_TRUE(layout::DecodePage(good, out));
  EXPECT_EQ(out.items.size(), 1u);
}

// A page file is read back only as the very file this process wrote under
// its name: a file put in its place (renamed over it) or a link at the name
// is not drawn, and a FIFO never holds the read up.
TEST(PageFile, ReadsBackOnlyTheFileItWrote) {
  ASSERT_TRUE(comrt::EnsureApplication());
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("written-pages-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto name = [&](const char* n) { return (folder / n).string(); };
  layout::Page page;
  page.width = 100;
  page.height = 200;
  layout::LayoutText(layout::DrawState(), "Own", 0, 0, 0, false, &page.items);
  layout::Page theirs = page;
  theirs.width = 300;
  const std::string file = name("p1.emf");
  const std::string planted = name("planted.emf");
  const struct {
    const char* what;
    std::function<void()> change;
    bool read;
  } cases[] = {
      {"as written", [] {}, true},
      {"another file renamed over it",
       [&] {
         ASSERT_TRUE(layout::WritePageFileBytes(planted, layout::EncodePage(theirs)));
         ASSERT_EQ(std::rename(planted.c_str(), file.c_str()), 0);
       },
       false},
      {"a link at its name",
       [&] {
         std::ofstream(planted, std::ios::binary) << layout::EncodePage(theirs);
         ASSERT_EQ(::unlink(file.c_str()), 0);
         ASSERT_EQ(::symlink(planted.c_str(), file.c_str()), 0);
       },
       false},
      {"a FIFO at its name",
       [&] {
         ASSERT_EQ(::unlink(file.c_str()), 0);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(file.c_str());
    ::unlink(planted.c_str());
    ASSERT_TRUE(layout::WritePageFile(file, page));
    c.change();
    layout::Page read;
    EXPECT_EQ(layout::ReadPageFile(file, read), c.read);
    EXPECT_EQ(read.width, c.read ? 100 : 0);
  }
  // A page file this process never wrote is read as it stands.
  std::ofstream(name("given.emf"), std::ios::binary) << layout::EncodePage(theirs);
  layout::Page given;
  EXPECT_TRUE(layout::ReadPageFile(name("given.emf"), given));
  EXPECT_EQ(given.width, 300);
  std::filesystem::remove_all(folder);
}
