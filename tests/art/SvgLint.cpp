/*
 * Reads an SVG text in one forward pass into a flat list of elements and comments, then checks
 * that list against what nanosvg can draw. The reader and its helpers share one byte position, and
 * the first breach of the grammar ends the parse with a message and that position. The rule check
 * takes the parsed document: a failed parse is reported as its sole problem, while a well-formed
 * document has all its findings gathered into one list. Reading a view box is separate and works
 * on the attribute's text alone.
 */
#include "tests/art/SvgLint.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

namespace zv::arttest {
namespace {

// The cast matters because std::isalpha is undefined for negative values, which bytes above 127
// become where char is signed. Accepting ':' keeps a prefixed name such as xlink:href in one
// piece.
bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':';
}

bool IsNameChar(char c) {
  return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Good for one Run only, since neither the position nor the document is ever reset.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  XmlDocument Run() {
    // Names of the elements still open, innermost last; its size is the depth of the next element.
    std::vector<std::string> open;
    bool rootDone = false;
    while (pos_ < text_.size()) {
      if (text_[pos_] != '<') {
        const std::size_t next = text_.find('<', pos_);
        const std::string chunk = text_.substr(pos_, next == std::string::npos ? std::string::npos : next - pos_);
        for (char c : chunk) {
          // The position has not moved yet, so the offset reported is where the run of text
          // starts, not the offending character.
          if (!IsSpace(c)) return Fail("text content outside of tags");
        }
        if (next == std::string::npos) break;
        pos_ = next;
        continue;
      }
      if (Starts("<?")) {
        // The root is listed as soon as its start tag has been read, so this also refuses an
        // instruction inside the root.
        if (!doc_.elements.empty()) return Fail("processing instruction after the root element");
        const std::size_t end = text_.find("?>", pos_);
        if (end == std::string::npos) return Fail("unterminated processing instruction");
        pos_ = end + 2;
      } else if (Starts("<!--")) {
        // Searching past the four opening characters keeps "<!-->" from being closed by its own
        // dashes.
        const std::size_t end = text_.find("-->", pos_ + 4);
        if (end == std::string::npos) return Fail("unterminated comment");
        const std::string body = text_.substr(pos_ + 4, end - pos_ - 4);
        if (body.find("--") != std::string::npos) return Fail("'--' inside a comment");
        doc_.comments.push_back(body);
        pos_ = end + 3;
      } else if (Starts("<!")) {
        // Has to come after the "<!--" test, because this shorter prefix matches comments too.
        return Fail("DOCTYPE or CDATA section (not used by the art set)");
      } else if (Starts("</")) {
        pos_ += 2;
        const std::string name = Name();
        if (name.empty()) return Fail("end tag without a name");
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != '>') return Fail("end tag </" + name + "> not closed with '>'");
        ++pos_;
        // Only the innermost open element may be closed, so <a><b></a> fails at </a>.
        if (open.empty() || open.back() != name) {
          return Fail("end tag </" + name + "> does not match <" + (open.empty() ? std::string("nothing") : open.back()) + ">");
        }
        open.pop_back();
        if (open.empty()) rootDone = true;
      } else {
        if (rootDone) return Fail("a second root element");
        ++pos_;
        XmlElement element;
        element.name = Name();
        if (element.name.empty()) return Fail("tag without a name");
        element.depth = static_cast<int>(open.size());
        bool selfClosing = false;
        for (;;) {
          // Remembered so that the check further down can tell whether any white space was
          // skipped. It runs after the tests for "/>" and ">", which need no space before them.
          const std::size_t before = pos_;
          SkipSpace();
          if (pos_ >= text_.size()) return Fail("unterminated tag <" + element.name + ">");
          if (Starts("/>")) {
            pos_ += 2;
            selfClosing = true;
            break;
          }
          if (text_[pos_] == '>') {
            ++pos_;
            break;
          }
          if (pos_ == before) return Fail("attributes of <" + element.name + "> not separated by white space");
          const std::string attr = Name();
          if (attr.empty()) return Fail("bad attribute name in <" + element.name + ">");
          SkipSpace();
          if (pos_ >= text_.size() || text_[pos_] != '=') return Fail("attribute " + attr + " without '='");
          ++pos_;
          SkipSpace();
          if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
            return Fail("attribute " + attr + " value not quoted");
          }
          // Either quote character may open a value and only the same one closes it, so the other
          // kind can appear inside.
          const char quote = text_[pos_++];
          const std::size_t end = text_.find(quote, pos_);
          if (end == std::string::npos) return Fail("attribute " + attr + " value not closed");
          // The value is kept as written; entities such as &amp; are not decoded.
          const std::string value = text_.substr(pos_, end - pos_);
          if (value.find('<') != std::string::npos) return Fail("'<' inside the value of " + attr);
          // emplace leaves an existing entry alone and returns false, which is how a repeated
          // attribute shows up.
          if (!element.attributes.emplace(attr, value).second) {
            return Fail("attribute " + attr + " repeated in <" + element.name + ">");
          }
          pos_ = end + 1;
        }
        // Added when the start tag ends, so parents come before their children and the root is
        // first.
        doc_.elements.push_back(element);
        if (selfClosing) {
          // A self-closing root such as <svg/> never enters the stack, so it has to finish the
          // document here.
          if (open.empty()) rootDone = true;
        } else {
          open.push_back(element.name);
        }
      }
    }
    if (!open.empty()) return Fail("element <" + open.back() + "> never closed");
    if (doc_.elements.empty()) return Fail("no root element");
    doc_.ok = true;
    return doc_;
  }

 private:
  // With fewer characters left than the prefix has, compare sees a shorter string and reports a
  // difference, so nothing is read past the end.
  bool Starts(const char* s) const { return text_.compare(pos_, std::char_traits<char>::length(s), s) == 0; }

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  // Returns an empty string and leaves the position alone when no name starts here; the callers
  // turn that into an error.
  std::string Name() {
    const std::size_t start = pos_;
    if (pos_ < text_.size() && IsNameStart(text_[pos_])) {
      ++pos_;
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // Elements and comments read before the failure stay in the result, so callers must look at ok
  // first.
  XmlDocument Fail(const std::string& why) {
    doc_.ok = false;
    doc_.error = why + " (at byte " + std::to_string(pos_) + ")";
    return doc_;
  }

  // A reference, so the text must outlive the reader.
  const std::string& text_;
  std::size_t pos_ = 0;
  XmlDocument doc_;
};

}  // namespace

XmlDocument ParseXml(const std::string& text) { return Reader(text).Run(); }

// A comma after a number is optional, so "0 0 24 24" and "0,0,24,24" give the same result. On
// failure out may already be partly overwritten.
bool ParseViewBox(const std::string& text, double out[4]) {
  std::istringstream in(text);
  for (int i = 0; i < 4; ++i) {
    if (!(in >> out[i])) return false;
    in >> std::ws;
    if (in.peek() == ',') in.get();
  }
  // Extraction at the end of the text leaves this empty; in "0 0 24 24 1" it picks up "1" and the
  // text is refused.
  std::string rest;
  in >> rest;
  return rest.empty();
}

std::vector<std::string> RasteriserProblems(const XmlDocument& doc) {
  static const std::set<std::string> kElements = {"svg", "g", "path", "rect", "circle", "ellipse", "line",
                                                  "polyline", "polygon", "defs", "linearGradient",
                                                  "radialGradient", "stop"};
  static const std::set<std::string> kUnsupportedAttributes = {"style", "class", "filter", "mask", "clip-path",
                                                               "href", "xlink:href", "font-family", "font-size"};
  std::vector<std::string> problems;
  if (!doc.ok) {
    problems.push_back("not well-formed XML: " + doc.error);
    return problems;
  }
  // Relies on ok implying at least one element, which the parser guarantees; a document built by
  // hand must keep to that.
  const XmlElement& root = doc.elements.front();
  if (root.name != "svg") problems.push_back("root element is <" + root.name + ">, not <svg>");
  if (root.attributes.count("viewBox") == 0) problems.push_back("root <svg> has no viewBox");

  // Ids are gathered in a pass of their own so that a reference may come before the element that
  // defines it.
  std::set<std::string> ids;
  for (const XmlElement& e : doc.elements) {
    auto id = e.attributes.find("id");
    if (id != e.attributes.end()) {
      if (!ids.insert(id->second).second) problems.push_back("id '" + id->second + "' used twice");
    }
  }
  for (const XmlElement& e : doc.elements) {
    if (kElements.count(e.name) == 0) problems.push_back("unsupported element <" + e.name + ">");
    if (e.name == "svg" && e.depth > 0) problems.push_back("nested <svg>");
    for (const auto& [name, value] : e.attributes) {
      if (kUnsupportedAttributes.count(name) != 0) {
        problems.push_back("unsupported attribute " + name + " on <" + e.name + ">");
      }
      // nanosvg ends a tag at its first '>', so a '>' inside a value would cut the tag short.
      if (value.find('>') != std::string::npos) problems.push_back("'>' inside attribute " + name);
      // nanosvg reads a bare number in bounding-box gradient units as pixels: use percentages.
      static const std::set<std::string> kGradientCoordinates = {"x1", "y1", "x2", "y2", "cx", "cy", "r", "fx", "fy"};
      const bool gradient = e.name == "linearGradient" || e.name == "radialGradient";
      const auto units = e.attributes.find("gradientUnits");
      // Leaving gradientUnits out means bounding-box units in SVG, so only an explicit
      // userSpaceOnUse lifts the percentage rule.
      const bool userSpace = units != e.attributes.end() && units->second == "userSpaceOnUse";
      // x1="50%" passes, while x1="0.5" and even x1="0" are reported. The test for an empty value
      // must come first, since back() on an empty string is undefined.
      if (gradient && !userSpace && kGradientCoordinates.count(name) != 0 &&
          (value.empty() || value.back() != '%')) {
        problems.push_back("gradient " + name + "=\"" + value + "\" must be a percentage for nanosvg");
      }
      const std::size_t url = value.find("url(#");
      if (url != std::string::npos) {
        const std::size_t close = value.find(')', url);
        // Five is the length of "url(#": in "url(#glow)" the bracket is at 9, so 9 - 0 - 5 = 4
        // characters give "glow". An unclosed reference is looked up as an empty id.
        const std::string ref = close == std::string::npos ? std::string() : value.substr(url + 5, close - url - 5);
        if (ids.count(ref) == 0) problems.push_back(name + " refers to missing id '" + ref + "'");
      }
    }
  }
  for (const std::string& c : doc.comments) {
    if (c.find('>') != std::string::npos || c.find('<') != std::string::npos) {
      problems.push_back("comment contains '<' or '>' (nanosvg would cut it short)");
    }
  }
  return problems;
}

}  // namespace zv::arttest
