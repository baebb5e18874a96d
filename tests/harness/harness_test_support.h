// What the harness tests share: a folder and a registry store of their own,
// the registration tool, the program run in batch form, and checks of the
// written document with libxml2.
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "comrt/c_locale.hpp"

namespace harness_test {

inline const std::string kBin = CORVANTA_BIN_DIR;
inline const std::string kSchema = kBin + "/MDInvoiceRequest_400.xsd";
inline constexpr std::array<const char*, 6> kValidators = {"Olvane",  "Quimbel", "Rostiva",
                                                           "Selvane", "Tivorn",  "Umbrin"};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command line built by the tests from fixed parts; the exit
// status.
inline int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number of pages pdfinfo reads in a PDF; 0 when it cannot read it.
inline int PdfPages(const std::string& path) {
  const std::string info = path + ".info";
  if (Run("pdfinfo '" + path + "' >'" + info + "' 2>/dev/null") != 0) return 0;
  std::istringstream lines(ReadFile(info));
  std::remove(info.c_str());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Pages:", 0) != 0) continue;
    const size_t digits = line.find_first_of("0123456789");
    return digits == std::string::npos ? 0 : std::atoi(line.c_str() + digits);
  }
  return 0;
}

// The text of a PDF as pdftotext reads it.
inline std::string PdfText(const std::string& path) {
  const std::string text = path + ".txt";
  Run("pdftotext -layout '" + path + "' '" + text + "' 2>/dev/null");
  std::string out = ReadFile(text);
  std::remove(text.c_str());
  return out;
}

// A folder and a registry store of the test's own.
class Sandbox {
 public:
  Sandbox() {
    std::filesystem::create_directories(CORVANTA_TEST_DIR);
    std::string pattern = std::string(CORVANTA_TEST_DIR) + "/harness-XXXXXX";
    if (mkdtemp(pattern.data())) dir_ = pattern;
    store_ = dir_ + "/registry.db";
  }
  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }
  const std::string& store() const { return store_; }

  // Registers a server library of the bin folder (e.g. "libRostiva.so").
  bool Register(const std::string& library) const {
    return Run(kBin + "/regsvr --store '" + store_ + "' '" + kBin + "/" + library +
               "' >/dev/null 2>&1") == 0;
  }
  bool RegisterComponent(bool validators) const {
    if (!Register("libCorvanta400.so")) return false;
    if (!validators) return true;
    for (const char* v : kValidators)
      if (!Register(std::string("lib") + v + ".so")) return false;
    return true;
  }

  // Runs quillet with args against this store; stderr goes to err. A
  // prefix of shell commands (e.g. a ulimit) runs before it in a subshell.
  int Quillet(const std::string& args, std::string* err = nullptr,
              const std::string& prefix = {}) const {
    const std::string errFile = dir_ + "/stderr.txt";
    const int rc =
        Run("(" + prefix + "CORVANTA_REGISTRY='" + store_ + "' QT_QPA_PLATFORM=offscreen exec '" +
            kBin + "/quillet' " + args + ") >/dev/null 2>'" + errFile + "'");
    if (err) *err = ReadFile(errFile);
    return rc;
  }

 private:
  std::string dir_;
  std::string store_;
};

// A parsed document with schema and XPath checks.
class Document {
 public:
  explicit Document(const std::string& path)
      : doc_(xmlReadFile(path.c_str(), nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}
  ~Document() {
    if (doc_) xmlFreeDoc(doc_);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  bool ok() const { return doc_ != nullptr; }
  xmlDocPtr get() const { return doc_; }

  // Whether the published schema accepts the document.
  bool Valid() const {
    if (!doc_) return false;
    const comrt::CLocaleScope numbers;
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(kSchema.c_str());
    xmlSchemaPtr schema = parser ? xmlSchemaParse(parser) : nullptr;
    xmlSchemaValidCtxtPtr valid = schema ? xmlSchemaNewValidCtxt(schema) : nullptr;
    const bool result = valid && xmlSchemaValidateDoc(valid, doc_) == 0;
    if (valid) xmlSchemaFreeValidCtxt(valid);
    if (schema) xmlSchemaFree(schema);
    if (parser) xmlSchemaFreeParserCtxt(parser);
    return result;
  }

  // The string value of an XPath expression; prefix "invoice" names the
  // document's namespace.
  std::string Text(const std::string& expression) const {
    return Eval("string(" + expression + ")");
  }
  double Number(const std::string& expression) const {
    // Locale-independent: the dialog tests run with Qt, which sets the
    // locale, and the batch tests run again under a decimal-comma locale.
    const std::string text = Eval("number(" + expression + ")");
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  }
  int Count(const std::string& expression) const {
    return static_cast<int>(Number("count(" + expression + ")"));
  }

 private:
  std::string Eval(const std::string& expression) const {
    if (!doc_) return {};
    // XPath numbers are written with the C library's printf.
    const comrt::CLocaleScope numbers;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
    xmlXPathRegisterNs(ctx, BAD_CAST "invoice", BAD_CAST "http://www.xmlData.ch/xmlInvoice/XSD");
    xmlXPathObjectPtr obj = xmlXPathEvalExpression(BAD_CAST expression.c_str(), ctx);
    std::string out;
    if (obj) {
      xmlChar* s = xmlXPathCastToString(obj);
      out = reinterpret_cast<const char*>(s);
      xmlFree(s);
      xmlXPathFreeObject(obj);
    }
    xmlXPathFreeContext(ctx);
    return out;
  }

  xmlDocPtr doc_;
};

}  // namespace harness_test
