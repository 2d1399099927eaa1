/*
 * Loads .x meshes, text or uncompressed binary, into one MeshData. LoadXMesh checks the 16-byte
 * header, Lexer turns either form into the same kinds of token, Parser pulls them one at a time
 * while descending through the objects, and Merge joins the collected parts into a single triangle
 * list. A Frame applies its transform to the parts beneath it only as it closes, so a part's
 * matrix is complete once File has returned. Lexer and Parser report errors by throwing XError,
 * which LoadXMesh turns into a failed result.
 */
#include "platform/gfx/load/xfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vel::gfx {

namespace {

// The message already starts with the line or byte offset, so the catch in LoadXMesh passes it on
// unchanged.
struct XError {
  std::string message;
};

// Comma and semicolon are both Sep. The parser gets past Other only inside SkipBlock; anywhere
// else it is an error.
enum class Tok { End, Name, String, Number, Guid, LBrace, RBrace, Sep, Other };

struct Token {
  Tok kind = Tok::End;
  std::string text;   // names, strings, GUIDs
  double number = 0;  // numbers
  bool integral = false;
};

// Folds ASCII letters only, whatever the locale. Type names are compared this way, while material
// names are looked up with their exact case.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// One token stream over either form. Binary integer and float lists are
// handed out element by element as Number tokens.
class Lexer {
 public:
  // Reading starts behind the 16 header bytes, so the caller must have checked that they exist.
  // Offsets in messages still count from the start of the file.
  Lexer(std::span<const uint8_t> data, bool binary, bool doubles)
      : d_(data), binary_(binary), doubles_(doubles), pos_(16) {}

  // Reads at most one token ahead and keeps it, so repeated calls return the same token. The
  // reference is good only until Next. At the end of the data each further call gives End again.
  const Token& Peek() {
    if (!peeked_) {
      tokenStart_ = pos_;
      tokenLine_ = line_;
      peeked_ = binary_ ? ReadBinary() : ReadText();
    }
    return *peeked_;
  }
  Token Next() {
    Peek();
    Token t = std::move(*peeked_);
    peeked_.reset();
    // Remembered so that a Fail straight after Next names the token just taken, although the
    // lookahead is empty by then.
    lastStart_ = tokenStart_;
    lastLine_ = tokenLine_;
    return t;
  }

  // Where the last token read (or the one being looked at) starts.
  std::string Where() const {
    if (binary_) return "offset " + std::to_string(peeked_ ? tokenStart_ : lastStart_);
    return "line " + std::to_string(peeked_ ? tokenLine_ : lastLine_);
  }
  [[noreturn]] void Fail(const std::string& why) const { throw XError{Where() + ": " + why}; }
  // Failures while reading a token name the token's own start.
  [[noreturn]] void LexFail(const std::string& why) const {
    // peeked_ is still empty while a token is being read, so Where would name the previous token
    // here.
    throw XError{(binary_ ? "offset " + std::to_string(tokenStart_) : "line " + std::to_string(tokenLine_)) + ": " + why};
  }

  // The most items of `numbers` numbers each the rest of the data could hold.
  std::size_t Capacity(std::size_t numbers) const {
    std::size_t bytes = d_.size() - std::min(d_.size(), pos_);
    // A binary number takes at least 4 bytes, a text number at least 1. With 120 binary bytes
    // left, no open list and 3 numbers per item, the bound is 120 / 4 / 3 + 1 = 11. Numbers left
    // in an open list are added on top, which only loosens the bound.
    if (binary_) bytes = bytes / 4 + listLeft_;
    return bytes / std::max<std::size_t>(numbers, 1) + 1;
  }

 private:
  // ---- text ----
  Token ReadText() {
    // Blanks, NUL bytes and comments are skipped until a token starts. A comment stops before its
    // newline, so the next round counts that line.
    for (;;) {
      if (pos_ >= d_.size()) return Token{};
      const char c = static_cast<char>(d_[pos_]);
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\0') {
        ++pos_;
      } else if (c == '#' || (c == '/' && pos_ + 1 < d_.size() && d_[pos_ + 1] == '/')) {
        while (pos_ < d_.size() && d_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
    // Moves the reported position from the skipped blanks to the token itself.
    tokenStart_ = pos_;
    tokenLine_ = line_;
    const char c = static_cast<char>(d_[pos_]);
    Token t;
    switch (c) {
      case '{': ++pos_; t.kind = Tok::LBrace; return t;
      case '}': ++pos_; t.kind = Tok::RBrace; return t;
      case ';':
      case ',': ++pos_; t.kind = Tok::Sep; return t;
      case '"': {
        // No escapes are interpreted: backslashes stay in the text and the next quote ends the
        // string. It may span lines, which are counted on the way.
        const std::size_t begin = ++pos_;
        while (pos_ < d_.size() && d_[pos_] != '"') {
          if (d_[pos_] == '\n') ++line_;
          ++pos_;
        }
        if (pos_ >= d_.size()) LexFail("unterminated string");
        t.kind = Tok::String;
        t.text.assign(reinterpret_cast<const char*>(d_.data()) + begin, pos_ - begin);
        ++pos_;
        return t;
      }
      case '<': {
        // A stray '<' fails after 64 characters instead of running on to some distant '>'.
        const std::size_t begin = ++pos_;
        while (pos_ < d_.size() && d_[pos_] != '>' && pos_ - begin < 64) ++pos_;
        if (pos_ >= d_.size() || d_[pos_] != '>') LexFail("unterminated GUID");
        t.kind = Tok::Guid;
        t.text.assign(reinterpret_cast<const char*>(d_.data()) + begin, pos_ - begin);
        ++pos_;
        return t;
      }
      default: break;
    }
    const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    const auto at = [&](std::size_t i) { return i < d_.size() ? static_cast<char>(d_[i]) : '\0'; };
    // A sign or point starts a number only when a digit, or a point and a digit, follows: -5, .5
    // and -.5 qualify. A lone '-' falls through to the unexpected character error.
    if (isDigit(c) || ((c == '-' || c == '+' || c == '.') && (isDigit(at(pos_ + 1)) || (at(pos_ + 1) == '.' && isDigit(at(pos_ + 2)))))) {
      const std::size_t begin = pos_;
      bool integral = true;
      if (c == '-' || c == '+') ++pos_;
      while (pos_ < d_.size()) {
        const char ch = static_cast<char>(d_[pos_]);
        if (isDigit(ch)) {
          ++pos_;
        } else if (ch == '.') {
          integral = false;
          ++pos_;
        } else if ((ch == 'e' || ch == 'E') && (isDigit(at(pos_ + 1)) || ((at(pos_ + 1) == '-' || at(pos_ + 1) == '+') && isDigit(at(pos_ + 2))))) {
          integral = false;
          // Passes the 'e' and the digit or sign behind it; the remaining digits go through the
          // loop as usual. An 'e' without digits ends the number instead.
          pos_ += 2;
        } else {
          break;
        }
      }
      const char* first = reinterpret_cast<const char*>(d_.data()) + begin;
      const char* last = reinterpret_cast<const char*>(d_.data()) + pos_;
      // from_chars accepts a leading minus but no plus.
      if (*first == '+') ++first;
      double v = 0;
      const auto res = std::from_chars(first, last, v);
      // The scan above is looser than the grammar: 1.2.3 is collected whole, from_chars stops
      // after 1.2, and the leftover makes it malformed.
      if (res.ec != std::errc() || res.ptr != last) LexFail("malformed number '" + std::string(first, last) + "'");
      t.kind = Tok::Number;
      t.number = v;
      t.integral = integral;
      return t;
    }
    const auto isNameStart = [](unsigned char ch) {
      // Bytes from 0x80 up count as letters, so names with non-ASCII characters stay one token.
      return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || ch >= 0x80;
    };
    if (isNameStart(static_cast<unsigned char>(c))) {
      const std::size_t begin = pos_;
      while (pos_ < d_.size() && (isNameStart(d_[pos_]) || isDigit(static_cast<char>(d_[pos_])) || d_[pos_] == '-' ||
                                  d_[pos_] == '.')) {
        ++pos_;
      }
      t.kind = Tok::Name;
      t.text.assign(reinterpret_cast<const char*>(d_.data()) + begin, pos_ - begin);
      return t;
    }
    // strchr would also match the terminating NUL, but NUL bytes were already skipped as blanks.
    if (std::strchr("[]().|", c)) {
      ++pos_;
      t.kind = Tok::Other;
      return t;
    }
    LexFail("unexpected character (code " + std::to_string(static_cast<unsigned char>(c)) + ")");
  }

  // ---- binary ----
  uint32_t U16() {
    // pos_ never passes the end of the data, so this subtraction cannot wrap. Every read must
    // check before it advances to keep that true.
    if (d_.size() - pos_ < 2) LexFail("unexpected end of data");
    const uint32_t v = uint32_t{d_[pos_]} | uint32_t{d_[pos_ + 1]} << 8;
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    if (d_.size() - pos_ < 4) LexFail("unexpected end of data");
    uint32_t v = 0;
    std::memcpy(&v, &d_[pos_], 4);  // the files are little-endian, as is every target we build for
    pos_ += 4;
    return v;
  }
  std::string Bytes(uint32_t n) {
    // The length comes from the file and is checked before the string is allocated.
    if (d_.size() - pos_ < n) LexFail("string runs past the end of data");
    std::string s(reinterpret_cast<const char*>(&d_[pos_]), n);
    pos_ += n;
    return s;
  }

  Token ReadBinary() {
    Token t;
    // An open list is drained first, one number per call; token codes are read again only when it
    // is used up. The parser therefore sees the same sequence of numbers as in a text file.
    if (listLeft_ > 0) {
      --listLeft_;
      t.kind = Tok::Number;
      if (listFloats_) {
        if (doubles_) {
          if (d_.size() - pos_ < 8) LexFail("unexpected end of data");
          std::memcpy(&t.number, &d_[pos_], 8);
          pos_ += 8;
        } else {
          if (d_.size() - pos_ < 4) LexFail("unexpected end of data");
          float f = 0;
          std::memcpy(&f, &d_[pos_], 4);
          pos_ += 4;
          t.number = static_cast<double>(f);
        }
        t.integral = false;
      } else {
        // A double holds every 32-bit integer exactly, so indices lose nothing in the shared
        // number field.
        t.number = U32();
        t.integral = true;
      }
      return t;
    }
    if (pos_ >= d_.size()) return t;
    tokenStart_ = pos_;
    switch (const uint32_t code = U16()) {
      case 1:  // name
        t.kind = Tok::Name;
        t.text = Bytes(U32());
        return t;
      case 2: {  // string, then its terminator token
        t.kind = Tok::String;
        t.text = Bytes(U32());
        if (d_.size() - pos_ >= 2) {
          const uint32_t term = uint32_t{d_[pos_]} | uint32_t{d_[pos_ + 1]} << 8;
          // Only the two codes that also read as Sep are swallowed; anything else is left for the
          // next call.
          if (term == 19 || term == 20) pos_ += 2;
        }
        return t;
      }
      case 3:  // integer
        t.kind = Tok::Number;
        t.number = U32();
        t.integral = true;
        return t;
      case 5:  // GUID
        if (d_.size() - pos_ < 16) LexFail("unexpected end of data");
        // The bytes are passed over and text stays empty, as the parser never looks at a GUID's
        // value.
        pos_ += 16;
        t.kind = Tok::Guid;
        return t;
      case 6:
      case 7: {  // integer list, float list
        const uint32_t n = U32();
        const std::size_t size = code == 6 ? 4 : (doubles_ ? 8 : 4);
        // Dividing the remaining bytes avoids an overflow in n * size. A list of 5 floats with 16
        // bytes left fails, since 16 / 4 is 4.
        if (n > (d_.size() - pos_) / size) LexFail("list of " + std::to_string(n) + " numbers runs past the end of data");
        listLeft_ = n;
        listFloats_ = code == 7;
        // Returns the first number of the list, or the token behind it when the list is empty.
        return ReadBinary();
      }
      case 10: t.kind = Tok::LBrace; return t;
      case 11: t.kind = Tok::RBrace; return t;
      case 19:
      case 20: t.kind = Tok::Sep; return t;
      // The keyword has a code of its own in binary. Giving it out as a name lets Object handle
      // both forms alike.
      case 31: t.kind = Tok::Name; t.text = "template"; return t;
      default:
        // These codes are taken to carry no data, so reading resumes directly behind them.
        if ((code >= 12 && code <= 18) || (code >= 40 && code <= 53)) {
          t.kind = Tok::Other;
          return t;
        }
        LexFail("unknown binary token " + std::to_string(code));
    }
  }

  std::span<const uint8_t> d_;
  bool binary_, doubles_;
  std::size_t pos_;
  std::size_t line_ = 1;
  std::optional<Token> peeked_;
  // tokenStart_ and tokenLine_ belong to the token being read or looked at, lastStart_ and
  // lastLine_ to the one Next returned last.
  std::size_t tokenStart_ = 0, lastStart_ = 0, tokenLine_ = 1, lastLine_ = 1;
  // Numbers still to come from the open binary list; at zero the next two bytes are a token code.
  uint32_t listLeft_ = 0;
  bool listFloats_ = false;
};

// One mesh of the file, in its own space.
// Polygons: polygon f has corners index[start[f]] .. index[start[f + 1] - 1].
struct Polygons {
  // The leading 0 spares the accessors a special case. A triangle and a quad give {0, 3, 7}:
  // Corners(1) is 7 - 3 = 4 and At(1, 0) is index[3].
  std::vector<uint32_t> start{0};
  std::vector<uint32_t> index;
  std::size_t size() const { return start.size() - 1; }
  uint32_t Corners(std::size_t f) const { return start[f + 1] - start[f]; }
  uint32_t At(std::size_t f, std::size_t k) const { return index[start[f] + k]; }
};

// After parsing, uvs is empty or as long as positions, and faceNormals is empty or matches faces
// corner for corner. Merge indexes these without checking again.
struct MeshPart {
  std::vector<Vec3> positions;
  Polygons faces;
  std::vector<Vec3> normals;
  Polygons faceNormals;  // empty without MeshNormals
  std::vector<Vec2> uvs;
  bool hasMaterialList = false;
  // One entry per polygon of the file, not per triangle; an index into this part's own materials.
  std::vector<uint32_t> faceMaterials;
  std::vector<MeshFileMaterial> materials;
  Matrix world;  // to file space
};

// Points are row vectors, as in TransformPoint, so the product applies a first and then b.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  }
  return r;
}

class Parser {
 public:
  Parser(std::span<const uint8_t> data, bool binary, bool doubles) : lx_(data, binary, doubles) {}

  // Reads the top-level objects in file order. A material must be defined before a mesh refers to
  // it, because names are resolved during this single pass.
  std::vector<MeshPart> File() {
    std::vector<MeshPart> parts;
    for (;;) {
      SkipSeparators();
      const Token& t = lx_.Peek();
      if (t.kind == Tok::End) break;
      if (t.kind != Tok::Name) lx_.Fail("expected a template or data object");
      Object(lx_.Next().text, parts, 0);
    }
    return parts;
  }

 private:
  // Separators carry no structure here: runs such as ";;" or ";," are passed over alike, and the
  // counts in the data alone decide where lists end.
  void SkipSeparators() {
    while (lx_.Peek().kind == Tok::Sep) lx_.Next();
  }

  // Skips the rest of a braced block whose '{' has been read.
  void SkipBlock() {
    // The contents are still split into tokens, so a brace inside a string does not count, but a
    // malformed token fails even in a skipped object.
    std::size_t depth = 1;
    while (depth > 0) {
      const Token t = lx_.Next();
      if (t.kind == Tok::End) lx_.Fail("unexpected end of data: missing '}'");
      if (t.kind == Tok::LBrace) ++depth;
      if (t.kind == Tok::RBrace) --depth;
    }
  }

  // After the type name: an optional object name and GUID, then '{'.
  std::string OpenObject(const std::string& type) {
    std::string name;
    if (lx_.Peek().kind == Tok::Name) name = lx_.Next().text;
    if (lx_.Peek().kind == Tok::Guid) lx_.Next();
    if (lx_.Next().kind != Tok::LBrace) lx_.Fail("expected '{' after '" + type + "'");
    if (lx_.Peek().kind == Tok::Guid) lx_.Next();
    return name;
  }

  // Skips separators only in front of the number; those behind it are left to whoever reads next.
  double Number(const char* what) {
    SkipSeparators();
    const Token t = lx_.Next();
    if (t.kind != Tok::Number) lx_.Fail(std::string("expected ") + what);
    return t.number;
  }
  float Float(const char* what) {
    const double v = Number(what);
    // Checked before the cast, as converting a double beyond the range of float is undefined.
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
      lx_.Fail(std::string(what) + " is out of range");
    }
    return static_cast<float>(v);
  }
  uint32_t UInt(const char* what) {
    const double v = Number(what);
    // The negated comparison also rejects NaN. The value is tested and not its spelling, so 3.0
    // passes as a count and 3.5 does not.
    if (!(v >= 0) || v > 4294967295.0 || v != std::floor(v)) lx_.Fail(std::string(what) + " is not a count or index");
    return static_cast<uint32_t>(v);
  }
  // A count of items of `numbers` numbers each, checked against what the rest
  // of the data could hold, so a hostile count allocates nothing.
  uint32_t Count(const char* what, std::size_t numbers) {
    // `numbers` is the least an item takes up: with 300 bytes of text left, a vertex count (3
    // numbers each) may be at most 300 / 3 + 1 = 101.
    const uint32_t n = UInt(what);
    if (n > kMaxXFileElements || n > lx_.Capacity(numbers)) {
      lx_.Fail(std::string(what) + " " + std::to_string(n) + " is larger than the data can hold");
    }
    return n;
  }
  Vec3 Vector(const char* what) {
    // Separate initialisers run from left to right, which keeps x, y and z in file order; function
    // arguments would not guarantee that.
    const float x = Float(what), y = Float(what), z = Float(what);
    return {x, y, z};
  }
  ColorValue Color(bool alpha) {
    ColorValue c;
    c.r = Float("colour component");
    c.g = Float("colour component");
    c.b = Float("colour component");
    // Without alpha the file holds just three numbers, and reading a fourth would eat the next
    // field.
    c.a = alpha ? Float("colour component") : 1.0f;
    return c;
  }
  // Serves both position faces and normal faces. Every index is checked to be below indexLimit,
  // which is what lets Merge use them directly.
  Polygons Faces(uint32_t count, uint32_t indexLimit, const char* what) {
    Polygons faces;
    faces.start.reserve(std::size_t{count} + 1);
    for (uint32_t f = 0; f < count; ++f) {
      // Faces with 0, 1 or 2 corners are kept, so that face numbers still line up with the
      // material and normal lists; Merge makes no triangles of them.
      const uint32_t n = Count("face index count", 1);
      // Limits the total over all faces, which the check on each single count cannot do.
      if (faces.index.size() + n > kMaxXFileElements) lx_.Fail("too many face indices");
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = UInt("face index");
        if (i >= indexLimit) {
          lx_.Fail(std::string(what) + " " + std::to_string(f) + ": index " + std::to_string(i) + " out of range (" +
                   std::to_string(indexLimit) + ")");
        }
        faces.index.push_back(i);
      }
      faces.start.push_back(static_cast<uint32_t>(faces.index.size()));
    }
    return faces;
  }

  // Children of an object whose data has been read, up to its '}'. Known child
  // objects go to `onChild` (which must consume them); references to
  // `onReference`; everything else is skipped.
  template <class ChildFn, class RefFn>
  void Children(ChildFn onChild, RefFn onReference) {
    for (;;) {
      SkipSeparators();
      const Token t = lx_.Next();
      if (t.kind == Tok::RBrace) return;
      if (t.kind == Tok::End) lx_.Fail("unexpected end of data: missing '}'");
      // A brace without a type name opens a reference. Only a name is passed on, so a reference by
      // GUID alone arrives as an empty string.
      if (t.kind == Tok::LBrace) {
        std::string name;
        while (lx_.Peek().kind == Tok::Name || lx_.Peek().kind == Tok::Guid) {
          const Token r = lx_.Next();
          if (r.kind == Tok::Name) name = r.text;
        }
        if (lx_.Next().kind != Tok::RBrace) lx_.Fail("malformed reference");
        onReference(name);
        continue;
      }
      if (t.kind != Tok::Name) lx_.Fail("expected a data object or '}'");
      // onChild must return false before it has read anything, because OpenObject expects to stand
      // directly behind the type name.
      if (!onChild(t.text)) {
        OpenObject(t.text);
        SkipBlock();
      }
    }
  }

  // Called with the type name already read; each branch reads through the object's closing brace.
  // depth grows by one per enclosing Frame, which bounds the recursion.
  void Object(const std::string& type, std::vector<MeshPart>& parts, int depth) {
    if (depth > kMaxXFileNesting) lx_.Fail("objects nested too deeply");
    if (IEquals(type, "template")) {
      if (lx_.Peek().kind == Tok::Name) lx_.Next();
      if (lx_.Next().kind != Tok::LBrace) lx_.Fail("expected '{' after template name");
      // The template's GUID and members are all inside the braces and are dropped with them.
      SkipBlock();
    } else if (IEquals(type, "Mesh")) {
      OpenObject(type);
      parts.push_back(Mesh(depth));
    } else if (IEquals(type, "Frame")) {
      OpenObject(type);
      Frame(parts, depth);
    } else if (IEquals(type, "Material")) {
      const std::string name = OpenObject(type);
      MeshFileMaterial m = MaterialBody();
      // An unnamed material at this level cannot be referred to, so it is read and dropped. A
      // repeated name replaces the earlier material for later references.
      if (!name.empty()) namedMaterials_[name] = m;
    } else {
      OpenObject(type);
      SkipBlock();
    }
  }

  void Frame(std::vector<MeshPart>& parts, int depth) {
    // Parts from this index on were added by this frame or by frames inside it.
    const std::size_t first = parts.size();
    Matrix local;
    Children(
        [&](const std::string& type) {
          if (IEquals(type, "FrameTransformMatrix")) {
            OpenObject(type);
            // Sixteen numbers, row by row; the last row holds the translation.
            for (auto& row : local.m) {
              for (float& v : row) v = Float("matrix element");
            }
            Children([](const std::string&) { return false; }, [](const std::string&) {});
            return true;
          }
          if (IEquals(type, "Mesh") || IEquals(type, "Frame") || IEquals(type, "Material")) {
            Object(type, parts, depth + 1);
            return true;
          }
          return false;
        },
        [](const std::string&) {});
    // Done after all children, so the matrix may stand before or after the meshes. Inner frames
    // close first: a mesh in B inside A gets B's matrix and then A's.
    for (std::size_t i = first; i < parts.size(); ++i) parts[i].world = Multiply(parts[i].world, local);
  }

  // Expects the '{' to be read. The order is fixed: four diffuse numbers, power, three specular
  // and three emissive, then optional children.
  MeshFileMaterial MaterialBody() {
    MeshFileMaterial m;
    m.diffuse = Color(true);
    m.power = Float("power");
    m.specular = Color(false);
    m.emissive = Color(false);
    m.specular.a = m.emissive.a = 1.0f;
    Children(
        [&](const std::string& type) {
          if (!IEquals(type, "TextureFilename")) return false;
          OpenObject(type);
          SkipSeparators();
          const Token s = lx_.Next();
          // Checked on a token already taken, so the message points at the wrong token itself.
          if (s.kind != Tok::String) lx_.Fail("expected a texture file name");
          m.textureFilename = s.text;
          Children([](const std::string&) { return false; }, [](const std::string&) {});
          return true;
        },
        [](const std::string&) {});
    return m;
  }

  // Positions and faces come first in the data, and the children are then checked against their
  // counts nv and nf.
  MeshPart Mesh(int depth) {
    MeshPart p;
    const uint32_t nv = Count("vertex count", 3);
    p.positions.resize(nv);
    for (Vec3& v : p.positions) v = Vector("vertex position");
    const uint32_t nf = Count("face count", 1);
    p.faces = Faces(nf, nv, "face");
    Children(
        [&](const std::string& type) {
          if (IEquals(type, "MeshNormals")) {
            OpenObject(type);
            const uint32_t nn = Count("normal count", 3);
            p.normals.resize(nn);
            for (Vec3& n : p.normals) n = Vector("normal");
            const uint32_t nfn = Count("face normal count", 1);
            if (nfn != nf) lx_.Fail("normal face count " + std::to_string(nfn) + " differs from face count " + std::to_string(nf));
            p.faceNormals = Faces(nfn, nn, "normal face");
            for (uint32_t f = 0; f < nf; ++f) {
              // Equal corner counts let Merge use the same face and corner number in both lists.
              if (p.faceNormals.Corners(f) != p.faces.Corners(f)) lx_.Fail("normal face " + std::to_string(f) + " has a different corner count");
            }
            Children([](const std::string&) { return false; }, [](const std::string&) {});
            return true;
          }
          if (IEquals(type, "MeshTextureCoords")) {
            OpenObject(type);
            const uint32_t nt = Count("texture coordinate count", 2);
            // Texture coordinates have no index list of their own; they are looked up by position
            // index, so there must be one per vertex.
            if (nt != nv) lx_.Fail("texture coordinate count " + std::to_string(nt) + " differs from vertex count " + std::to_string(nv));
            p.uvs.resize(nt);
            for (Vec2& uv : p.uvs) {
              uv.x = Float("texture coordinate");
              uv.y = Float("texture coordinate");
            }
            Children([](const std::string&) { return false; }, [](const std::string&) {});
            return true;
          }
          if (IEquals(type, "MeshMaterialList")) {
            OpenObject(type);
            MaterialList(p, nf, depth);
            return true;
          }
          return false;
        },
        [](const std::string&) {});
    return p;
  }

  void MaterialList(MeshPart& p, uint32_t faceCount, int depth) {
    p.hasMaterialList = true;
    const uint32_t nm = Count("material count", 1);
    const uint32_t ni = Count("material index count", 1);
    std::vector<uint32_t> idx(ni);
    for (uint32_t& i : idx) {
      i = UInt("material index");
      // With the resize to nm at the end, this keeps each listed index inside the part's
      // materials.
      if (i >= nm) lx_.Fail("material index " + std::to_string(i) + " out of range (" + std::to_string(nm) + ")");
    }
    // Faces past the given indices repeat the last one, as exporters rely on.
    p.faceMaterials.assign(faceCount, idx.empty() ? 0 : idx.back());
    // Five faces with the indices {0, 2} end up as 0, 2, 2, 2, 2. Indices beyond the face count
    // are ignored.
    std::copy_n(idx.begin(), std::min<std::size_t>(idx.size(), faceCount), p.faceMaterials.begin());
    // Inline materials and references are appended in the order they appear, and that order is
    // what the material indices count.
    Children(
        [&](const std::string& type) {
          if (!IEquals(type, "Material")) return false;
          if (depth + 3 > kMaxXFileNesting) lx_.Fail("objects nested too deeply");
          const std::string name = OpenObject(type);
          p.materials.push_back(MaterialBody());
          // A named inline material is registered too, so later meshes can refer to it.
          if (!name.empty()) namedMaterials_[name] = p.materials.back();
          return true;
        },
        [&](const std::string& name) {
          const auto it = namedMaterials_.find(name);
          // Only materials read so far are known; a reference to one defined further on fails.
          if (it == namedMaterials_.end()) lx_.Fail("reference to unknown material '" + name + "'");
          p.materials.push_back(it->second);
        });
    p.materials.resize(nm);  // missing materials are the default one; extra ones are dropped
  }

  Lexer lx_;
  // Shared by the whole file: a name registered in one frame or mesh is visible to all that
  // follow.
  std::map<std::string, MeshFileMaterial> namedMaterials_;
};

// Row vector times matrix with w taken as 1; the fourth column is not used, so there is no
// perspective divide.
Vec3 TransformPoint(const Matrix& m, Vec3 p) {
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// The matrix that carries normals: the inverse transpose of the upper 3 x 3
// (the matrix itself when it cannot be inverted).
Matrix NormalMatrix(const Matrix& m) {
  const auto& a = m.m;
  const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  Matrix r;
  // Written as a negation so that a NaN determinant takes this branch as well.
  if (!(std::fabs(det) > 1e-20f) || !std::isfinite(det)) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) r.m[i][j] = a[i][j];
    }
    return r;
  }
  // Inverse transpose = cofactor matrix / det.
  r.m[0][0] = c00 / det;
  r.m[0][1] = c01 / det;
  r.m[0][2] = c02 / det;
  // Stretching x by 2 gives diag(0.5, 1, 1), which keeps normals perpendicular to the stretched
  // surface. The size of det does not matter, as TransformNormal rescales, but its sign does: the
  // mirror diag(-1, 1, 1) must come out as itself.
  r.m[1][0] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  r.m[1][2] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  r.m[2][0] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  r.m[2][1] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  return r;
}

Vec3 TransformNormal(const Matrix& m, Vec3 n) {
  Vec3 r{n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0], n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
         n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]};
  const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  // A zero normal stays zero instead of being divided by its length.
  if (len > 0 && std::isfinite(len)) r = {r.x / len, r.y / len, r.z / len};
  return r;
}

MeshData Merge(const std::vector<MeshPart>& parts) {
  bool normals = false, uvs = false, anyMaterials = false;
  // One vertex format has to serve all parts, so an element is included as soon as one part has
  // it. Parts without it keep the zeros MeshData starts with.
  for (const MeshPart& p : parts) {
    normals |= p.faceNormals.size() > 0;
    uvs |= !p.uvs.empty();
    anyMaterials |= p.hasMaterialList;
  }
  const uint32_t fvf = kFvfXyz | (normals ? kFvfNormal : 0) | (uvs ? kFvfTex1 : 0);

  // part points into the caller's vector, which must stay unchanged while vertices is in use. pos
  // also selects the texture coordinate, and normal is UINT32_MAX for a part without normals.
  struct Corner {
    const MeshPart* part;
    uint32_t pos, normal;
  };
  std::vector<Corner> vertices;
  std::vector<uint32_t> indices, attributes;
  std::vector<MeshFileMaterial> materials;
  for (const MeshPart& p : parts) {
    // Shifts material numbers into the joined list: behind a part with 3 materials, index 1 of the
    // next part becomes 4.
    const auto base = static_cast<uint32_t>(materials.size());
    if (p.hasMaterialList) {
      materials.insert(materials.end(), p.materials.begin(), p.materials.end());
    } else if (anyMaterials) {
      // A part without a list gets a default material of its own; otherwise its faces would take
      // the first material of the next part. When no part has a list, materials stays empty and
      // every attribute is 0.
      materials.emplace_back();
    }
    // Started afresh for each part, since position and normal indices begin at 0 again.
    std::unordered_map<uint64_t, uint32_t> seen;
    const bool hasNormals = p.faceNormals.size() > 0;
    for (std::size_t f = 0; f < p.faces.size(); ++f) {
      const uint32_t n = p.faces.Corners(f);
      uint32_t corner[3] = {};
      // A quad gives the fan (0, 1, 2) and (0, 2, 3), which is right for convex polygons. Testing
      // k + 1 < n avoids the wrap that n - 2 would have for n below 2.
      for (uint32_t k = 1; k + 1 < n; ++k) {
        const uint32_t fan[3] = {0, k, k + 1};
        for (int c = 0; c < 3; ++c) {
          const uint32_t pos = p.faces.At(f, fan[c]);
          const uint32_t nrm = hasNormals ? p.faceNormals.At(f, fan[c]) : UINT32_MAX;
          // Corners share a vertex only if both indices agree: position 5 with normal 2 gives
          // 0x0000000500000002. A position used with two normals becomes two vertices, which
          // preserves hard edges.
          const uint64_t key = uint64_t{pos} << 32 | nrm;
          // The number offered is the slot the push_back below fills, so the two must stay
          // together.
          auto [it, fresh] = seen.try_emplace(key, static_cast<uint32_t>(vertices.size()));
          if (fresh) vertices.push_back({&p, pos, nrm});
          corner[c] = it->second;
        }
        indices.insert(indices.end(), corner, corner + 3);
        // All triangles of a polygon take over its material.
        attributes.push_back(p.hasMaterialList ? base + p.faceMaterials[f] : base);
      }
    }
  }
  if (vertices.empty() || indices.empty()) return MeshData{};
  if (vertices.size() > kMaxXFileElements * 4ull || attributes.size() > kMaxXFileElements * 4ull) return MeshData{};

  MeshData mesh(fvf, static_cast<uint32_t>(vertices.size()), static_cast<uint32_t>(attributes.size()));
  std::copy(indices.begin(), indices.end(), mesh.Indices().begin());
  std::copy(attributes.begin(), attributes.end(), mesh.Attributes().begin());
  mesh.materials = std::move(materials);
  const MeshPart* current = nullptr;
  Matrix normalMatrix;
  for (uint32_t v = 0; v < vertices.size(); ++v) {
    const Corner& c = vertices[v];
    // Vertices were added part by part, so the normal matrix is worked out once for each run of
    // them.
    if (c.part != current) {
      current = c.part;
      normalMatrix = NormalMatrix(current->world);
    }
    mesh.SetPosition(v, TransformPoint(current->world, current->positions[c.pos]));
    if (c.normal != UINT32_MAX) mesh.SetNormal(v, TransformNormal(normalMatrix, current->normals[c.normal]));
    if (!current->uvs.empty()) mesh.SetTexCoord(v, current->uvs[c.pos]);
  }
  return mesh;
}

}  // namespace

// The header is four fields of four characters, for example "xof 0303txt 0032": signature,
// version, format and float size.
LoadResult<MeshData> LoadXMesh(std::span<const uint8_t> bytes) {
  using R = LoadResult<MeshData>;
  if (bytes.size() < 16) return R::Fail("offset 0: not a .x file (too short for the header)");
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), 16);
  if (head.substr(0, 4) != "xof ") return R::Fail("offset 0: not a .x file (no 'xof ' signature)");
  const std::string_view version = head.substr(4, 4), format = head.substr(8, 4), floats = head.substr(12, 4);
  if (version != "0302" && version != "0303") return R::Fail("offset 4: unsupported .x version '" + std::string(version) + "'");
  bool binary = false;
  if (format == "bin ") {
    binary = true;
  } else if (format == "tzip" || format == "bzip") {
    return R::Fail("offset 8: compressed .x files are not supported");
  } else if (format != "txt ") {
    return R::Fail("offset 8: unknown .x format '" + std::string(format) + "'");
  }
  // Checked for text files too, although only the binary reader depends on it.
  if (floats != "0032" && floats != "0064") return R::Fail("offset 12: unsupported float size '" + std::string(floats) + "'");

  try {
    Parser parser(bytes, binary, floats == "0064");
    const std::vector<MeshPart> parts = parser.File();
    R r;
    r.value = Merge(parts);
    // Files that parse but yield no triangles, such as ones with only materials, count as
    // failures.
    if (r.value.empty()) return R::Fail("the file holds no mesh with faces");
    return r;
  } catch (const XError& e) {
    return R::Fail(e.message);
  }
}

LoadResult<MeshData> LoadXMeshFile(const std::string& path) {
  std::string data, error;
  if (!ReadWholeFile(path, kMaxXFileBytes, data, &error)) return LoadResult<MeshData>::Fail(error);
  auto r = LoadXMesh({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  // Parse errors carry just a line or offset, so the path is put in front here.
  if (!r) r.error = path + ": " + r.error;
  return r;
}

}  // namespace vel::gfx
