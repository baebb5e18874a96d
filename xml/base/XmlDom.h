// Small DOM steps on libxml2 trees shared by the writer and the loader.
//
// Writer side: elements are created under their literal qualified names
// ("invoice:x") without namespace objects, attributes are appended in the
// order they are set, and every failing step raises a COM error
// (_com_issue_error(E_OUTOFMEMORY)), which ends the write.
//
// Reading side: lookups on a libxml2 tree match elements by namespace URI
// and local name, so the prefix a document uses (or a default namespace)
// does not matter. The loader reads its own tree (LoadTree.h) with the same
// lookups; these serve the tests that read a written tree back and the
// check that compares the loader's tree with libxml2's.
#ifndef CORVANTA_XML_XMLDOM_H
#define CORVANTA_XML_XMLDOM_H

#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"

namespace xmldom {

// ---- Writer --------------------------------------------------------------
// A document whose _private points to hooks is written out while it is
// built: the steps below hand their names, attributes and texts to the hooks
// instead of building nodes, and the hooks write out and check each element
// once the writer has moved past it. An element of such a document is a
// handle the hooks gave out, not a node of the tree: the writer passes it
// back to these steps and reads nothing from it. The writer therefore adds
// only to the elements it is in (the last one made and its ancestors) and
// sets attributes and text only on the last element made, before anything
// is added to it.
class StreamHooks {
 public:
  // A new element named qname under parent (null: the root); its handle.
  virtual xmlNodePtr Element(xmlNodePtr parent, const char* qname) = 0;
  // An attribute of element set; an earlier one of that name is replaced
  // in place.
  virtual void Attribute(xmlNodePtr element, const char* name, std::string_view utf8) = 0;
  // The text of element set, in place of any earlier one.
  virtual void Text(xmlNodePtr element, std::string_view utf8) = 0;
  // A comment appended to parent.
  virtual void Comment(xmlNodePtr parent, std::string_view utf8) = 0;
  // The text of element as it was set.
  virtual std::string TextOf(xmlNodePtr element) = 0;

 protected:
  ~StreamHooks() = default;
};

// The escaped forms of libxml2's save in a UTF-8 document, appended to out:
// element text ("<", ">", "&" and carriage return escaped) and attribute
// values (besides, '"', tab and line feed); other bytes, UTF-8 beyond ASCII
// included, go out as they are. A text ends at its first NUL, as a node's
// content does.
void AppendEscapedText(std::string& out, std::string_view utf8);
void AppendEscapedAttribute(std::string& out, std::string_view utf8);

// Binds prefix to uri for the elements AppendElement makes afterwards: an
// element "prefix:x" then carries that namespace, so the tree can be
// validated as it stands. The binding declares nothing in the saved text;
// the writer sets the xmlns attributes itself, in its own order.
void BindPrefix(xmlDocPtr doc, const char* prefix, const char* uri);
// The namespace bound to the prefix of qname (null when none is), and name
// then points to its local name (else it stays qname).
xmlNsPtr BoundNamespace(xmlDocPtr doc, const char*& name);
// A new element named qname, appended to parent (to the document as its root
// when parent is null).
xmlNodePtr AppendElement(xmlDocPtr doc, xmlNodePtr parent, const char* qname);
// Text content (UTF-8); replaces any earlier content.
void SetText(xmlNodePtr node, std::string_view utf8);
// Texts of the model may hold characters XML cannot carry (NUL, most C0
// controls, U+FFFE, U+FFFF): they are removed, the rest is kept, and
// TakeRemovedCount tells how many went since it was last asked.
void SetText(xmlNodePtr node, const CBstrEx& text);
// A zero-terminated UTF-8 text (a literal, mostly).
inline void SetText(xmlNodePtr node, const char* utf8) {
  SetText(node, std::string_view(utf8 != nullptr ? utf8 : ""));
}
// Appends an attribute; an attribute of that name already there is replaced
// in place (it keeps its position).
void SetAttr(xmlNodePtr node, const char* name, std::string_view utf8);
void SetAttr(xmlNodePtr node, const char* name, const CBstrEx& text);
inline void SetAttr(xmlNodePtr node, const char* name, const char* utf8) {
  SetAttr(node, name, std::string_view(utf8 != nullptr ? utf8 : ""));
}
// Only when the text is non-empty.
void SetAttrIfAny(xmlNodePtr node, const char* name, const CBstrEx& text);
void SetAttrInt(xmlNodePtr node, const char* name, LONG value);
void SetAttrDouble(xmlNodePtr node, const char* name, double value);
// The text of an element the writer made (of a streamed document too).
std::string ElementText(xmlNodePtr node);
// A comment appended to parent.
void AppendComment(xmlDocPtr doc, xmlNodePtr parent, std::string_view utf8);
// The characters removed from texts on this thread since the last call.
std::size_t TakeRemovedCount();
// The text without the characters XML cannot carry, as UTF-8.
std::string XmlSafeUtf8(const CBstrEx& text);

// A double as Automation writes it (comrt::number_text): 15 significant
// digits, so that the binary remainders of products and sums stay out of the
// document (16.3392, not 16.339199999999998), without an exponent for the
// magnitudes invoices hold (1234.5, 0, 12.35, 0.0100001); -0 is written as 0;
// a non-finite value as INF, -INF or NaN.
std::string FormatDouble(double value);

// ---- Reading a libxml2 tree ----------------------------------------------
// First element child of parent with the namespace URI and local name; null
// when parent is null or there is none.
xmlNodePtr FindChild(xmlNodePtr parent, const char* nsUri, const char* localName);
// The next element sibling after node with that namespace URI and name.
xmlNodePtr FindNext(xmlNodePtr node, const char* nsUri, const char* localName);
// First element child of any name; null when there is none.
xmlNodePtr FirstElementChild(xmlNodePtr parent);
// True when node is an element with that namespace URI and local name.
bool IsElement(xmlNodePtr node, const char* nsUri, const char* localName);
// The attribute's value (UTF-8) and whether it exists; an attribute in a
// namespace is not matched.
bool GetAttr(xmlNodePtr node, const char* name, std::string& value);
// The node's text content (UTF-8), empty for null.
std::string GetText(xmlNodePtr node);

}  // namespace xmldom

#endif
