#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/AbortInfo.h"
#include "comrt/codepage.h"
#include "tests/HostileDocuments.h"
#include "xml/base/LoadTree.h"
#include "xml/base/XmlBase.h"

namespace {

const char kNs[] = "http://www.xmlData.ch/xmlInvoice/XSD";
const std::string kSchema = std::string(CORVANTA_BIN_DIR) + "/MDInvoiceRequest_400.xsd";
const std::filesystem::path kPeers = std::filesystem::path(CORVANTA_PEERS_DIR);
// A stored request of our own (test invoice 02 as the component wrote it).
const std::filesystem::path kStored =
    std::filesystem::path(CORVANTA_SOURCE_DIR) / "tests/xml/fixtures/stored_request.xml";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Report(const XmlBase& x) { return x.m_bstrReport.ToUtf8(); }

class XmlBaseSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kSchema)) GTEST_SKIP() << "schema not staged: " << kSchema;
    ASSERT_EQ(S_OK, base.AddSchema(kSchema, kNs));
  }
  std::string Peer(const char* name) {
    auto path = kPeers / name;
    if (!std::filesystem::exists(path)) return {};
    return ReadFile(path);
  }
  XmlBase base;
};

TEST_F(XmlBaseSchema, PeerDocumentsParseOrAreRejected) {
  if (!std::filesystem::exists(kPeers))
    GTEST_SKIP() << "no documents of another program in " << kPeers
                 << " (set CORVANTA_PEERS_DIR to run this test)";
  for (const char* name :
       {"test_ok1.xml", "test_ok2.xml", "existing4_1.xml", "existing4_2.xml", "readReq400.xml"}) {
    SCOPED_TRACE(name);
    std::string text = Peer(name);
    ASSERT_FALSE(text.empty());
    XmlDocPtr doc = base.ParseXml(CBstrEx::FromUtf8(text), "", true);
    EXPECT_NE(nullptr, doc) << Report(base);
    EXPECT_EQ(S_OK, base.m_hrLast);
    EXPECT_EQ(0, base.m_lErrorCode);
  }
  for (const char* name : {"invalid_400_tg_kvg_de.xml", "invalid_writeReq400.xml"}) {
    SCOPED_TRACE(name);
    std::string text = Peer(name);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(nullptr, base.ParseXml(CBstrEx::FromUtf8(text), "", true));
    EXPECT_NE(S_OK, base.m_hrLast);
    EXPECT_NE(0, base.m_lErrorCode);
    EXPECT_EQ(0, Report(base).rfind("errorCode: '0x", 0)) << Report(base);
  }
}

TEST_F(XmlBaseSchema, SchemaViolationGivesFirstErrorReport) {
  const std::string ok = ReadFile(kStored);
  ASSERT_FALSE(ok.empty()) << kStored;
  std::string text = ok;
  // Well formed, but an element the schema does not know.
  for (auto [from, to] : {std::pair{"<invoice:header", "<invoice:headerX"},
                          std::pair{"</invoice:header>", "</invoice:headerX>"}}) {
    auto pos = text.find(from);
    ASSERT_NE(std::string::npos, pos);
    text.replace(pos, std::strlen(from), to);
  }
  EXPECT_EQ(nullptr, base.ParseXmlUtf8(text, "", false));
  EXPECT_EQ(S_FALSE, base.m_hrLast);
  EXPECT_NE(0, base.m_lErrorCode);
  EXPECT_EQ(XmlBase::kErrorCodeBase, base.m_lErrorCode & XmlBase::kErrorCodeBase);
  const std::string report = Report(base);
  char code[32];
  std::snprintf(code, sizeof code, "errorCode: '0x%08x'\t",
                static_cast<unsigned>(base.m_lErrorCode));
  EXPECT_EQ(0, report.rfind(code, 0)) << report;
  EXPECT_NE(std::string::npos, report.find("reason: '")) << report;
  EXPECT_NE(std::string::npos, report.find("headerX")) << report;
  EXPECT_GT(base.m_lLine, 0);
  EXPECT_GT(base.m_lFilePos, 0);
  // The excerpt is taken from the text around the position.
  EXPECT_NE(std::string::npos, report.find("srcText: '<")) << report;
  EXPECT_EQ('\t', report.back());

  // The record is reset by the next parse.
  EXPECT_NE(nullptr, base.ParseXmlUtf8(ok, "", false));
  EXPECT_EQ(0, base.m_lErrorCode);
  EXPECT_TRUE(base.m_bstrReport.IsEmpty());
}

// A document cut off in the middle is reported as the parser sees it, not as
// the unexpected element the schema validator saw first.
TEST_F(XmlBaseSchema, ATruncatedDocumentIsAPrematureEnd) {
  const std::string head =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<invoice:request ") +
      "xmlns:invoice=\"" + kNs + "\" role=\"test\">\n  <invoice:processing>\n";
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {head + "  <invoi", "Premature end of the document: Couldn't find end of Start Tag invoi"},
      {head + "  <invoice:transport from=\"76", "Premature end of the document: AttValue"},
      {head, "Premature end of data in tag processing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(head.size()));
    EXPECT_EQ(nullptr, base.ParseXmlUtf8(c.text, "", false));
    const std::string report = Report(base);
    EXPECT_EQ(std::string::npos, report.find("is not expected")) << report;
    EXPECT_NE(std::string::npos, report.find(c.reason)) << report;
  }
}

TEST(XmlBase, NotWellFormedGivesLineColumnAndSourceLine) {
  XmlBase base;
  EXPECT_EQ(nullptr, base.ParseXml(CBstrEx(u"<a>\n  <b>x</c>\n</a>"), "", false));
  EXPECT_EQ(S_FALSE, base.m_hrLast);
  EXPECT_EQ(2, base.m_lLine);
  EXPECT_GT(base.m_lLinePos, 0);
  EXPECT_EQ(u"  <b>x</c>", base.m_bstrSrcText.View());
  const std::string report = Report(base);
  EXPECT_EQ(0, report.rfind("errorCode: '0x", 0));
  EXPECT_NE(std::string::npos, report.find("\tline: '2'\tlinepos: '")) << report;
  EXPECT_NE(std::string::npos, report.find("srcText: '  <b>x</c>'\t")) << report;

  // Nothing at all is a failure too, never a success.
  EXPECT_EQ(nullptr, base.ParseXml(CBstrEx(), "", false));
  EXPECT_NE(0, base.m_lErrorCode);
  EXPECT_NE(S_OK, base.m_hrLast);
}

TEST(XmlBase, ExternalEntitiesAreNotLoaded) {
  const std::string secret = "/etc/hostname";
  if (!std::filesystem::exists(secret)) GTEST_SKIP();
  std::string content = ReadFile(secret);
  while (!content.empty() && (content.back() == '\n')) content.pop_back();
  if (content.empty()) GTEST_SKIP();
  XmlBase base;
  const std::string text = "<!DOCTYPE a SYSTEM \"" + secret + "\" [<!ENTITY e SYSTEM \"file://" +
                           secret + "\">]><a>&e;</a>";
  XmlDocPtr doc = base.ParseXmlUtf8(text, "", false);
  if (doc != nullptr) {
    xmlChar* got = xmlNodeGetContent(xmlDocGetRootElement(doc.get()));
    std::string value = got != nullptr ? reinterpret_cast<char*>(got) : "";
    xmlFree(got);
    EXPECT_EQ(std::string::npos, value.find(content));
  } else {
    EXPECT_EQ(std::string::npos, Report(base).find(content));
  }
}

// A document type declaration ends every parse at its name: the billion
// laughs, one large entity referenced many times and an external subset are
// refused alike, before any entity is declared, expanded or fetched.
TEST(XmlBase, DocumentTypeDeclarationsAreRefusedAtTheirName) {
  const std::string laughs = "<?xml version='1.0'?>\n" + hostile::LaughsDeclaration("request") +
                             "\n<request>&l30;</request>";
  const std::string big = hostile::LargeEntityDeclaration("r", 50 * 1024) + "<r a='" +
                          hostile::EntityReferences(20000) + "'/>";
  const std::string cases[] = {
      laughs,
      big,
      "<!DOCTYPE r SYSTEM 'http://127.0.0.1:9/r.dtd'><r/>",
      "<!DOCTYPE r PUBLIC '-//x//y' 'file:///etc/passwd'><r>&unknown;</r>",
      "<!DOCTYPE r><r/>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    XmlBase base;
    EXPECT_EQ(nullptr, base.ParseXmlUtf8(text, "", false));
    EXPECT_EQ(S_FALSE, base.m_hrLast);
    EXPECT_EQ(XmlBase::kDoctypeCode, base.m_lErrorCode);
    EXPECT_NE(std::string::npos, Report(base).find("document type declaration <!DOCTYPE "))
        << Report(base);
    EXPECT_GT(base.m_lLine, 0);
  }
  // The same with the schema plugged in, as the loader parses.
  if (std::filesystem::exists(kSchema)) {
    XmlBase base;
    ASSERT_EQ(S_OK, base.AddSchema(kSchema, kNs));
    EXPECT_EQ(nullptr, base.ParseXml(CBstrEx::FromUtf8(laughs), "", true));
    EXPECT_EQ(XmlBase::kDoctypeCode, base.m_lErrorCode);
  }
  // A document without one still parses, and so does a reference to a
  // predefined entity.
  XmlBase base;
  EXPECT_NE(nullptr, base.ParseXmlUtf8("<?xml version='1.0'?><r a='&amp;'>&lt;</r>", "", false));
}

// ---- What the schema can hold --------------------------------------------------

// The bounds are those of the shipped schema: the most attributes it
// declares on one element type (its own, those of a complex type it extends,
// those of attribute groups it names; not those of the elements inside it)
// plus the schema instance's four, and its shortest element name as an empty
// element.
TEST(XmlBaseBounds, AreWhatTheSchemaHolds) {
  if (!std::filesystem::exists(kSchema)) GTEST_SKIP() << "schema not staged: " << kSchema;
  xmlDocPtr xsd = xmlReadFile(kSchema.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  ASSERT_NE(nullptr, xsd);
  auto is = [](xmlNodePtr n, const char* name) {
    return n->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
  };
  auto attr = [](xmlNodePtr n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    std::string text = v != nullptr ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return text.substr(text.find(':') == std::string::npos ? 0 : text.find(':') + 1);
  };
  std::map<std::string, xmlNodePtr> named;  // complex types and attribute groups
  std::vector<xmlNodePtr> types;
  std::size_t shortestName = std::string::npos;
  std::function<void(xmlNodePtr)> collect = [&](xmlNodePtr n) {
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
      if (is(c, "complexType")) types.push_back(c);
      if ((is(c, "complexType") || is(c, "attributeGroup")) && !attr(c, "name").empty())
        named[std::string(reinterpret_cast<const char*>(c->name)) + ":" + attr(c, "name")] = c;
      if (is(c, "element") && !attr(c, "name").empty())
        shortestName = std::min(shortestName, attr(c, "name").size());
      collect(c);
    }
  };
  collect(xmlDocGetRootElement(xsd));
  std::function<int(xmlNodePtr)> attributesOf = [&](xmlNodePtr n) {
    int count = 0;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
      if (is(c, "element")) continue;
      if (is(c, "attribute")) ++count;
      if (is(c, "attributeGroup") && !attr(c, "ref").empty())
        count += attributesOf(named.at("attributeGroup:" + attr(c, "ref")));
      if ((is(c, "extension") || is(c, "restriction")) &&
          named.count("complexType:" + attr(c, "base")))
        count += attributesOf(named.at("complexType:" + attr(c, "base")));
      if (is(c, "anyAttribute")) count += 1000000;
      count += attributesOf(c);
    }
    return count;
  };
  int most = 0;
  for (xmlNodePtr type : types) most = std::max(most, attributesOf(type));
  xmlFreeDoc(xsd);
  EXPECT_EQ(29, most);
  EXPECT_EQ(most + 4, XmlBase::kMaxAttributesPerElement);
  EXPECT_EQ(shortestName + 3, XmlBase::kShortestElementBytes);
}

// count attributes " n-0.a:6=''", " n-1.a:67\t=\n''", ... of names from 7 to
// 7 + count - 1 units, one of them beyond ASCII, ended by "=" or by white
// space before it, their values holding "/" and ">" in one of four.
std::string OddlyNamedAttributes(int count) {
  const char* const ends[] = {"=''", "\t=\n''", " = \"\"", "\r\n='/>'"};
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string name = "n-" + std::to_string(i % 10) + ".a:";
    while (name.size() < static_cast<std::size_t>(7 + i)) name += char('0' + name.size() % 10);
    if (i == 5) name += "\xC3\xA9";
    text += " " + name + ends[i % 4];
  }
  return text;
}

// Right at a bound a document is the schema's to judge; one more and it is
// refused before it is parsed, with the bound and the element in the reason
// and the element's place in the record.
TEST_F(XmlBaseSchema, OneMoreThanABoundIsRefusedBeforeTheParse) {
  const std::string ok = ReadFile(kStored);
  ASSERT_FALSE(ok.empty());
  // The root has two attributes and three namespace declarations of its own.
  const int attributes = XmlBase::kMaxAttributesPerElement - 2;
  const int declarations = XmlBase::kMaxNamespaceDeclarationsPerElement - 3;
  const struct {
    const char* what;
    std::string text;
    bool beyond;
    const char* reason;
  } cases[] = {
      {"attributes at the bound", hostile::InStartTag(ok, hostile::ManyAttributes(attributes)),
       false, ""},
      {"one attribute more", hostile::InStartTag(ok, hostile::ManyAttributes(attributes + 1)), true,
       "element invoice:request has more than 33 attributes"},
      {"quoted '>' and attributes spread over lines",
       hostile::InStartTag(ok, "\n b='>'" + hostile::ManyAttributes(attributes)), true,
       "element invoice:request has more than 33 attributes"},
      {"namespace declarations at the bound",
       hostile::InStartTag(ok, hostile::ManyNamespaceDeclarations(declarations)), false, ""},
      {"one namespace declaration more",
       hostile::InStartTag(ok, hostile::ManyNamespaceDeclarations(declarations + 1)), true,
       "element invoice:request has more than 32 namespace declarations"},
      {"too many on a deeper element",
       hostile::InStartTag(ok, hostile::ManyAttributes(23), "<invoice:record_migel "), true,
       "element invoice:record_migel has more than 33 attributes"},
      // Names of every length across the pass's steps, with the units below
      // '>' that do not end a name (digits, ':', '-', '.') and one beyond
      // ASCII, ended by '=' and by each kind of white space.
      {"attributes of names of every length at the bound",
       hostile::InStartTag(ok, OddlyNamedAttributes(22), "<invoice:record_migel "), false, ""},
      {"one oddly named attribute more",
       hostile::InStartTag(ok, OddlyNamedAttributes(23), "<invoice:record_migel "), true,
       "element invoice:record_migel has more than 33 attributes"},
      // The zip's own text "4410" is one piece more.
      {"character references in one text at the bound",
       hostile::InText(ok, hostile::Pieces("&#65;", XmlBase::kMaxPiecesPerText - 1)), false, ""},
      {"one character reference more",
       hostile::InText(ok, hostile::Pieces("&#65;", XmlBase::kMaxPiecesPerText)), true,
       "pieces (runs of characters, character or entity references, CDATA sections) in one text"},
      {"one entity reference more",
       hostile::InText(ok, hostile::Pieces("&amp;", XmlBase::kMaxPiecesPerText)), true,
       "in one text"},
      {"CDATA sections at the bound",
       hostile::InText(ok, hostile::Pieces("<![CDATA[a]]>", XmlBase::kMaxPiecesPerText - 1)), false,
       ""},
      {"one CDATA section more",
       hostile::InText(ok, hostile::Pieces("<![CDATA[a]]>", XmlBase::kMaxPiecesPerText)), true,
       "in one text"},
      {"text and comments in turn at the bound",
       hostile::InText(ok, hostile::Pieces("a<!---->", XmlBase::kMaxPiecesPerText - 1)), false, ""},
      {"one run of text between comments more",
       hostile::InText(ok, hostile::Pieces("a<!---->", XmlBase::kMaxPiecesPerText)), true,
       "in one text"},
      {"5,000,000 character references in one text",
       hostile::InText(ok, hostile::Pieces("&#65;", 5000000)), true, "in one text"},
      {"pieces of many texts each within the bound",
       hostile::FilledWith(ok, "<a>" + hostile::Pieces("&#65;", 1000) + "</a>", 2u << 20), false,
       ""},
      {"attributes in comments, processing instructions and CDATA are none",
       hostile::InStartTag(ok,
                           ">\n<!--" + hostile::ManyAttributes(40) + "-->\n<?pi" +
                               hostile::ManyAttributes(40) + "?><![CDATA[<x" +
                               hostile::ManyAttributes(40) + ">]]",
                           "<invoice:remark"),
       false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool parsed = base.ParseXmlUtf8(c.text, "", true) != nullptr;
    if (!c.beyond) {
      EXPECT_NE(XmlBase::kBeyondSchemaCode, base.m_lErrorCode) << Report(base);
      continue;
    }
    EXPECT_FALSE(parsed);
    EXPECT_EQ(XmlBase::kBeyondSchemaCode, base.m_lErrorCode);
    EXPECT_EQ(S_FALSE, base.m_hrLast);
    EXPECT_NE(std::string::npos, Report(base).find(c.reason)) << Report(base);
    // Pieces are placed at the one that is too many, inside the zip's text.
    const bool pieces = std::string(c.reason).find("in one text") != std::string::npos;
    const std::string tag = pieces ? "" : c.reason + std::strlen("element ");
    const std::string element = pieces ? "" : "<" + tag.substr(0, tag.find(' '));
    const std::size_t zip = c.text.find("<invoice:zip ");
    if (pieces) {
      EXPECT_GT(static_cast<std::size_t>(base.m_lFilePos), zip);
      EXPECT_EQ(std::count(c.text.begin(), c.text.begin() + zip, '\n') + 1, base.m_lLine);
      EXPECT_EQ(nullptr, base.ParseXml(CBstrEx::FromUtf8(c.text), "", true));
      EXPECT_EQ(XmlBase::kBeyondSchemaCode, base.m_lErrorCode);
      continue;
    }
    const std::size_t at = c.text.find(element);
    EXPECT_EQ(std::count(c.text.begin(), c.text.begin() + at, '\n') + 1, base.m_lLine);
    EXPECT_EQ(static_cast<LONG>(at), base.m_lFilePos);
    EXPECT_EQ(0, base.m_bstrSrcText.ToUtf8().rfind(element, 0)) << base.m_bstrSrcText.ToUtf8();
    // The caller's UTF-16 text is judged the same.
    EXPECT_EQ(nullptr, base.ParseXml(CBstrEx::FromUtf8(c.text), "", true));
    EXPECT_EQ(XmlBase::kBeyondSchemaCode, base.m_lErrorCode);
    EXPECT_NE(std::string::npos, Report(base).find(c.reason)) << Report(base);
  }
  // The stored document itself is well within every bound.
  EXPECT_NE(nullptr, base.ParseXmlUtf8(ok, "", true)) << Report(base);
}

// What one parse held, measured in a child process of its own: the peak
// of resident memory above what the child held when it began (the text and
// the compiled schema already there), with the parse's verdict. (Its time is
// measured in bench/xml_hostile_bench.cpp.)
struct ParseCost {
  long long peakBytes = -1;
  LONG code = 0;
  std::string report;
};

long long StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field))) * 1024;
  return -1;
}

ParseCost CostOfParse(const std::string& text) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    XmlBase base;
    if (base.AddSchema(kSchema, kNs) != S_OK) _exit(3);
    // The peak starts again from what the process holds now.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long long before = StatusBytes("VmRSS:");
    const bool parsed = base.ParseXmlUtf8(text, "", true) != nullptr;
    const long long peak = StatusBytes("VmHWM:") - before;
    const std::string result = std::to_string(peak) + " " +
                               std::to_string(parsed ? 0 : base.m_lErrorCode) + " " +
                               Report(base).substr(0, 300);
    _exit(::write(out[1], result.data(), result.size()) == static_cast<ssize_t>(result.size()) ? 0
                                                                                               : 4);
  }
  ::close(out[1]);
  std::string result;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ParseCost cost;
  std::istringstream in(result);
  in >> cost.peakBytes >> cost.code;
  std::getline(in, cost.report);
  return cost;
}

// Documents made to be expensive, up to the size limit, each refused by
// what is meant to refuse it, saying why, at no more than four times its
// size in memory: the pass before the parse refuses what no document of
// the standard holds (too many attributes, namespace declarations or
// elements) before the parser reads any of it; the last one keeps within
// every bound, and the schema refuses its first element while the parser
// reads the rest without building it.
TEST_F(XmlBaseSchema, HostileDocumentsAreRefusedBeforeTheParseOrByTheSchemaAtLittleMemory) {
  // Texts of 32 MiB, half the limit.
  constexpr std::size_t kFill = 32u * 1024u * 1024u;
  static_assert(kFill <= XmlBase::kMaxDocumentBytes);
  const std::string ok = ReadFile(kStored);
  ASSERT_FALSE(ok.empty());
  const struct {
    const char* what;
    std::string text;
    LONG code;
    const char* reason;
  } cases[] = {
      {"100,000 attributes on one element",
       hostile::InStartTag(ok, hostile::ManyAttributes(100000)), XmlBase::kBeyondSchemaCode,
       "has more than 33 attributes"},
      {"1,000,000 attributes on one element",
       hostile::InStartTag(ok, hostile::ManyAttributes(1000000)), XmlBase::kBeyondSchemaCode,
       "has more than 33 attributes"},
      {"300,000 namespace declarations on the root",
       hostile::InStartTag(ok, hostile::ManyNamespaceDeclarations(300000)),
       XmlBase::kBeyondSchemaCode, "has more than 32 namespace declarations"},
      {"8.4 million empty elements", hostile::FilledWith(ok, "<a/>", kFill),
       XmlBase::kBeyondSchemaCode, "elements in a text of"},
      {"4.8 million elements within the bound, none of the standard's",
       hostile::FilledWith(ok, "<abc/>\n", kFill),
       XmlBase::kErrorCodeBase | XML_SCHEMAV_ELEMENT_CONTENT, "This element is not expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.text.size(), XmlBase::kMaxDocumentBytes);
    const ParseCost cost = CostOfParse(c.text);
    // kBeyondSchemaCode is the pass before the parse's own code.
    EXPECT_EQ(c.code, cost.code) << cost.report;
    EXPECT_NE(std::string::npos, cost.report.find(c.reason)) << cost.report;
    EXPECT_GE(cost.peakBytes, 0);
    EXPECT_LE(cost.peakBytes, 4 * static_cast<long long>(c.text.size()));
  }
}

TEST(XmlBase, OversizeTextIsRefused) {
  XmlBase base;
  std::string text = "<a>";
  text.append(XmlBase::kMaxDocumentBytes, 'x');
  text += "</a>";
  EXPECT_EQ(nullptr, base.ParseXmlUtf8(text, "", false));
  EXPECT_EQ(S_FALSE, base.m_hrLast);
  EXPECT_NE(0, base.m_lErrorCode);
  EXPECT_NE(std::string::npos, Report(base).find("too large")) << Report(base);
}

TEST(XmlBase, MissingOrForeignSchemaFailsAndLeavesParsingUnvalidated) {
  XmlBase base;
  EXPECT_NE(S_OK, base.AddSchema("/nonexistent/MDInvoiceRequest_400.xsd", kNs));
  EXPECT_NE(0, AbortInfo::lastCode);
  EXPECT_NE(std::string::npos, GetAbortText().find("/nonexistent/MDInvoiceRequest_400.xsd"));
  // Without a schema any well-formed document loads.
  EXPECT_NE(nullptr, base.ParseXmlUtf8("<invoice:nothing xmlns:invoice='x'/>", "", false));
  if (std::filesystem::exists(kSchema)) {
    EXPECT_NE(S_OK, base.AddSchema(kSchema, "urn:other"));
    EXPECT_NE(nullptr, base.ParseXmlUtf8("<nothing/>", "", false));
  }
  EXPECT_EQ(S_OK, base.AddSchema(kSchema, ""));
}

TEST(XmlBase, TheLibraryWritesNothingToStandardError) {
  const std::string capture =
      std::string(CORVANTA_TEST_DIR) + "/xmlbase-stderr-" + std::to_string(::getpid()) + ".txt";
  std::fflush(stderr);
  const int saved = dup(2);
  const int file = open(capture.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(file, 0);
  dup2(file, 2);
  {
    XmlBase base;
    base.AddSchema("/nonexistent/MDInvoiceRequest_400.xsd", kNs);
    base.ParseXmlUtf8("<a><b></a>", "", false);
    base.ParseXmlUtf8("<?xml version='1.0' encoding='bogus'?><a>&undefined;</a>", "", false);
    if (std::filesystem::exists(kSchema)) {
      base.AddSchema(kSchema, kNs);
      base.ParseXmlUtf8("<invoice:request xmlns:invoice='" + std::string(kNs) + "'/>", "", false);
    }
  }
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  // libxml2's own form is "<where>: parser error : ...", "I/O warning : ...";
  // the component's exception report (batch runs show it on standard error)
  // is not the library's.
  const std::string written = ReadFile(capture);
  EXPECT_EQ(std::string::npos, written.find("error :")) << written;
  EXPECT_EQ(std::string::npos, written.find("warning :")) << written;
  EXPECT_EQ(std::string::npos, written.find("Failed to locate")) << written;
  std::filesystem::remove(capture);
}

// ---- Report and excerpt --------------------------------------------------------

TEST(XmlBaseReport, FilePositionFromLineAndColumn) {
  XmlBase base;
  // Lines start at 0, 10 and 25.
  const CBstrEx text(u"<a><b>xyz\n<c>12345678901\n<d></d></c></a>");
  ASSERT_EQ(u'\n', text.View()[9]);
  ASSERT_EQ(u'\n', text.View()[24]);
  base.m_lErrorCode = 0;
  base.m_lLine = 3;
  base.m_lLinePos = 5;
  base.ReportParseError(text, nullptr);
  EXPECT_EQ(29, base.m_lFilePos);
  EXPECT_EQ(1, base.m_lErrorCode);
  const std::string report = Report(base);
  EXPECT_EQ(0, report.rfind("errorCode: '0x00000001'\tline: '3'\tlinepos: '5'\tfilepos: '29'\t", 0))
      << report;
  EXPECT_FALSE(base.m_bstrSrcText.IsEmpty());
}

TEST(XmlBaseReport, ItemsCutsAndMissingPositions) {
  XmlBase base;
  base.m_lErrorCode = static_cast<LONG>(0xC00CE014u);
  base.m_bstrReason = CBstrEx(std::string(500, 'r'));
  base.m_bstrSrcText = CBstrEx("src");
  base.m_bstrUrl = CBstrEx("u");
  base.ReportParseError(CBstrEx(u"<a/>"), "in.xml");
  EXPECT_EQ("file: 'in.xml'\terrorCode: '0xc00ce014'\treason: '" + std::string(400, 'r') +
                "'\tsrcText: 'src'\turl: 'u'\t",
            Report(base));
}

TEST(XmlBaseReport, ExcerptNeverLeavesTheText) {
  struct Case {
    const char16_t* text;
    LONG filePos;
    const char16_t* excerpt;
  };
  const Case cases[] = {
      {u"<a><b>text</b></a>", 7, u"<a><b>text</b>"},  // content, no closing tag before
      {u"<a><b x=\"1\"/></a>", 9, u"<b x=\"1\"/>"},   // after a quote: the opening tag
      {u"<a>", 100, u""},                             // past the end
      {u"<a>", -5, u""},                              // negative
      {u"<a b", 2, u""},                              // no '>' and no "</"
      {u"", 3, u""},
      {u"x</a", 1, u"x</a"},  // "</" but no '>': up to the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CBstrEx(c.text).ToUtf8()) + " @" + std::to_string(c.filePos));
    XmlBase base;
    base.m_lFilePos = c.filePos;
    base.GetErrorContext(CBstrEx(c.text));
    EXPECT_EQ(std::u16string_view(c.excerpt), base.m_bstrSrcText.View());
  }
}

TEST(XmlBaseReport, BoundedCopyAlwaysTerminates) {
  char buf[5];
  std::memset(buf, 'z', sizeof buf);
  XmlBase::BoundedCopy(buf, "abcdefg", 4);
  EXPECT_STREQ("abcd", buf);
  XmlBase::BoundedCopy(buf, "ab", 4);
  EXPECT_STREQ("ab", buf);
  XmlBase::BoundedCopy(buf, nullptr, 4);
  EXPECT_STREQ("", buf);
}

// ---- Dates and durations ------------------------------------------------------

TEST(XmlBaseDates, XsdDateTime) {
  const double day = 39897.0;  // 2009-03-25
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"2009-03-25T00:00:00", day},
      {"2009-03-25", day},
      {"2009-03-25T10:15:00", day + (10 * 60 + 15) / 1440.0},
      // The local date and time as written: the zone offset moves nothing,
      // so a date near midnight keeps its day.
      {"2009-03-25T10:00:00+01:00", day + 10 / 24.0},
      {"2009-03-25T10:00:00-01:30", day + 10 / 24.0},
      {"2009-03-25T00:00:00-01:00", day},
      {"2009-03-25T00:00:00+01:00", day},
      {"2009-03-25T00:00:00-14:00", day},
      {"2009-03-25T00:00:00+14:00", day},
      {"2009-03-25T23:30:00+01:00", day + 23.5 / 24.0},
      {"2009-03-25T23:30:00-14:00", day + 23.5 / 24.0},
      {"2009-03-25T10:00:00.75Z", day + 10 / 24.0},
      {"2009-03-25T10:00:00Z", day + 10 / 24.0},
      {"2009-13-01", 0.0},
      {"2009-02-29", 0.0},
      {"2009-03-25T10", 0.0},
      {"2009-03-25T10:00", 0.0},
      {"2009-03-25T25:00:00", 0.0},
      {"2009-03-25T10:00:00+0100", 0.0},
      {"2009-03-25T10:00:00+01", 0.0},
      {"2009", 0.0},
      {"2009-03", 0.0},
      {"", 0.0},
      {"abcd-ef-gh", 0.0},
      // Fields that are not all digits are read as C's atol reads them.
      {"2009-03-25T1 :00:00", day + 1 / 24.0},
      {"2009-03-25T+1:00:00", day + 1 / 24.0},
      {"2009-03-25T-1:00:00", 0.0},
      {"2009-03-25T23:59:59", day + 86399 / 86400.0},
      {"2009-03-25T00:00:00.5", day},
      {"9999-12-31T00:00:00", 2958465.0},
      {"0100-01-01T00:00:00", -657434.0},
  };
  XmlBase base;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(c.expected, base.ParseXsdDateTime(c.text), 1e-6);
    // The second form tells a text that is no date from a date.
    DATE date = -1.0;
    EXPECT_EQ(c.expected != 0.0, base.ParseXsdDateTime(c.text, date));
    EXPECT_NEAR(c.expected, date, 1e-6);
  }
  // The first day of the DATE is 0.0, and a date.
  DATE date = -1.0;
  EXPECT_TRUE(base.ParseXsdDateTime("1899-12-30T00:00:00", date));
  EXPECT_EQ(0.0, date);
  // A whole day is exactly its number.
  EXPECT_TRUE(base.ParseXsdDateTime("2009-03-25T00:00:00", date));
  EXPECT_EQ(day, date);
  EXPECT_EQ(0.0, base.ParseXsdDateTime("1899-12-30"));
}

TEST(XmlBaseDates, XsdDuration) {
  struct Case {
    const char* text;
    LONG expected;
  };
  const Case cases[] = {
      {"P30D", 2592000},
      {"-P1DT2H", -93600},
      {"P1M", 2592000},
      {"p2dt3h", 183600},
      {"P1Y2M", 36720000},
      {"PT1H30M", 5400},
      {"PT90M", 5400},
      {"", 0},
      {"  ", 0},
      {"30D", 0},
      {"  PT15S ", 15},
      {"P1.5D", 86400},
      {"P1YT", 31536000},
      {"PT", 0},
      {"P99999999999D", 2147483647},
      {"-P99999999999D", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, XmlBase::ParseXsdDuration(c.text));
  }
}

// ---- The loader's tree against the library's -------------------------------------
// The loader's parse reads the same events as the library's tree builder:
// every document gives the same nodes, texts and attribute values, and
// every refused one the same record, text for text.

std::string C(const xmlChar* s) { return s != nullptr ? reinterpret_cast<const char*>(s) : ""; }

void ExpectSameNodes(xmlNodePtr lib, const loadtree::Node* own, const std::string& where);

void ExpectSameNode(xmlNodePtr lib, const loadtree::Node* own, const std::string& where) {
  {
    const std::string at = where + "/" + C(lib->name);
    switch (lib->type) {
      case XML_ELEMENT_NODE: {
        ASSERT_EQ(loadtree::Kind::kElement, own->kind) << at;
        EXPECT_EQ(C(lib->name), own->name->local) << at;
        EXPECT_EQ(lib->ns != nullptr ? C(lib->ns->href) : "", own->name->uri) << at;
        loadtree::Attributes attributes(own);
        loadtree::Attribute a{};
        for (xmlAttrPtr attr = lib->properties; attr != nullptr; attr = attr->next) {
          ASSERT_TRUE(attributes.Next(a)) << at << " @" << C(attr->name);
          EXPECT_EQ(C(attr->name), a.name->local) << at;
          EXPECT_EQ(attr->ns != nullptr ? C(attr->ns->href) : "", a.name->uri) << at;
          xmlChar* value = xmlNodeListGetString(lib->doc, attr->children, 1);
          EXPECT_EQ(C(value), a.value) << at << " @" << C(attr->name);
          xmlFree(value);
        }
        EXPECT_FALSE(attributes.Next(a)) << at << ": more attributes";
        xmlChar* text = xmlNodeGetContent(lib);
        EXPECT_EQ(C(text), loadtree::GetText(own)) << at;
        xmlFree(text);
        ExpectSameNodes(lib->children, own->firstChild, at);
        break;
      }
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
        EXPECT_EQ(lib->type == XML_TEXT_NODE      ? loadtree::Kind::kText
                  : lib->type == XML_COMMENT_NODE ? loadtree::Kind::kComment
                                                  : loadtree::Kind::kCData,
                  own->kind)
            << at;
        EXPECT_EQ(C(lib->content), loadtree::GetText(own)) << at;
        break;
      case XML_PI_NODE:
        EXPECT_EQ(loadtree::Kind::kInstruction, own->kind) << at;
        break;
      default:
        ADD_FAILURE() << at << ": node type " << lib->type;
    }
  }
}

void ExpectSameNodes(xmlNodePtr lib, const loadtree::Node* own, const std::string& where) {
  for (; lib != nullptr; lib = lib->next, own = own->next) {
    ASSERT_NE(nullptr, own) << where << ": the loader's tree ends early";
    ExpectSameNode(lib, own, where);
  }
  EXPECT_EQ(nullptr, own) << where << ": the loader's tree has more nodes";
}

void ExpectSameRecord(const XmlBase& expected, const XmlBase& actual) {
  EXPECT_EQ(expected.m_lErrorCode, actual.m_lErrorCode);
  EXPECT_EQ(expected.m_bstrReason.ToUtf8(), actual.m_bstrReason.ToUtf8());
  EXPECT_EQ(expected.m_lLine, actual.m_lLine);
  EXPECT_EQ(expected.m_lLinePos, actual.m_lLinePos);
  EXPECT_EQ(expected.m_lFilePos, actual.m_lFilePos);
  EXPECT_EQ(expected.m_bstrSrcText.ToUtf8(), actual.m_bstrSrcText.ToUtf8());
  EXPECT_EQ(Report(expected), Report(actual));
}

// The parses of the text, by one object each (with the schema when asked):
// the library's tree, and the loader's tree of the UTF-8 bytes and of the
// same text in UTF-16, as a caller hands it over.
void ExpectSameParse(const std::string& text, bool schema) {
  XmlBase library;
  XmlBase loader;
  XmlBase wide;
  if (schema) {
    ASSERT_EQ(S_OK, library.AddSchema(kSchema, kNs));
    ASSERT_EQ(S_OK, loader.AddSchema(kSchema, kNs));
    ASSERT_EQ(S_OK, wide.AddSchema(kSchema, kNs));
  }
  XmlDocPtr doc = library.ParseXmlUtf8(text, "", true);
  std::unique_ptr<loadtree::Document> own = loader.ParseLoadTree(text, "");
  ASSERT_EQ(doc != nullptr, own != nullptr) << Report(library) << "\n" << Report(loader);
  ExpectSameRecord(library, loader);
  if (doc != nullptr) ExpectSameNode(xmlDocGetRootElement(doc.get()), own->Root(), "");
  {
    SCOPED_TRACE("from UTF-16");
    const std::u16string utf16 = comrt::from_utf8(text);
    std::unique_ptr<loadtree::Document> fromWide = wide.ParseLoadTree(utf16, "");
    ASSERT_EQ(doc != nullptr, fromWide != nullptr) << Report(library) << "\n" << Report(wide);
    ExpectSameRecord(library, wide);
    if (doc != nullptr) ExpectSameNode(xmlDocGetRootElement(doc.get()), fromWide->Root(), "");
  }
}

TEST(LoadTree, DocumentsGiveTheLibrarysNodesAndRefusalsItsRecord) {
  const std::string run(4000, 'r');
  auto piecesOf = [](const std::string& end) {
    std::string text = "<a>";
    for (const char* c : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
      for (int shift = 0; shift < 4; ++shift) {
        std::string run(static_cast<std::size_t>(shift), 'x');
        for (int i = 0; i < 3000; ++i) run += c;
        text += "<b v='" + run + "'>" + run + "</b>\n";
      }
    }
    return text + end;
  };
  // Elements behind a value of surrogate pairs (four bytes each): the
  // caller's text holds fewer units than bytes, and the bound of elements
  // counts bytes. Its UTF-8 length, which the reason gives, is counted in
  // windows of the text, and a pair must not be counted as two lone
  // surrogates where a window ends between its two units (the pairs start
  // at an odd and at an even unit).
  auto elementsBehindPairs = [](const char* start, int elements) {
    std::string text = start;
    for (int i = 0; i < 40000; ++i) text += "\xF0\x9F\x98\x80";
    text += "'>";
    for (int i = 0; i < elements; ++i) text += "<b/>";
    return text + "</a>";
  };
  // More UTF-8 bytes than the limit in fewer UTF-16 units: refused for its
  // length, ahead of the attributes beyond the schema at its start.
  const std::string beyondByItsBytes = "<a" + hostile::ManyAttributes(40) + ">" + [] {
    std::string run;
    for (std::size_t i = 0; i < XmlBase::kMaxDocumentBytes / 2 + 10; ++i) run += "\xC3\xA9";
    return run;
  }() + "</a>";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"prefixes and a namespaced attribute",
       "<p:a xmlns:p='urn:p' xmlns:q='urn:q'><p:b x='1' q:y='2'/><q:c/></p:a>"},
      {"default namespace, undeclared again", "<a xmlns='urn:d'><b><c xmlns=''><d/></c></b></a>"},
      {"references in values and texts",
       "<a v='x &amp; y &#38; &lt;&#x20AC;&quot;&apos;&amp;#38;' w=\"&amp;&amp;\">t &amp; "
       "&#169;&lt;<b>in</b>&gt;tail</a>"},
      {"values normalised", "<a v='  x\n\ty\r\n z  ' w=''/>"},
      {"comments, instructions and white space",
       "<?xml version='1.0'?><!-- before --><a>\n  <!-- c1 -->\n  <?pi data?>\n  <b/>\n  "
       "<!--patientID=7-->\n</a><!-- after -->"},
      {"sections next to texts", "<a><![CDATA[x]]><![CDATA[<y>]]>z<![CDATA[]]>w<!--c-->v</a>"},
      {"characters beyond ASCII",
       "<a n='Z\xC3\xBCrich \xE2\x82\xAC'>\xF0\x9F\x98\x80 \xC3\xA9</a>"},
      {"long texts in pieces", "<a v='" + run + "'>" + run + "&amp;" + run + "<b/>" + run + "</a>"},
      {"text runs split by a comment below the text limit",
       "<a>" + std::string(6000000, 't') + "<!---->" + std::string(6000000, 't') + "</a>"},
      {"a text beyond the document limit",
       "<a>" + std::string(XmlBase::kMaxDocumentBytes - 6, 't') + "</a>"},
      {"not well formed", "<a>\n  <b>x</c>\n</a>"},
      {"undefined entity", "<a>&undefined;</a>"},
      {"document type", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>"},
      {"cut off", "<a><b x='1'"},
      {"duplicate attribute", "<a x='1' x='2'/>"},
      {"empty", ""},
      {"unbound prefix", "<p:a/>"},
      // The parser reads the text in pieces of a few KB: characters of two,
      // three and four bytes (a surrogate pair in UTF-16) at every offset
      // a piece may end at, in texts and values, and an error behind them.
      {"characters across the pieces", piecesOf("</a>")},
      {"an error behind characters across the pieces", piecesOf("\n<b>x</c></a>")},
      {"beyond the schema behind characters across the pieces",
       piecesOf("<c" + hostile::ManyAttributes(40) + "/></a>")},
      {"more elements than the bytes allow, behind pairs from an odd unit",
       elementsBehindPairs("<a  v='", 120000)},
      {"more elements than the bytes allow, behind pairs from an even unit",
       elementsBehindPairs("<a v='", 120000)},
      {"more elements than the units allow, fewer than the bytes",
       elementsBehindPairs("<a  v='", 70000)},
      {"more UTF-8 bytes than the limit in fewer units", beyondByItsBytes},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    ExpectSameParse(text, false);
  }
}

// Attribute values of every length a copy takes in words or bytes, with an
// "&" at the start, in the middle and at the end; attributes whose names
// change at the same place from one element to the next and more of them
// than the builder keeps places for; and names of units beyond a byte
// (which the pass before the parse packs to bytes) across its steps, at
// and one beyond the bound of attributes: the loader's tree and verdict are
// the library's, from the bytes and from UTF-16.
TEST(LoadTree, ValuesNamesAndPlacesOfAttributesGiveTheLibrarysNodes) {
  std::string values = "<a>";
  for (int n = 0; n <= 40; ++n) {
    const std::string plain(static_cast<std::size_t>(n), 'v');
    values += "<b v='" + plain + "'";
    if (n > 0) {
      for (std::size_t k : {std::size_t{0}, plain.size() / 2, plain.size() - 1}) {
        std::string amp = plain;
        amp.replace(k, 1, "&amp;");
        std::string ref = plain;
        ref.replace(k, 1, "&#38;");
        values +=
            " w" + std::to_string(k) + "='" + amp + "' r" + std::to_string(k) + "='" + ref + "'";
      }
    }
    values += "/>";
  }
  values += "</a>";

  std::string places = "<a>";
  for (int i = 0; i < 6; ++i) {
    places += "<r";
    for (int k = 0; k < 33; ++k)
      places += " n" + std::to_string((k + i) % 33) + "='" + std::to_string(k) + "'";
    places += i % 2 == 0 ? "/>" : "><s x='1' xmlns:p='urn:p' p:x='2'/></r>";
  }
  places += "</a>";

  // Names of 2 to 34 units, of CJK (packed to 0xFF) and Hangul (from
  // U+8000, packed to 0) characters among ASCII.
  const auto wideNames = [](int count) {
    std::string text =
        "<\xE4\xB8\xAD\xEA\xB0\x80"
        "e";
    for (int i = 0; i < count; ++i) {
      std::string name = "n" + std::to_string(i);
      for (auto units = static_cast<int>(name.size()); units < 1 + i; ++units)
        name += i % 2 == 0 ? "\xE4\xB8\xAD" : "\xEA\xB0\x80";
      text += (i % 3 == 0 ? "\n" : " ") + name + (i % 4 == 0 ? " = 'x'" : "='>'");
    }
    return text + "/>";
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"values of every length", values},
      {"names changing at their places", places},
      {"wide names at the bound", wideNames(XmlBase::kMaxAttributesPerElement)},
      {"one wide name more", wideNames(XmlBase::kMaxAttributesPerElement + 1)},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    ExpectSameParse(text, false);
  }
  // The pass refuses the one more, from the bytes and from UTF-16 alike.
  XmlBase base;
  EXPECT_EQ(nullptr, base.ParseXmlUtf8(wideNames(XmlBase::kMaxAttributesPerElement + 1), "", true));
  EXPECT_EQ(XmlBase::kBeyondSchemaCode, base.m_lErrorCode) << Report(base);
  EXPECT_NE(std::string::npos, Report(base).find("element \xE4\xB8\xAD\xEA\xB0\x80"
                                                 "e has more than 33"))
      << Report(base);
  EXPECT_EQ(
      nullptr,
      base.ParseXml(CBstrEx::FromUtf8(wideNames(XmlBase::kMaxAttributesPerElement + 1)), "", true));
  EXPECT_EQ(XmlBase::kBeyondSchemaCode, base.m_lErrorCode) << Report(base);
  EXPECT_NE(nullptr, base.ParseXmlUtf8(wideNames(XmlBase::kMaxAttributesPerElement), "", true))
      << Report(base);
  EXPECT_NE(nullptr, base.ParseXml(CBstrEx::FromUtf8(wideNames(XmlBase::kMaxAttributesPerElement)),
                                   "", true))
      << Report(base);
}

// A run of text beyond what one text node may hold is refused with the text
// libxml2's tree builder gives when its parse reads the whole text at once,
// at the same place from the bytes and from the UTF-16 text.
TEST(LoadTree, ATextRunBeyondTheTextLimitIsRefused) {
  const std::string text = "<a>" + std::string(10000001, 't') + "</a>";
  XmlBase bytes;
  XmlBase wide;
  EXPECT_EQ(nullptr, bytes.ParseLoadTree(text, ""));
  EXPECT_EQ(nullptr, wide.ParseLoadTree(comrt::from_utf8(text), ""));
  EXPECT_EQ("Memory allocation failed : xmlSAX2Characters: huge text node",
            bytes.m_bstrReason.ToUtf8());
  EXPECT_EQ(1, bytes.m_lLine);
  ExpectSameRecord(bytes, wide);
}

// A caller's text may hold a surrogate without its partner, also where a
// piece of the text ends: it reads as U+FFFD, as in the text's UTF-8.
TEST(LoadTree, ASurrogateWithoutItsPartnerReadsAsTheReplacementCharacter) {
  std::u16string lone;
  for (int i = 0; i < 5000; ++i) lone += u"\xD83Dx\xDE00";
  const std::u16string text = u"<a v='" + lone + u"'>" + lone + u"</a>";
  XmlBase wide;
  XmlBase bytes;
  const std::unique_ptr<loadtree::Document> fromWide = wide.ParseLoadTree(text, "");
  const std::unique_ptr<loadtree::Document> fromBytes =
      bytes.ParseLoadTree(comrt::to_utf8(text), "");
  ASSERT_NE(nullptr, fromWide) << Report(wide);
  ASSERT_NE(nullptr, fromBytes) << Report(bytes);
  const std::string expected = comrt::to_utf8(lone);
  EXPECT_EQ(expected, loadtree::GetText(fromWide->Root()));
  std::string value;
  EXPECT_TRUE(loadtree::GetAttr(fromWide->Root(), "v", value));
  EXPECT_EQ(expected, value);
  EXPECT_EQ(loadtree::GetText(fromBytes->Root()), loadtree::GetText(fromWide->Root()));
}

// A freed tree's blocks serve the trees built after it: two trees built
// after a larger one was freed, both alive at once, each hold their own
// nodes.
TEST(LoadTree, TreesBuiltInTheBlocksOfAFreedOneHoldTheirOwnNodes) {
  auto document = [](char fill, int elements) {
    std::string text = "<a>";
    for (int i = 0; i < elements; ++i)
      text += "<b v='" + std::string(40, fill) + std::to_string(i) + "'>" + std::string(20, fill) +
              "</b>";
    return text + "</a>";
  };
  XmlBase loader;
  ASSERT_NE(nullptr, loader.ParseLoadTree(document('x', 40000), "")) << Report(loader);
  const std::string first = document('y', 20000);
  const std::string second = document('z', 30000);
  XmlBase other;
  const std::unique_ptr<loadtree::Document> one = loader.ParseLoadTree(first, "");
  const std::unique_ptr<loadtree::Document> two = other.ParseLoadTree(second, "");
  ASSERT_NE(nullptr, one) << Report(loader);
  ASSERT_NE(nullptr, two) << Report(other);
  XmlBase library;
  for (const auto& [text, tree] : {std::pair{&first, one.get()}, std::pair{&second, two.get()}}) {
    XmlDocPtr doc = library.ParseXmlUtf8(*text, "", true);
    ASSERT_NE(nullptr, doc) << Report(library);
    ExpectSameNode(xmlDocGetRootElement(doc.get()), tree->Root(), "");
  }
}

TEST_F(XmlBaseSchema, TheLoadersTreeGivesTheSameVerdictsAsTheLibrarys) {
  const std::string stored = ReadFile(kStored);
  ASSERT_FALSE(stored.empty());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = stored;
    const std::size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"valid", stored},
      {"unknown element", replaced("<invoice:prolog", "<invoice:prologue/><invoice:prolog")},
      {"a value the schema refuses", replaced("role=\"production\"", "role=\"nobody\"")},
      {"cut off", stored.substr(0, stored.size() / 2)},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    ExpectSameParse(text, true);
  }
}

}  // namespace
