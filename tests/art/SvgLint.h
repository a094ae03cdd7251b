// A small, strict XML reader for the art set's SVG files, plus the rules the in-game SVG
// rasteriser (nanosvg through SDL2_image) needs: which elements and attributes it understands.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zv::arttest {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  int depth = 0;
};

struct XmlDocument {
  bool ok = false;
  std::string error;  // first problem found, with the byte offset
  std::vector<XmlElement> elements;  // in document order; elements[0] is the root
  std::vector<std::string> comments;  // comment bodies
};

// Parses a whole document: a prolog is allowed, comments anywhere, one root element, every element
// closed in order, attributes quoted and not repeated, and no text content other than white space.
XmlDocument ParseXml(const std::string& text);

// Problems that would make nanosvg draw the file wrongly or not at all; empty when the file is fine.
std::vector<std::string> RasteriserProblems(const XmlDocument& doc);

// Parses "a b c d" into four numbers; false when the text is not exactly four numbers.
bool ParseViewBox(const std::string& text, double out[4]);

}  // namespace zv::arttest
