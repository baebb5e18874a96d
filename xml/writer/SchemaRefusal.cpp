/*
 * Turns a schema validation message into one line in the caller's language that says where in the
 * invoice a field stands and what is wrong with it. CallerText takes the element and attribute
 * names from the message, and FindTag then rescans the document up to the error position for that
 * element and the tags around it. WhereOf turns that chain of tags into a party, slip, service or
 * invoice phrase. The line then either names the missing fields or gives the refused value
 * followed by a reason from ReasonOf. Tags and names are views into the document and the message,
 * so both texts must outlive the call.
 */
#include "xml/writer/SchemaRefusal.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/InvoiceBase.h"

namespace schema_refusal {
namespace {

// The caller's words (message table).
constexpr LONG kMsgValueRefused = 178;
// This text takes two arguments, the place and the missing names; kMsgValueRefused takes three:
// the place, the field and the value.
constexpr LONG kMsgFieldMissing = 179;
// The reason texts take no arguments and are appended to the refusal text as they are.
constexpr LONG kReasonPattern = 180;
constexpr LONG kReasonTooLong = 181;
constexpr LONG kReasonTooShort = 182;
constexpr LONG kReasonNotListed = 183;
constexpr LONG kReasonOutOfRange = 184;
constexpr LONG kReasonOther = 185;
constexpr LONG kWhereSlip = 4084;
// Unlike the other places, this text takes an argument, the record_id of the service record.
constexpr LONG kWhereService = 4085;
constexpr LONG kWhereInvoice = 4086;

// Pairs an element's local name with the message number of its role word; several elements may
// share one number, as both slips do.
struct Party {
  std::string_view element;
  LONG role;
};
// The elements that name a party of the invoice, by their role words.
constexpr Party kParties[] = {
    {"biller", 4073},     {"provider", 4072},     {"insurance", 4074}, {"patient", 4070},
    {"guarantor", 4075},  {"referrer", 4076},     {"employer", 4077},  {"bank", 4078},
    {"sender", 4079},     {"intermediate", 4080}, {"recipient", 4081}, {"esr9", kWhereSlip},
    {"esr5", kWhereSlip},
};

// "{uri}local", "prefix:local" or "local" → local.
std::string_view LocalName(std::string_view name) {
  if (const std::size_t brace = name.rfind('}'); brace != std::string_view::npos)
    return name.substr(brace + 1);
  if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos)
    return name.substr(colon + 1);
  return name;
}

// The text between "'" after lead and the next "'", or empty.
std::string_view Quoted(std::string_view text, std::string_view lead, std::size_t from = 0) {
  const std::size_t at = text.find(lead, from);
  // A missing lead and a missing closing quote both give an empty view, which callers read as "not
  // named".
  if (at == std::string_view::npos) return {};
  const std::size_t begin = at + lead.size();
  const std::size_t end = text.find('\'', begin);
  if (end == std::string_view::npos) return {};
  return text.substr(begin, end - begin);
}

// The local names inside "Expected is ( a, b )" or "Expected is one of ( a, b )",
// joined by " / ".
std::string ExpectedNames(std::string_view message) {
  const std::size_t at = message.find("Expected is");
  if (at == std::string_view::npos) return {};
  const std::size_t open = message.find('(', at);
  // When no '(' was found, this search starts at npos and finds nothing either, so the one check
  // below covers both.
  const std::size_t close = message.find(')', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  std::string joined;
  std::string_view list = message.substr(open + 1, close - open - 1);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // The schema's wildcard entry names no field, so it is left out; a list holding nothing else
    // gives an empty result.
    if (!item.empty() && item != "##other{*}*") {
      if (!joined.empty()) joined += " / ";
      joined += LocalName(item);
    }
    // The last item has no comma after it. Without this break, npos + 1 would wrap to 0 and the
    // loop would never end.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return joined;
}

// Chooses the reason by the facet the message names in brackets; a message without a facet gets
// the general reason.
LONG ReasonOf(std::string_view message) {
  const std::string_view facet = Quoted(message, "[facet '");
  if (facet == "pattern") return kReasonPattern;
  if (facet == "maxLength") return kReasonTooLong;
  if (facet == "minLength") return kReasonTooShort;
  if (facet == "enumeration") return kReasonNotListed;
  if (facet == "minInclusive" || facet == "maxInclusive" || facet == "minExclusive" ||
      facet == "maxExclusive" || facet == "totalDigits" || facet == "fractionDigits")
    return kReasonOutOfRange;
  return kReasonOther;
}

// The five entities and character references of an attribute or text.
std::string Decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t end = text.find(';', i);
    // An '&' with no ';' after it starts no reference, so the rest is copied unchanged.
    if (end == std::string_view::npos) {
      out += text.substr(i);
      break;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      // Only a lowercase 'x' marks hexadecimal, as in XML; "&#X41;" yields no digits, so code
      // stays 0 and the text is kept as written.
      const bool hex = name[1] == 'x';
      unsigned long code = 0;
      for (char c : name.substr(hex ? 2 : 1)) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 99;
        // Stopping once code passes 0x10FFFF keeps a long run of digits from overflowing; the
        // range check below then rejects the number.
        if (d >= (hex ? 16 : 10) || code > 0x10FFFF) break;
        code = code * (hex ? 16 : 10) + unsigned(d);
      }
      // Zero, surrogates and numbers beyond Unicode have no valid UTF-8 form in XML text.
      if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        // No character: the reference stays as written.
        out += text.substr(i, end - i + 1);
      } else if (code < 0x80) {
        out += char(code);
      } else if (code < 0x800) {
        // Two bytes carry 5 and 6 bits: "&#233;" is 0xE9 and becomes C3 A9.
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
      } else if (code < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: "&#x20AC;" becomes E2 82 AC.
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
      } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
      }
    } else {
      out += text.substr(i, end - i + 1);
    }
    // Leaves i on the ';', which the loop's own increment then passes.
    i = end;
  }
  return out;
}

// One start tag of the written text.
struct Tag {
  std::string_view local;
  // The tag's attributes, as written, and the offset just after its '>'.
  std::string_view attributes;
  std::size_t end = 0;
};

// The value of an attribute within a tag's attribute text.
std::string AttributeValue(std::string_view attributes, std::string_view name) {
  std::size_t i = 0;
  while (i < attributes.size()) {
    while (i < attributes.size() && attributes[i] == ' ') ++i;
    const std::size_t eq = attributes.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string_view key = attributes.substr(i, eq - i);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    std::size_t q = eq + 1;
    while (q < attributes.size() && attributes[q] == ' ') ++q;
    if (q >= attributes.size()) break;
    const char quote = attributes[q];
    // The value ends only at the same quote that opened it, so the other kind may stand inside.
    const std::size_t close = attributes.find(quote, q + 1);
    if (close == std::string_view::npos) break;
    // Prefixes are ignored on the document's side, so name must be given without one.
    if (LocalName(key) == name) return Decoded(attributes.substr(q + 1, close - q - 1));
    i = close + 1;
  }
  return {};
}

// The last start tag named local that begins before limit, with the tags
// that hold it (outermost first, itself last).
bool FindTag(std::string_view doc, std::size_t limit, std::string_view local,
             std::vector<Tag>& found) {
  // The stack of elements open at the current position. It relies on balanced tags, since a
  // closing tag pops the top without comparing names.
  std::vector<Tag> open;
  bool have = false;
  std::size_t i = 0;
  while (i < doc.size() && i < limit) {
    const std::size_t lt = doc.find('<', i);
    // The limit applies to where a tag begins; a tag that starts before it is still read to its
    // end.
    if (lt == std::string_view::npos || lt >= limit) break;
    if (lt + 1 >= doc.size()) break;
    const char next = doc[lt + 1];
    if (next == '?' || next == '!') {
      // A comment may hold '>' and whole tags, so it is skipped up to "-->" and not just to the
      // next '>'.
      const std::string_view close = doc.substr(lt, 4) == "<!--" ? "-->" : ">";
      const std::size_t end = doc.find(close, lt + 2);
      if (end == std::string_view::npos) break;
      i = end + close.size();
      continue;
    }
    if (next == '/') {
      if (!open.empty()) open.pop_back();
      const std::size_t end = doc.find('>', lt);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    std::size_t n = lt + 1;
    while (n < doc.size() && doc[n] != ' ' && doc[n] != '/' && doc[n] != '>' && doc[n] != '\n' &&
           doc[n] != '\t' && doc[n] != '\r')
      ++n;
    // The tag ends at the first '>' outside a quoted value.
    std::size_t e = n;
    char quote = 0;
    while (e < doc.size() && (quote != 0 || doc[e] != '>')) {
      if (quote == 0 && (doc[e] == '"' || doc[e] == '\''))
        quote = doc[e];
      else if (quote != 0 && doc[e] == quote)
        quote = 0;
      ++e;
    }
    if (e >= doc.size()) break;
    // A '/' just before the '>' marks an element without content; it is cut from the attribute
    // text.
    const bool empty = doc[e - 1] == '/';
    Tag tag{LocalName(doc.substr(lt + 1, n - lt - 1)), doc.substr(n, (empty ? e - 1 : e) - n),
            e + 1};
    open.push_back(tag);
    if (tag.local == local) {
      // Copied, because open changes as the scan goes on. Each later match overwrites it, so the
      // one nearest the limit remains; without a match, found is left untouched.
      found = open;
      have = true;
    }
    // Popped only after the match test, so that an empty element can be found too.
    if (empty) open.pop_back();
    i = e + 1;
  }
  return have;
}

// Where a field stands, in the caller's words: the innermost party, slip or
// service record that holds it, else the invoice.
std::string WhereOf(const InvoiceBase& log, const std::vector<Tag>& tags) {
  // Walks from the innermost tag outwards, starting with the field's own element, so a record
  // inside a party is named before that party.
  for (auto t = tags.rbegin(); t != tags.rend(); ++t) {
    if (t->local.starts_with("record_")) {
      return log.GetLanguageString(kWhereService, AttributeValue(t->attributes, "record_id"))
          .ToUtf8();
    }
    for (const Party& party : kParties)
      if (t->local == party.element) return log.GetLanguageString(party.role).ToUtf8();
  }
  return log.GetLanguageString(kWhereInvoice).ToUtf8();
}

// The offset at the end of a 1-based line; the text's end when it has fewer.
std::size_t LineEnd(std::string_view doc, long line) {
  std::size_t at = 0;
  for (long l = 1; l <= line; ++l) {
    const std::size_t lf = doc.find('\n', at);
    if (lf == std::string_view::npos) return doc.size();
    at = lf + 1;
  }
  return at;
}

}  // namespace

// The result is empty when the message names no element, when that element is not in the document,
// or when an unexpected element comes without usable expected names. The caller must be ready for
// that.
std::string CallerText(const InvoiceBase& log, std::string_view document,
                       const ParserError& error) {
  const std::string_view message = error.message;
  const std::string_view element = LocalName(Quoted(message, "Element '"));
  if (element.empty()) return {};
  // The names stand before the first "':". Looking for the attribute only there keeps a quoted
  // value that contains the same words from being taken for it.
  const std::size_t afterElement = message.find("':");
  const std::string_view attribute =
      afterElement != std::string_view::npos &&
              message.substr(0, afterElement).find(", attribute '") != std::string_view::npos
          ? Quoted(message, ", attribute '")
          : std::string_view();

  // A usable offset is preferred to the line, being more exact; with neither, the whole document
  // is searched and the last element of that name is taken.
  std::size_t limit = document.size();
  if (error.offset > 0 && error.offset <= document.size())
    limit = error.offset;
  else if (error.line > 0)
    limit = LineEnd(document, error.line);
  std::vector<Tag> tags;
  // If no such tag begins before the limit, the second search takes the last one in the whole
  // document.
  if (!FindTag(document, limit, element, tags) &&
      !FindTag(document, document.size(), element, tags))
    return {};

  // A field the document lacks.
  std::string missing;
  bool unexpected = false;
  if (message.find("is required but missing") != std::string_view::npos) {
    missing = Quoted(message, "The attribute '");
  } else if (message.find("Missing child element") != std::string_view::npos) {
    // Here the named element is the parent that lacks the child, so its tag stays in the chain.
    missing = ExpectedNames(message);
  } else if (message.find("This element is not expected") != std::string_view::npos) {
    // What should have stood here is missing from the element's parent.
    missing = ExpectedNames(message);
    unexpected = true;
  }
  if (!missing.empty()) {
    // The named element is only the one found in the wrong place, so the place is taken from its
    // parent. FindTag succeeded, so there is at least one tag to pop; an empty chain afterwards
    // means the invoice.
    if (unexpected) tags.pop_back();
    return log.GetLanguageString(kMsgFieldMissing, WhereOf(log, tags), missing).ToUtf8();
  }
  if (unexpected) return {};

  const Tag& tag = tags.back();
  std::string value;
  if (!attribute.empty()) {
    value = AttributeValue(tag.attributes, attribute);
  } else if (tag.end <= document.size()) {
    const std::size_t lt = document.find('<', tag.end);
    // The value is the text up to the next tag; when no '<' follows, lt is npos and substr takes
    // the rest.
    value = Decoded(document.substr(tag.end, lt == std::string_view::npos ? lt : lt - tag.end));
  }
  const std::string field(attribute.empty() ? element : attribute);
  // The two texts are joined with nothing between them, so any space or punctuation there must
  // come from the message table.
  return log.GetLanguageString(kMsgValueRefused, WhereOf(log, tags), field, value).ToUtf8() +
         log.GetLanguageString(ReasonOf(message)).ToUtf8();
}

}  // namespace schema_refusal
