// A read-only XML document tree, read by expat with namespaces resolved.
// Logos come from users, so the reader admits no document type declaration
// (no entity can ever expand) and stops at a fixed number of nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct XmlAttribute {
  std::string ns;  // namespace name; empty when the attribute has none
  std::string local;
  std::string value;
};

enum class XmlNodeKind : std::uint8_t { root, element, text, comment, instruction };

struct XmlNode {
  XmlNodeKind kind = XmlNodeKind::root;
  std::string ns;     // elements only; empty without a namespace
  std::string local;  // elements only
  std::vector<XmlAttribute> attributes;
  std::string text;  // text, comment and processing-instruction content
  std::vector<std::uint32_t> children;
};

// Nodes are kept in one array, in document order; the root node is node 0
// and every link is an index, so no walk over the tree needs recursion.
class XmlDocument {
 public:
  static constexpr std::uint32_t kRoot = 0;

  const XmlNode& node(std::uint32_t index) const { return nodes_[index]; }
  std::size_t size() const { return nodes_.size(); }

  // The first child element of the root node.
  std::optional<std::uint32_t> root_element() const;

  // The value of the element's attribute with this local name and namespace
  // (empty for none), or nothing.
  const std::string* attribute(std::uint32_t element, std::string_view local, std::string_view ns = {}) const;

 private:
  friend class XmlBuilder;
  std::vector<XmlNode> nodes_;
};

// Parses UTF-8 text (whatever encoding its declaration names). Nothing for
// malformed XML, a document type declaration, no root element, or more than
// `max_nodes` element, text, comment and processing-instruction nodes.
std::optional<XmlDocument> parse_xml(std::string_view text, std::size_t max_nodes);

}  // namespace kestrova
