/*
 * Turns UTF-8 text into an XmlDocument in a single expat pass. parse_xml registers static
 * callbacks that reach an XmlBuilder through expat's user-data pointer, and the builder appends
 * nodes to one flat array, using a stack of open element indices to find the parent of each new
 * node. A document type declaration or a node over the limit sets a failure flag and stops the
 * parser. The document is moved out only after both expat's status and that flag have been
 * checked.
 */
#include "engine-watermark/svg/xml_document.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace kestrova {
namespace {

// Joins a namespace name and a local name in expat's reports. No XML 1.0
// document can hold this character, so the split is never ambiguous.
constexpr char kNamespaceSeparator = '\x01';

// Cuts at the last separator: "urn:a\x01rect" gives ns "urn:a" and local "rect". Expat reports a
// name without a namespace with no separator, so "fill" leaves ns empty.
void split_name(const char* name, std::string& ns, std::string& local) {
  const std::string_view text(name);
  const std::size_t cut = text.rfind(kNamespaceSeparator);
  if (cut == std::string_view::npos) {
    ns.clear();
    local = text;
  } else {
    ns = text.substr(0, cut);
    local = text.substr(cut + 1);
  }
}

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

// Receives expat's events and grows the document. Consecutive character
// data (text and CDATA sections alike) make one text node.
class XmlBuilder {
 public:
  // The root node and its entry in open_ must exist before the first event, because add() takes
  // the parent from open_.back().
  XmlBuilder(XML_Parser parser, std::size_t max_nodes) : parser_(parser), max_nodes_(max_nodes) {
    doc_.nodes_.emplace_back();
    open_.push_back(XmlDocument::kRoot);
  }

  bool failed() const { return failed_; }
  XmlDocument take() { return std::move(doc_); }

  static void on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmlBuilder*>(self)->start(name, attributes);
  }
  static void on_end(void* self, const XML_Char*) { static_cast<XmlBuilder*>(self)->end(); }
  static void on_text(void* self, const XML_Char* text, int length) {
    static_cast<XmlBuilder*>(self)->character_data(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void on_comment(void* self, const XML_Char* text) {
    static_cast<XmlBuilder*>(self)->leaf(XmlNodeKind::comment, text);
  }
  static void on_instruction(void* self, const XML_Char*, const XML_Char* data) {
    static_cast<XmlBuilder*>(self)->leaf(XmlNodeKind::instruction, data);
  }
  // Expat reports the declaration before it reads the internal subset, so parsing stops ahead of
  // any entity definition.
  static void on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<XmlBuilder*>(self)->fail();
  }

 private:
  std::uint32_t add(XmlNode node) {
    // Counted before the node is made, so a hostile document costs at most
    // max_nodes nodes of memory.
    if (doc_.nodes_.size() - 1 >= max_nodes_) {
      fail();
      // Expat may still deliver an event or two after a stop, so callers get a valid index to
      // hold, not an out-of-range one.
      return XmlDocument::kRoot;
    }
    const auto index = static_cast<std::uint32_t>(doc_.nodes_.size());
    // The parent is linked first, by the index the node is about to get. No reference into nodes_
    // is held across the push_back, which may move the whole array.
    doc_.nodes_[open_.back()].children.push_back(index);
    doc_.nodes_.push_back(std::move(node));
    return index;
  }

  void start(const XML_Char* name, const XML_Char** attributes) {
    text_node_.reset();
    XmlNode element;
    element.kind = XmlNodeKind::element;
    split_name(name, element.ns, element.local);
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
      XmlAttribute attribute;
      split_name(a[0], attribute.ns, attribute.local);
      attribute.value = a[1];
      element.attributes.push_back(std::move(attribute));
    }
    const std::uint32_t index = add(std::move(element));
    open_.push_back(index);
  }

  void end() {
    text_node_.reset();
    // The root entry stays on the stack.
    if (open_.size() > 1) open_.pop_back();
  }

  void character_data(std::string_view text) {
    // Expat may report one run of text in pieces: "a&amp;b" can come as three calls and still
    // becomes one node, counted once against the limit.
    if (text_node_) {
      doc_.nodes_[*text_node_].text.append(text);
      return;
    }
    XmlNode node;
    node.kind = XmlNodeKind::text;
    node.text = text;
    const std::uint32_t index = add(std::move(node));
    // After a refused add() the index is the root's, and remembering it would append later text to
    // the root node.
    if (!failed_) text_node_ = index;
  }

  void leaf(XmlNodeKind kind, const XML_Char* text) {
    text_node_.reset();
    XmlNode node;
    node.kind = kind;
    node.text = text;
    add(std::move(node));
  }

  void fail() {
    if (failed_) return;
    failed_ = true;
    // XML_FALSE makes the stop final, so XML_Parse returns an error instead of a suspended state.
    XML_StopParser(parser_, XML_FALSE);
  }

  XML_Parser parser_;
  std::size_t max_nodes_;
  XmlDocument doc_;
  std::vector<std::uint32_t> open_;  // the element being filled, innermost last
  std::optional<std::uint32_t> text_node_;
  bool failed_ = false;
};

std::optional<std::uint32_t> XmlDocument::root_element() const {
  for (std::uint32_t child : nodes_[kRoot].children)
    if (nodes_[child].kind == XmlNodeKind::element) return child;
  return std::nullopt;
}

const std::string* XmlDocument::attribute(std::uint32_t element, std::string_view local, std::string_view ns) const {
  for (const XmlAttribute& a : nodes_[element].attributes)
    if (a.local == local && a.ns == ns) return &a.value;
  return nullptr;
}

std::optional<XmlDocument> parse_xml(std::string_view text, std::size_t max_nodes) {
  // XML_Parse takes its length as an int, so a larger size would not survive the cast below.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  // The caller has checked the bytes are UTF-8; naming the encoding here
  // keeps a declaration that claims another from reinterpreting them.
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS("UTF-8", kNamespaceSeparator));
  if (!parser) return std::nullopt;
  XmlBuilder builder(parser.get(), max_nodes);
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), XmlBuilder::on_start, XmlBuilder::on_end);
  XML_SetCharacterDataHandler(parser.get(), XmlBuilder::on_text);
  XML_SetCommentHandler(parser.get(), XmlBuilder::on_comment);
  XML_SetProcessingInstructionHandler(parser.get(), XmlBuilder::on_instruction);
  XML_SetStartDoctypeDeclHandler(parser.get(), XmlBuilder::on_doctype);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  // XML_TRUE marks this as the last piece of input, which makes an element left open an error.
  const XML_Status status = XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
  if (status != XML_STATUS_OK || builder.failed()) return std::nullopt;
  XmlDocument doc = builder.take();
  if (!doc.root_element()) return std::nullopt;
  return doc;
}

}  // namespace kestrova
