// The loader's entry, its load modes and the readers of the root, header,
// prolog, invoice head, balance with VAT and the payment slip.

#include "xml/loader/MDInvoiceResponseXml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/AbortInfo.h"
#include "common/CatchSet.h"
#include "common/CodeTables.h"
#include "common/InvoiceBase.h"
#include "common/MessageNumbers.h"
#include "comrt/comdef.hpp"
#include "comrt/format.hpp"
#include "model/ManagerContext.h"
#include "model/SumLayout.h"
#include "xml/writer/MDInvoiceRequestXml.h"
#include "xml/writer/SchemaRefusal.h"

namespace {

using requestxml::kNamespaceUri;

// "The document holds the invalid number '%2' in the attribute '%1'."
constexpr LONG kMsgInvalidNumber = 123;
// "The document has a document type declaration, which it never needs."
constexpr LONG kMsgDoctype = 128;

static_assert(sums::kCount == CMDInvoiceRequest::kSumCount);

const loadtree::Node* Child(const loadtree::Node* parent, const char* localName) {
  return loadtree::FindChild(parent, kNamespaceUri, localName);
}

CBstrEx Text(std::string_view utf8) { return CBstrEx::FromUtf8(utf8); }

CBstrEx Upper(std::string_view utf8) {
  CBstrEx text = Text(utf8);
  text.MakeUpper();
  return text;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

LONG Now() { return static_cast<LONG>(std::time(nullptr)); }

}  // namespace

namespace {

// A hash of a short text for the readers' caches: its length and three of
// its eight-byte stretches (first, middle, last), which tell apart the
// texts a document's records repeat (codes, dates and EANs differ in a few
// digits) at a few instructions a text. Texts that share a slot are made
// again, never mistaken for one another.
std::size_t ShortTextHash(std::string_view text) {
  std::uint64_t head = 0, middle = 0, tail = 0;
  const std::size_t n = text.size();
  if (n >= 8) {
    std::memcpy(&head, text.data(), 8);
    std::memcpy(&middle, text.data() + (n - 8) / 2, 8);
    std::memcpy(&tail, text.data() + n - 8, 8);
  } else {
    for (const char c : text) head = head << 8 | static_cast<unsigned char>(c);
  }
  const std::uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (middle * 0xC2B2AE3D27D4EB4Full) ^
                          ((tail + n) * 0x165667B19E3779F9ull);
  return static_cast<std::size_t>(h ^ (h >> 29) ^ (h >> 47));
}

}  // namespace

MDInvoiceResponseXml::ShortKey MDInvoiceResponseXml::ShortKeyOf(std::string_view text) {
  ShortKey key;
  for (std::size_t i = 0; i < text.size(); ++i)
    key.words[i / 8] |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i % 8));
  key.length = text.size();
  return key;
}

// ---- Value conversions --------------------------------------------------------------

LONG MDInvoiceResponseXml::ToInteger(std::string_view text) {
  if (!text.empty() && text.size() <= 9 && text[0] >= '0' && text[0] <= '9') {
    // The usual text (record ids, session numbers): digits alone, too few
    // to reach the bound.
    LONG value = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') break;
      value = value * 10 + (c - '0');
    }
    return value;
  }
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate towards the sign so that the smallest value is reachable.
  constexpr int64_t kMax = std::numeric_limits<LONG>::max();
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kMax + 1) magnitude = kMax + 1;
  }
  if (negative) return static_cast<LONG>(-magnitude);
  return static_cast<LONG>(std::min(magnitude, kMax));
}

namespace {

// The value of a plain decimal text ("-12.35": a sign, digits, a point,
// digits, then no exponent) of at most 15 digits, read exactly as from_chars
// reads it: the digits as an integer are exact in a double, and so is the
// power of ten that divides them, so that the one division rounds as the
// full conversion does. False for every other text.
bool PlainDecimal(const char* first, const char* last, double& value) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) ++p;
  std::int64_t digits = 0;
  int count = 0;
  int decimals = 0;
  bool point = false;
  for (; p != last; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (++count > 15) return false;
      digits = digits * 10 + (*p - '0');
      if (point) ++decimals;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (count == 0 || (p != last && (*p == 'e' || *p == 'E'))) return false;
  value = static_cast<double>(digits) / kPowers[decimals];
  if (negative) value = -value;
  return true;
}

}  // namespace

double MDInvoiceResponseXml::ToNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  // from_chars takes no leading plus.
  if (first != last && *first == '+') ++first;
  double value = 0.0;
  if (PlainDecimal(first, last, value)) return value;
  const auto r = std::from_chars(first, last, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // An overflow is not a number an invoice can hold; an underflow is 0.
    return 0.0;
  }
  if (r.ec != std::errc() || !std::isfinite(value)) return 0.0;
  return value;
}

namespace {

// Whether a decimal text that from_chars found out of range is too large
// (rather than too small): its integer digits and its exponent put the
// first digit above the units.
bool Overflows(std::string_view number) {
  size_t i = 0;
  while (i < number.size() && number[i] == '0') ++i;
  long long order = 0;
  while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++order, ++i;
  const size_t e = number.find_first_of("eE");
  if (e == std::string_view::npos) return order > 0;
  const std::string_view exponent = number.substr(e + 1);
  long long value = 0;
  const char* first = exponent.data() + (!exponent.empty() && exponent[0] == '+' ? 1 : 0);
  std::from_chars(first, exponent.data() + exponent.size(), value);
  return order + value > 0;
}

}  // namespace

double MDInvoiceResponseXml::Number(std::string_view name, std::string_view text) {
  // The records repeat their few amounts, units and factors: a short text's
  // number is read once (a zero is read each time, for the check below).
  RecentNumber* slot = nullptr;
  ShortKey key;
  if (text.size() <= sizeof key.words) {
    key = ShortKeyOf(text);
    slot = &m_recentNumbers[key.Slot() % m_recentNumbers.size()];
    if (slot->key == key) return slot->value;
  }
  const double value = ToNumber(text);
  if (value != 0.0 && slot != nullptr) *slot = {key, value};
  if (value != 0.0 || !m_strBadNumberName.empty()) return value;
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  if (first != last && (*first == '+' || *first == '-')) ++first;
  double read = 0.0;
  const auto r = std::from_chars(first, last, read, std::chars_format::general);
  const bool overflow = r.ec == std::errc::result_out_of_range &&
                        Overflows(std::string_view(first, static_cast<size_t>(last - first)));
  if (overflow || (r.ec == std::errc() && !std::isfinite(read))) {
    m_strBadNumberName = std::string(name);
    m_strBadNumberText = std::string(text);
  }
  return value;
}

double MDInvoiceResponseXml::Rate(std::string_view name, std::string_view text) {
  Number(name, text);
  return ToRate(text);
}

double MDInvoiceResponseXml::ToRate(std::string_view text) {
  double rate = ToNumber(text);
  if (rate < 0.0) rate = 0.0;
  if (rate >= 1.0) rate *= 0.01;
  return rate;
}

CBstrEx MDInvoiceResponseXml::TcTokenText(std::string_view text, LONG esrType) {
  // A coding line ends in ">" after the participant number; its digits as a
  // whole would not even fit a number.
  const bool codingLine =
      text.size() >= 3 && text.back() == '>' && text.find("+ ") != std::string_view::npos;
  if (codingLine) {
    switch (esrType) {
      case en9to16or27:
      case en9to16or27plus:
        return Text(text.substr(0, 2));
      case en5to15:
        // "<", two check digits, then the code.
        if (text.size() > 5 && text[0] == '<') return Text(text.substr(3, 2));
        break;
      case en5to15plus:
        return Text(text);
      default:
        break;
    }
  }
  return CBstrEx(std::string_view(std::to_string(ToInteger(text))));
}

DATE MDInvoiceResponseXml::ToDate(std::string_view text) const {
  RecentDate& slot = m_recentDates[ShortTextHash(text) % m_recentDates.size()];
  if (slot.used && text == slot.text) return slot.date;
  DATE date = 0.0;
  if (!m_xml.ParseXsdDateTime(text, date))
    date = 0.0;
  else if (date == 0.0)
    date = kDayZero;
  slot.text.assign(text);
  slot.date = date;
  slot.used = true;
  return date;
}

CBstrEx MDInvoiceResponseXml::RecordText(std::string_view utf8) {
  // Longer texts seldom repeat; they are not kept.
  constexpr std::size_t kLongest = 64;
  if (utf8.size() > kLongest) return Text(utf8);
  if (utf8.size() <= sizeof(ShortKey::words)) {
    // A tariff type, a code, an EAN: the text in two words is its own key.
    const ShortKey key = ShortKeyOf(utf8);
    RecentShortText& slot = m_recentShortTexts[key.Slot() % m_recentShortTexts.size()];
    if (!(slot.key == key)) {
      slot.text = Text(utf8);
      slot.key = key;
    }
    return slot.text;
  }
  RecentText& slot = m_recentTexts[ShortTextHash(utf8) % m_recentTexts.size()];
  if (!slot.used || slot.utf8 != utf8) {
    slot.utf8.assign(utf8);
    slot.text = Text(utf8);
    slot.used = true;
  }
  return slot.text;
}

// ---- Object ----------------------------------------------------------------------------

MDInvoiceResponseXml::MDInvoiceResponseXml() = default;
MDInvoiceResponseXml::~MDInvoiceResponseXml() = default;

// ---- Entry -----------------------------------------------------------------------------

LONG MDInvoiceResponseXml::LoadRequest(ManagerContext* pManager, CMDInvoiceRequest* pRequest,
                                       const DocumentText& text, LONG mode) {
  LONG status = E_FAIL;
  const bool ran = RunUnderCatchSetNotingMemory(CORVANTA_CATCH_SITE, status, [&] {
    m_pManager = pManager;
    m_pRequest = pRequest;
    if (pRequest == nullptr) {
      status = E_POINTER;
      return;
    }
    m_pLog = pRequest->Log();

    status = Fill().Reset();
    const LONG resetTimestamp = pRequest->Timestamp();

    // A schema that cannot be used is named in the request's language.
    if (m_xml.m_pMessageLog == nullptr) m_xml.m_pMessageLog = m_pLog;
    status = m_xml.AddSchema(requestxml::SchemaPath(), kNamespaceUri);
    if (status != 0) return;

    const std::string selection = std::string("xmlns:invoice='") + kNamespaceUri + "'";
    const std::unique_ptr<loadtree::Document> doc = m_xml.ParseLoadTree(text, selection);
    // No document at all is a failure too, whatever the record says. A
    // refusal whose text could not be made whole for want of memory is
    // said as that.
    if (m_xml.m_lErrorCode != 0 || doc == nullptr) {
      const unsigned long linesLost = AbortInfo::linesLost;
      const std::string code = comrt::format("%d", m_xml.m_lErrorCode);
      const bool doctype = m_xml.m_lErrorCode == XmlBase::kDoctypeCode;
      status = m_pLog == nullptr ? kInvalidDocumentCode
               : doctype         ? m_pLog->SetAbortInfo(0, kMsgDoctype)
                                 : m_pLog->SetAbortInfo(0, kMsgNotWellFormedOrValid, code,
                                                        m_xml.m_bstrReport.ToUtf8());
      if (m_pLog != nullptr && !doctype) SayWhatTheSchemaRefused(text);
      if (AbortInfo::linesLost != linesLost) _com_issue_error(E_OUTOFMEMORY);
      return;
    }
    status = 0;

    m_lDirection = (mode == 6 || mode == 7) ? -1 : 1;
    status = ReadRequest(*doc);
    if (status != 0) return;
    ApplyLoadMode(mode, resetTimestamp);
  });
  // A load an exception ended part way never loaded the document, whatever
  // a step before had answered.
  if (!ran && status == 0) status = E_FAIL;
  return status;
}

void MDInvoiceResponseXml::SayWhatTheSchemaRefused(const DocumentText& text) {
  std::string storage;
  const std::string_view bytes = text.ToUtf8(storage);
  const std::string reason = m_xml.m_bstrReason.ToUtf8();
  const std::string words = schema_refusal::CallerText(
      *m_pLog, bytes,
      {reason, m_xml.m_lFilePos > 0 ? std::size_t(m_xml.m_lFilePos) : 0, long(m_xml.m_lLine)});
  if (words.empty()) return;
  // The caller's words first; the refusal with the parser's report follows.
  const std::vector<std::string> said = AbortInfo::messages;
  const LONG code = AbortInfo::lastCode;
  m_pLog->SetAbortInfoText(CBstrEx::FromUtf8(words), code);
  for (const std::string& line : said) AddAbortLine(line);
}

void MDInvoiceResponseXml::ApplyLoadMode(LONG mode, LONG resetTimestamp) {
  RequestBuilder fill = Fill();
  const LONG documentStamp = m_pRequest->Invoice().m_lXmlTimestamp;
  LONG resend = m_pRequest->Invoice().m_lResendID;
  switch (mode) {
    case 1:
    case 2:
      fill.SetTimestamp(documentStamp);
      resend = mode == 2 ? 1 : 0;
      break;
    case 3:
      fill.SetTimestamp(Now());
      break;
    case 4:
    case 5:
      fill.SetTimestamp(Now());
      resend = mode == 5 ? 1 : 0;
      break;
    case 6:
    case 7:
      fill.SetTimestamp(resetTimestamp);
      resend = mode == 7 ? 1 : 0;
      fill.MakeAnnulment();
      break;
    default:
      fill.SetTimestamp(documentStamp);
      break;
  }
  if (resend > 0) resend = m_pRequest->Timestamp();
  fill.SetResend(resend);
}

// ---- Root, header and prolog -------------------------------------------------------

HRESULT MDInvoiceResponseXml::ReadRequest(const loadtree::Document& doc) {
  const loadtree::Node* root = doc.Root();
  if (root == nullptr) return E_POINTER;
  std::string role;
  if (loadtree::GetAttr(root, "role", role) && m_pManager != nullptr) {
    // Loading a document switches the manager's mode for all later calls.
    const CBstrEx upper = Upper(role);
    if (upper.IsEmpty() || upper == u"PRODUCTION")
      m_pManager->TakeDocumentModus(enProduction);
    else if (upper == u"TEST")
      m_pManager->TakeDocumentModus(enTest);
  }

  CMDInvoiceRequest::HeaderBlock header;
  ReadHeader(root, header);
  PackageInfo package;
  ReadProlog(root, package);
  // The writer's rule read backwards: that package carries the print-out
  // choice as its package id.
  if (requestxml::IsPrintOutPackage(package.bstrName))
    header.m_ePrintOut = static_cast<YesNoType>(package.lID);
  Fill().SetHeader(header);
  Fill().SetSoftware(package.bstrName, package.lVersion, package.lID);
  m_strBadNumberName.clear();
  const HRESULT read = ReadInvoice(root);
  if (read != 0 || m_strBadNumberName.empty()) return read;
  // Read as 0 the number would change the invoice; nothing of it is kept.
  Fill().Reset();
  if (m_pLog == nullptr) return kMsgInvalidNumber + 0x201;
  return m_pLog->SetAbortInfo(0, kMsgInvalidNumber, m_strBadNumberName, m_strBadNumberText);
}

HRESULT MDInvoiceResponseXml::ReadHeader(const loadtree::Node* root,
                                         CMDInvoiceRequest::HeaderBlock& header) {
  header.m_bstrSenderEanParty = CBstrEx();
  header.m_bstrIntermediateEanParty = CBstrEx();
  header.m_bstrRecipientEanParty = CBstrEx();
  header.m_ePaymentMode = static_cast<PaymentModeType>(-1);
  header.m_ePurpose = static_cast<PurposeType>(-1);
  header.m_ePrintOut = static_cast<YesNoType>(-1);
  header.m_lAnnulmentTimestamp = 0;
  const loadtree::Node* element = Child(root, "header");
  if (element == nullptr) return E_POINTER;
  header.m_bstrSenderEanParty = ReadEanParty(element, "sender");
  header.m_bstrIntermediateEanParty = ReadEanParty(element, "intermediate");
  header.m_bstrRecipientEanParty = ReadEanParty(element, "recipient");
  return 0;
}

CBstrEx MDInvoiceResponseXml::ReadEanParty(const loadtree::Node* parent, const char* localName) {
  std::string value;
  loadtree::GetAttr(Child(parent, localName), "ean_party", value);
  return Text(value);
}

HRESULT MDInvoiceResponseXml::ReadProlog(const loadtree::Node* root, PackageInfo& package) {
  package = PackageInfo{};
  const loadtree::Node* prolog = Child(root, "prolog");
  if (prolog == nullptr) return E_POINTER;
  // Generator and validators describe the writing program, not the request.
  ReadPackage(prolog, package);
  return 0;
}

HRESULT MDInvoiceResponseXml::ReadPackage(const loadtree::Node* prolog, PackageInfo& package) {
  package = PackageInfo{};
  const loadtree::Node* element = Child(prolog, "package");
  if (element == nullptr) return E_POINTER;
  loadtree::ForEachAttr(element, [&](std::string_view name, std::string_view value) {
    if (name == "version")
      package.lVersion = ToInteger(value);
    else if (name == "id")
      package.lID = ToInteger(value);
  });
  package.bstrName = Text(loadtree::GetText(element));
  return 0;
}

// ---- Invoice head ------------------------------------------------------------------------

HRESULT MDInvoiceResponseXml::ReadInvoice(const loadtree::Node* root) {
  CMDInvoiceRequest::InvoiceBlock head;
  Fill().SetInvoice(head);
  const loadtree::Node* invoice = Child(root, "invoice");
  if (invoice == nullptr) return E_POINTER;

  loadtree::ForEachAttr(invoice, [&](std::string_view name, std::string_view value) {
    if (name == "invoice_timestamp")
      head.m_lXmlTimestamp = ToInteger(value);
    else if (name == "invoice_id")
      head.m_bstrInvoiceID = Text(value);
    else if (name == "invoice_date")
      head.m_dateInvoice = ToDate(value);
    else if (name == "resend")
      head.m_lResendID = ParseBoolText(Text(value)) ? 1 : 0;
    else if (name == "case_id")
      head.m_bstrCaseID = Text(value);
  });

  if (const loadtree::Node* remark = Child(invoice, "remark")) ReadRemark(remark, head);
  if (const loadtree::Node* creditInfo = Child(invoice, "creditInfo")) ReadCreditInfo(creditInfo);
  Balance balance;
  ReadBalance(Child(invoice, "balance"), balance, head);
  Fill().SetBalance(balance.totals, balance.sums, balance.vat);
  head.m_dPrepaidAmount = balance.totals.m_dAmountPrepaid;
  Fill().SetInvoice(head);
  CMDInvoiceRequest::EsrBlock esr;
  ReadEsr(invoice, esr.m_esr);
  ReadTiers(invoice, esr);
  Fill().SetEsr(esr);
  return ReadDetail(Child(invoice, "detail"));
}

HRESULT MDInvoiceResponseXml::ReadRemark(const loadtree::Node* remark,
                                         CMDInvoiceRequest::InvoiceBlock& invoice) {
  invoice.m_bstrRemark = CBstrEx();
  if (remark == nullptr) return E_POINTER;
  invoice.m_bstrRemark = Text(loadtree::GetText(remark));
  return 0;
}

HRESULT MDInvoiceResponseXml::ReadCreditInfo(const loadtree::Node* creditInfo) {
  CBstrEx id;
  LONG timestamp = 0;
  if (creditInfo == nullptr) {
    Fill().SetCreditInfo(id, timestamp);
    return E_POINTER;
  }
  loadtree::ForEachAttr(creditInfo, [&](std::string_view name, std::string_view value) {
    if (name == "response_id")
      id = Text(value);
    else if (name == "response_timestamp")
      timestamp = ToInteger(value);
  });
  Fill().SetCreditInfo(id, timestamp);
  return 0;
}

HRESULT MDInvoiceResponseXml::ReadBalance(const loadtree::Node* balance, Balance& read,
                                          CMDInvoiceRequest::InvoiceBlock& invoice) {
  read = Balance{};
  if (balance == nullptr) return E_POINTER;

  // The obligatory amount of each other family, in the sums' family order.
  static constexpr const char* kFamilyAmounts[] = {"amount_cantonal", "amount_lab",
                                                   "amount_drug",     "amount_migel",
                                                   "amount_physio",   "amount_unclassified"};
  loadtree::ForEachAttr(balance, [&](std::string_view name, std::string_view value) {
    if (name == "amount")
      read.totals.m_dAmount = Number(name, value);
    else if (name == "amount_obligations")
      read.totals.m_dAmountObligatory = Number(name, value);
    else if (name == "amount_prepaid")
      read.totals.m_dAmountPrepaid = Number(name, value);
    else if (name == "amount_due")
      read.totals.m_dAmountDue = Number(name, value);
    else if (name == "amount_tarmed")
      read.sums[sums::kTarmedObligatory] = Number(name, value);
    else if (name == "amount_tarmed.mt")
      read.sums[sums::kTarmedObligatoryMT] = Number(name, value);
    else if (name == "amount_tarmed.tt")
      read.sums[sums::kTarmedObligatoryTT] = Number(name, value);
    else if (name == "unit_tarmed.mt")
      read.sums[sums::kTarmedObligatoryPointsMT] = Number(name, value);
    else if (name == "unit_tarmed.tt")
      read.sums[sums::kTarmedObligatoryPointsTT] = Number(name, value);
    else {
      for (size_t f = 0; f < std::size(kFamilyAmounts); ++f) {
        if (name == kFamilyAmounts[f]) read.sums[sums::kFamilyObligatory + f] = Number(name, value);
      }
    }
  });
  if (const loadtree::Node* vat = Child(balance, "vat")) return ReadVat(vat, read, invoice);
  return 0;
}

HRESULT MDInvoiceResponseXml::ReadVat(const loadtree::Node* vat, Balance& read,
                                      CMDInvoiceRequest::InvoiceBlock& invoice) {
  if (vat == nullptr) return E_POINTER;
  loadtree::ForEachAttr(vat, [&](std::string_view name, std::string_view value) {
    if (name == "vat")
      read.totals.m_dAmountVat = Number(name, value);
    else if (name == "vat_number")
      invoice.m_bstrVatNumber = Text(value);
  });
  for (const loadtree::Node* rate = Child(vat, "vat_rate"); rate != nullptr;
       rate = loadtree::FindNext(rate, kNamespaceUri, "vat_rate")) {
    VatEntry entry;
    if (ReadVatRate(rate, entry) == 0) read.vat.entries.push_back(entry);
  }
  return 0;
}

HRESULT MDInvoiceResponseXml::ReadVatRate(const loadtree::Node* vatRate, VatEntry& entry) {
  entry = VatEntry{};
  if (vatRate == nullptr) return E_POINTER;
  loadtree::ForEachAttr(vatRate, [&](std::string_view name, std::string_view value) {
    if (name == "vat")
      entry.dVat = Number(name, value);
    else if (name == "vat_rate")
      entry.dRate = Rate(name, value);
    else if (name == "amount")
      entry.dAmount = Number(name, value);
  });
  return 0;
}

// ---- Payment slip ---------------------------------------------------------------------------

HRESULT MDInvoiceResponseXml::ReadEsr(const loadtree::Node* invoice, EsrRecord& esr) {
  esr.Clear();
  esr.eEsrType = static_cast<EsrType>(-1);
  if (invoice == nullptr) return E_POINTER;
  if (const loadtree::Node* esr5 = Child(invoice, "esr5")) return ReadEsr5(esr5, esr);
  if (const loadtree::Node* esr9 = Child(invoice, "esr9")) return ReadEsr9(esr9, esr);
  return E_FAIL;
}

namespace {

// The attributes esr5 and esr9 share; type is decided by the caller.
template <class TypeRule>
HRESULT ReadEsrElement(MDInvoiceResponseXml& loader, const loadtree::Node* element, EsrRecord& esr,
                       TypeRule&& typeRule) {
  if (element == nullptr) return E_POINTER;
  loadtree::ForEachAttr(element, [&](std::string_view name, std::string_view value) {
    if (name == "type") {
      typeRule(Upper(value));
    } else if (name == "participant_number") {
      // The participant in its written form; the slip shows it as the account,
      // as the document has no field of its own for the account.
      esr.bstrBankAccount = Text(value);
    } else if (name == "reference_number") {
      CBstrEx reference = Text(value);
      reference.RemoveChar(u' ');
      esr.bstrReferenceNumber = reference;
    } else if (name == "coding_line") {
      // The participant number stands between "+ " and the closing mark;
      // the coding line itself is built anew on finalisation.
      const CBstrEx line = Text(value);
      const int p = line.Find(u"+ ");
      esr.bstrParticipantNumber = line.Mid(p + 2, line.Length() - p - 3);
    }
  });
  // The bank's company block lies inside the bank element.
  if (const loadtree::Node* bank = Child(element, "bank")) return loader.ReadCompany(bank, esr);
  return 0;
}

}  // namespace

HRESULT MDInvoiceResponseXml::ReadEsr5(const loadtree::Node* esr5, EsrRecord& esr) {
  return ReadEsrElement(*this, esr5, esr, [&](const CBstrEx& type) {
    if (type == u"15PLUS")
      esr.eEsrType = en5to15plus;
    else if (type == u"15")
      esr.eEsrType = en5to15;
  });
}

HRESULT MDInvoiceResponseXml::ReadEsr9(const loadtree::Node* esr9, EsrRecord& esr) {
  return ReadEsrElement(*this, esr9, esr, [&](const CBstrEx& type) {
    if (type == u"16OR27PLUS")
      esr.eEsrType = en9to16or27plus;
    else if (type == u"16OR27")
      esr.eEsrType = en9to16or27;
  });
}
