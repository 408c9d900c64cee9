/*
 * Builds synthetic printed pages, prose or invoice-like forms, together with the exact text drawn
 * on them, and produces the pictures and scores used to test recognition. MakePages gives each
 * point size its own seeded Writer. SetProse or SetForm lays out lines and passes them to a
 * Typesetter, which draws glyphs into an ink coverage picture and appends exactly the drawn
 * characters to the page's text; SetForm also records the rectangles of its QR code, photograph
 * and rules. Printed turns the ink into a scanner-like grey picture, PhotographOnDesk turns it
 * into a colour camera frame, and CutLikeTheRecognitionCommand runs that frame through the capture
 * pipeline. ComparableText, EditDistance and CompareDigits score a reading against the text, and
 * RestartWithOneOpenMpThread re-executes the process with OMP_THREAD_LIMIT=1.
 */
#include "page_set.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/sys_param.h"
#include "imaging/capture_pipeline.h"
#include "ocr/class_list.h"
#include "ocr/ocr_engine.h"

namespace orvane::ocrpage {
namespace {

// The ink picture's size in pixels. Type is sized at 300 pixels per inch (points * 300 / 72), and
// PhotographOnDesk scales the frame from these rows.
constexpr int kPageWidth = 2480;
constexpr int kPageHeight = 3508;
// Left and right text edges, the top of the first line, and the bottom line that prose and remarks
// may not cross.
constexpr int kMargin = 200;
constexpr int kLevelOneHanzi = 3755;
// Grey levels used by Printed: coverage 0 becomes kPaper (232) and coverage 255 becomes kInk (30).
constexpr int kPaper = 232;
constexpr int kInk = 30;
// Paragraphs stops once it has written this many code points; SetProse may stop sooner at the
// bottom margin.
constexpr int kCharactersPerPage = 800;
// Where the base line lies below the top of a line's em box.
constexpr double kAscent = 0.88;
constexpr int kRule = 3;  // a table's rule at 300 DPI: a quarter of a millimetre

// Encodes one code point as UTF-8, choosing 1 to 4 bytes by range. For example, U+00A5 is below
// 0x800, so it gives 0xC0|(0xA5>>6) = 0xC2, then 0x80|(0xA5&0x3F) = 0xA5.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Decodes UTF-8. The lead byte decides how many continuation bytes follow, and each adds 6 bits.
// For example, 0xC2 0xA5 gives extra 1, c = 0xC2 & 0x1F = 2, then (2<<6)|0x25 = 0xA5. A sequence
// cut short by the string's end keeps only the bits read so far, and i still moves past the end,
// so the loop ends.
std::u32string Decode(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    out += c;
    i += extra + 1;
  }
  return out;
}

// Every ASCII character except space counts, punctuation included, so "99,315.20" or an e-mail
// address stays one break unit.
bool IsAsciiWord(char32_t c) { return c < 0x80 && c != U' '; }
// Marks that never start a line, and marks that never end one.
bool IsClosing(char32_t c) { return std::u32string_view(U"，。、；：？！”’）》」』〕】").find(c) != std::u32string_view::npos; }
bool IsOpening(char32_t c) { return std::u32string_view(U"“‘（《「『〔【").find(c) != std::u32string_view::npos; }

// Sets characters into the ink picture on a base line, with the font's advances; a character the
// font cannot draw is left out of the picture and the text alike. With a Latin face, that face
// sets ASCII and the yen sign.
class Typesetter {
 public:
  // ink_ is a reference: the ink Mat must outlive the Typesetter, and all drawing goes straight
  // into it.
  Typesetter(const ocrtools::FontFace& font, cv::Mat& ink) : renderer_(font), ink_(ink) {}
  // The Latin renderer exists only when a Latin face is given; otherwise every character goes to
  // the main face.
  Typesetter(const ocrtools::FontFace& font, const std::optional<ocrtools::FontFace>& latin, cv::Mat& ink)
      : Typesetter(font, ink) {
    if (latin) latin_.emplace(*latin);
  }

  // Measures with the same glyph cache that Set uses, so the width a line break is judged by
  // matches the pen movement when the text is set.
  int Width(std::u32string_view text, int pixels) {
    int width = 0;
    for (char32_t c : text) width += Glyph(c, pixels).advance;
    return width;
  }

  // Returns the pen's position after the text.
  int Set(std::u32string_view text, int x, int baseline, int pixels, std::string* truth) {
    for (char32_t c : text) {
      const ocrtools::GlyphRenderer::Placed& glyph = Glyph(c, pixels);
      if (!glyph.picture.empty()) {
        // glyph.left and glyph.top are offsets from the pen and the base line; top is measured
        // upwards, hence the subtraction.
        const cv::Rect box(x + glyph.left, baseline - glyph.top, glyph.picture.cols, glyph.picture.rows);
        const cv::Rect inside = box & cv::Rect(0, 0, ink_.cols, ink_.rows);
        // A glyph that lies partly on the paper is drawn clipped and still counts as text; only
        // one wholly off the paper is dropped.
        if (inside.area() == 0) continue;  // off the paper: neither drawn nor part of the text
        cv::Mat target = ink_(inside);
        // Coverage is combined by maximum, so glyphs that overlap each other or earlier drawing
        // keep the heavier ink rather than overwrite it.
        cv::max(target, glyph.picture(cv::Rect(inside.tl() - box.tl(), inside.size())), target);
        *truth += Utf8(c);
      } else if (c == U' ' || c == U'\u3000') {
        *truth += ' ';
      }
      // The advance applies even to dropped characters, so clipping never shifts the positions of
      // later characters.
      x += glyph.advance;
    }
    return x;
  }

 private:
  // Caches by (code point, pixel size). The reference returned points into a std::map, whose
  // elements stay in place when other keys are inserted later.
  const ocrtools::GlyphRenderer::Placed& Glyph(char32_t c, int pixels) {
    const auto key = std::make_pair(c, pixels);
    auto found = glyphs_.find(key);
    if (found != glyphs_.end()) return found->second;
    ocrtools::GlyphRenderer::Placed placed;
    // With a Latin face, ASCII and the yen sign come from it; every other character comes from the
    // main face.
    ocrtools::GlyphRenderer& renderer = latin_ && (c < 0x80 || c == U'¥') ? *latin_ : renderer_;
    // The ideographic space has no picture and advances one em, so Set records it in the text as a
    // plain space.
    if (c == U'\u3000') {
      placed.advance = pixels;
    } else if (c == U' ' || renderer.HasGlyph(c)) {
      placed = renderer.Place(c, pixels);
      // A space whose face gives no advance gets a quarter em: at 50 pixels, 50 / 4 = 12.
      if (c == U' ' && placed.advance <= 0) placed.advance = pixels / 4;
    }
    // A character the face cannot draw caches an empty Placed, so Set neither draws it nor adds it
    // to the text.
    return glyphs_.emplace(key, std::move(placed)).first->second;
  }

  ocrtools::GlyphRenderer renderer_;
  std::optional<ocrtools::GlyphRenderer> latin_;
  cv::Mat& ink_;
  std::map<std::pair<char32_t, int>, ocrtools::GlyphRenderer::Placed> glyphs_;
};

// Random text of the kinds pages carry.
class Writer {
 public:
  // Takes the code points of the first kLevelOneHanzi template classes; TemplateClasses must
  // return at least that many entries.
  explicit Writer(std::uint64_t seed) : random_(seed) {
    const std::vector<ocrtools::TemplateClass> classes = ocrtools::TemplateClasses();
    for (int i = 0; i < kLevelOneHanzi; ++i) hanzi_.push_back(classes[i].codePoint);
  }

  // Both ends are inclusive: Between(0, 9) can give 0 and 9.
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  template <std::size_t N>
  const char32_t* Pick(const char32_t* const (&items)[N]) {
    // Picks uniformly from a fixed array. A string listed several times is proportionally more
    // likely.
    return items[Between(0, static_cast<int>(N) - 1)];
  }

  std::u32string Hanzi(int count) {
    std::u32string text;
    for (int i = 0; i < count; ++i) text += hanzi_[Between(0, kLevelOneHanzi - 1)];
    return text;
  }
  std::u32string Digits(int count) {
    std::u32string text;
    for (int i = 0; i < count; ++i) text += static_cast<char32_t>(U'0' + Between(0, 9));
    return text;
  }
  std::u32string Number(int low, int high) { return Ascii(std::to_string(Between(low, high))); }
  // The integer part is 1–99 or 1–9999, each with half the chance, followed by exactly two
  // decimals, for example 37.05.
  std::u32string Amount() { return Number(1, Chance(0.5) ? 99 : 9999) + U"." + Digits(2); }
  // Days go up to 28 only, so every month and year gives a real date.
  std::u32string Date() {
    return Number(2015, 2026) + U"年" + Number(1, 12) + U"月" + Number(1, 28) + U"日";
  }
  // Each character is a digit with probability 0.7, otherwise a capital letter.
  std::u32string Code(int count) {
    std::u32string text;
    for (int i = 0; i < count; ++i)
      text += Chance(0.7) ? static_cast<char32_t>(U'0' + Between(0, 9)) : static_cast<char32_t>(U'A' + Between(0, 25));
    return text;
  }
  std::u32string Capitals(int count) {
    std::u32string text;
    for (int i = 0; i < count; ++i) text += static_cast<char32_t>(U'A' + Between(0, 25));
    return text;
  }
  // An amount with its thousands grouped (99,315.20 or 1,204,875.06).
  std::u32string GroupedAmount() {
    // The leading group has one to three digits; one or two groups of exactly three digits follow.
    std::u32string text = Number(1, 999);
    for (int groups = Between(1, 2); groups > 0; --groups) text += U"," + Digits(3);
    return text + U"." + Digits(2);
  }
  std::u32string LatinWord() {
    static const char32_t* const kWords[] = {U"PDF",   U"USB",  U"March", U"Scan",    U"Orvane", U"DPI",
                                             U"A4",    U"ID",   U"Text",  U"Camera",  U"data",   U"page",
                                             U"Model", U"Total", U"invoice", U"Office", U"Email", U"Word"};
    return Pick(kWords);
  }
  // Something a sentence quotes as a number: a date, a share, an amount, a count.
  std::u32string NumberWord() {
    // Six equally likely shapes, from a full date to a bare count of 3–4096.
    switch (Between(0, 5)) {
      case 0:
        return Date();
      case 1:
        return Number(1, 99) + U"%";
      case 2:
        return Amount();
      case 3:
        return Number(2, 12) + U"月";
      case 4:
        return U"0." + Digits(2);
      default:
        return Number(3, 4096);
    }
  }

  // Running text in paragraphs: clauses of characters with the odd number, Latin word, quotation
  // and aside, ended by the marks Chinese uses.
  std::vector<std::u32string> Paragraphs(int characters) {
    // Lengths are counted per whole paragraph, so the total overshoots characters by up to one
    // paragraph. A count of zero or less gives no paragraphs.
    std::vector<std::u32string> paragraphs;
    int written = 0;
    while (written < characters) {
      std::u32string paragraph;
      const int sentences = Between(2, 5);
      for (int s = 0; s < sentences; ++s) {
        const int clauses = Between(1, 4);
        for (int c = 0; c < clauses; ++c) {
          paragraph += Clause();
          // A comma is listed five times in eight, so it is the usual joint between clauses.
          static const char32_t* const kBetween[] = {U"，", U"，", U"，", U"，", U"，", U"、", U"；", U"："};
          // The last clause of a sentence ends with a full stop with probability 0.8, otherwise
          // with a question or exclamation mark at 0.1 each.
          paragraph += c + 1 < clauses ? Pick(kBetween) : Chance(0.8) ? U"。" : Chance(0.5) ? U"？" : U"！";
        }
      }
      written += static_cast<int>(paragraph.size());
      paragraphs.push_back(std::move(paragraph));
    }
    return paragraphs;
  }

 private:
  // A clause is hanzi with optional inserts: a quotation, a number word, a Latin word and an
  // aside. Number and Latin words are padded with spaces, which Typesetter records as spaces and
  // ComparableText later drops.
  std::u32string Clause() {
    std::u32string clause = Hanzi(Between(2, 6));
    if (Chance(0.2)) clause += U"“" + Hanzi(Between(2, 6)) + U"”";
    if (Chance(0.12)) clause += U" " + NumberWord() + U" ";
    if (Chance(0.07)) clause += U" " + LatinWord() + U" ";
    if (Chance(0.05)) clause += U"（" + Hanzi(Between(2, 5)) + U"）";
    clause += Hanzi(Between(1, 6));
    return clause;
  }

  // Widens byte by byte, so it is meant only for ASCII input such as std::to_string output.
  static std::u32string Ascii(const std::string& text) { return {text.begin(), text.end()}; }

  // All output depends only on the seed and on the order of calls, so the same seed and the same
  // calls give the same text.
  std::mt19937_64 random_;
  std::vector<char32_t> hanzi_;
};

// The units a line may break between: a Latin word or number whole, an opening mark with what
// follows it, a closing mark with what precedes it.
std::vector<std::u32string> BreakUnits(const std::u32string& text) {
  // For example, an opening bracket, a hanzi, a closing bracket, then "12" and a full stop give
  // two units: the bracketed hanzi, then "12" with its full stop.
  std::vector<std::u32string> units;
  bool openPending = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    // The units.empty() test makes a closing mark at the very start begin its own unit instead of
    // joining nothing.
    const bool joinsPrevious = !units.empty() && (openPending || IsClosing(c) ||
                                                 (IsAsciiWord(c) && IsAsciiWord(units.back().back())));
    if (joinsPrevious)
      units.back() += c;
    else
      units.emplace_back(1, c);
    // Only the character just before matters, so two opening marks in a row chain onto the next
    // character together.
    openPending = IsOpening(c);
  }
  return units;
}

// pixels is the body em in pixels, and lineHeight is the distance from one line's top to the next
// line's top.
struct Lines {
  int pixels;
  int lineHeight;
  int y;  // top of the next line's em box
};

// The clipped rectangle is painted as full ink, but the unclipped rectangle is what goes into
// nonText.
void DrawRect(cv::Mat& ink, const cv::Rect& r, std::vector<cv::Rect>* nonText) {
  ink(r & cv::Rect(0, 0, ink.cols, ink.rows)).setTo(255);
  nonText->push_back(r);
}

// A QR code's look: three finder squares and random modules, black on a quiet zone.
cv::Mat QrLikeCode(Writer& writer, int modules, int module) {
  // In coverage terms 255 is ink. Each module is ink or paper with even odds before the finder
  // squares overwrite the corners.
  cv::Mat grid(modules, modules, CV_8UC1, cv::Scalar(0));
  for (int r = 0; r < modules; ++r)
    for (int c = 0; c < modules; ++c) grid.at<std::uint8_t>(r, c) = writer.Chance(0.5) ? 255 : 0;
  // Top-left, top-right and bottom-left corners each get a 7-module ink ring, a 5-module paper gap
  // and a 3-module ink core.
  for (const cv::Point corner : {cv::Point(0, 0), cv::Point(modules - 7, 0), cv::Point(0, modules - 7)}) {
    grid(cv::Rect(corner.x, corner.y, 7, 7)).setTo(255);
    grid(cv::Rect(corner.x + 1, corner.y + 1, 5, 5)).setTo(0);
    grid(cv::Rect(corner.x + 2, corner.y + 2, 3, 3)).setTo(255);
  }
  cv::Mat code;
  // Nearest-neighbour scaling keeps the modules as sharp squares of module pixels, so 29 modules
  // at 10 pixels give 290 pixels.
  cv::resize(grid, code, {}, module, module, cv::INTER_NEAREST);
  return code;
}

// A portrait's look: a lit background, a head and shoulders with soft shading and the texture of
// a photograph, as ink coverage.
cv::Mat PhotographLike(Writer& writer, cv::Size size) {
  // Builds a brightness field near 0–1, darkened by the shapes, then inverts it into ink coverage.
  cv::Mat light(size, CV_32F);
  const double tilt = writer.Between(-40, 40) / 100.0;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      light.at<float>(y, x) = static_cast<float>(0.75 + 0.2 * tilt * (x - size.width / 2.0) / size.width -
                                                 0.15 * y / size.height);
  const cv::Point centre(size.width / 2 + writer.Between(-20, 20), size.height * 2 / 5);
  // The shoulders' ellipse is centred below the bottom edge, so only its upper part shows.
  cv::ellipse(light, cv::Point(size.width / 2, size.height + size.height / 6), {size.width / 2, size.height / 3}, 0, 0,
              360, cv::Scalar(0.25), cv::FILLED);
  cv::ellipse(light, centre, {size.width / 5, size.height / 4}, 0, 0, 360, cv::Scalar(0.55), cv::FILLED);
  // Angles 180–360 draw only the upper half of this dark ellipse, placed over the head.
  cv::ellipse(light, centre - cv::Point(0, size.height / 10), {size.width / 5 + 8, size.height / 7}, 0, 180, 360,
              cv::Scalar(0.12), cv::FILLED);
  // Noise drawn at a sixth of the size and scaled up gives soft blotches instead of per-pixel
  // noise; its seed comes from the Writer, so it repeats with the page.
  cv::Mat texture(size.height / 6, size.width / 6, CV_32F);
  cv::RNG(writer.Between(0, 1 << 30)).fill(texture, cv::RNG::NORMAL, 0.0, 0.08);
  cv::resize(texture, texture, size, 0, 0, cv::INTER_CUBIC);
  light += texture;
  cv::GaussianBlur(light, light, {0, 0}, 3);
  cv::Mat coverage;
  // coverage = 255 - 255 * light, saturated to 0–255: a light of 0.75 gives about 64.
  light.convertTo(coverage, CV_8U, -255, 255);
  return coverage;
}

// Each paragraph starts a new line, indented two ems. A unit that would pass the right edge starts
// the next line, and each line end adds "\n" to the text. Setting stops once a line would pass the
// bottom margin.
void SetProse(Typesetter& setter, Writer& writer, Lines& lines, std::string* text) {
  const int left = kMargin;
  const int right = kPageWidth - kMargin;
  for (const std::u32string& paragraph : writer.Paragraphs(kCharactersPerPage)) {
    if (lines.y + lines.pixels > kPageHeight - kMargin) break;
    int x = left + 2 * lines.pixels;  // the first line indented by two characters
    for (const std::u32string& unit : BreakUnits(paragraph)) {
      const int width = setter.Width(unit, lines.pixels);
      // The x > left test puts a unit wider than the whole line on a line of its own instead of
      // wrapping forever; it then runs past the right edge.
      if (x + width > right && x > left) {
        *text += "\n";
        lines.y += lines.lineHeight;
        x = left;
        if (lines.y + lines.pixels > kPageHeight - kMargin) return;
      }
      // A space unit at the start of a line is neither drawn nor recorded, so the text has no
      // leading space that the picture does not show.
      if (x == left && unit == U" ") continue;
      // The base line lies kAscent of an em below the line's top: 44 pixels for a 50-pixel em.
      x = setter.Set(unit, x, lines.y + static_cast<int>(kAscent * lines.pixels), lines.pixels, text);
    }
    *text += "\n";
    lines.y += lines.lineHeight;
  }
}

// One line of cells, each set from its column's left edge.
void SetRow(Typesetter& setter, Lines& lines, const std::vector<int>& columns, const std::vector<std::u32string>& cells,
            std::string* text, int pixels = 0) {
  // A non-zero pixels sets this row at another size, as the title does. Cells beyond the number of
  // columns are ignored, and a single space joins the cells in the text.
  const int size = pixels ? pixels : lines.pixels;
  for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
    if (i) *text += ' ';
    setter.Set(cells[i], columns[i], lines.y + static_cast<int>(kAscent * size), size, text);
  }
  *text += "\n";
  // The row advances by its own size plus the body's leading: a body of 50 with lineHeight 75 and
  // a title of 80 gives 80 + 75 - 50 = 105.
  lines.y += size + lines.lineHeight - lines.pixels;
}

// `numbers` writes the lines of grouped amounts, shares with decimals, phone numbers with their
// area code and codes with a hyphen, from a stream of its own so that the rest of the form is
// what it was before they were added.
void SetForm(Typesetter& setter, Writer& writer, Writer& numbers, Lines& lines, cv::Mat& ink, std::string* text,
             std::vector<cv::Rect>* nonText) {
  const int left = kMargin;
  const int right = kPageWidth - kMargin;
  const int width = right - left;
  const int em = lines.pixels;

  // The title, larger, with the QR code at the right margin.
  const cv::Mat code = QrLikeCode(writer, 29, std::max(8, em / 5));
  const cv::Rect codeBox(right - code.cols, lines.y, code.cols, code.rows);
  code.copyTo(ink(codeBox));
  nonText->push_back(codeBox);
  const int title = em * 8 / 5;
  SetRow(setter, lines, {left + width / 4}, {U"增值税专用发票"}, text, title);
  // The first field row may start beside the lower half of the code; the next line pushes the
  // second row below the code with half an em to spare.
  lines.y = std::max(lines.y, codeBox.y + codeBox.height / 2);

  const int half = left + width * 9 / 20;
  SetRow(setter, lines, {left, half}, {U"发票代码：" + writer.Digits(12), U"发票号码：" + writer.Digits(8)}, text);
  lines.y = std::max(lines.y, codeBox.y + codeBox.height + em / 2);
  SetRow(setter, lines, {left, half},
         {U"开票日期：" + writer.Date(),
          U"校验码：" + writer.Digits(5) + U" " + writer.Digits(5) + U" " + writer.Digits(5)},
         text);
  SetRow(setter, lines, {left, half}, {U"购买方名称：" + writer.Hanzi(writer.Between(5, 8)),
                                      U"纳税人识别号：" + writer.Code(18)}, text);
  SetRow(setter, lines, {left, half},
         {U"地址、电话：" + writer.Hanzi(writer.Between(4, 6)) + U" " + writer.Digits(11),
          U"开户行及账号：" + writer.Hanzi(4) + U" " + writer.Digits(writer.Between(12, 16))},
         text);

  // The table of goods, ruled all round and between its columns.
  // Columns in ems (wide enough for 14-point text on A4): name, model, unit, count, price, sum,
  // rate, tax.
  static const double kColumnEms[] = {0, 6.5, 11.5, 14, 17.5, 22, 26.5, 29.5, 34};
  std::vector<int> columns;
  // Column lefts are offset by half an em, so each vertical rule can sit half an em to their left.
  // The last entry is the table's right edge and is popped. At em 50, the model column starts at
  // 200 + 25 + 6.5 * 50 = 550.
  for (double ems : kColumnEms) columns.push_back(left + em / 2 + static_cast<int>(ems * em));
  const int tableRight = std::min(right, columns.back());
  columns.pop_back();
  // Each rule sits in the leading above a row, em / 5 above the middle of the gap: with em 50 and
  // lineHeight 75, that is y - 12 - 10.
  const int tableTop = lines.y - (lines.lineHeight - em) / 2 - em / 5;
  std::vector<int> ruleRows{tableTop};
  SetRow(setter, lines, columns, {U"货物或服务名称", U"规格型号", U"单位", U"数量", U"单价", U"金额", U"税率", U"税额"},
         text);
  ruleRows.push_back(lines.y - (lines.lineHeight - em) / 2 - em / 5);
  static const char32_t* const kUnits[] = {U"个", U"台", U"件", U"套", U"张", U"本"};
  static const char32_t* const kRates[] = {U"13%", U"9%", U"6%", U"3%"};
  const int rows = writer.Between(4, 6);
  for (int r = 0; r < rows; ++r) {
    const std::u32string model =
        writer.Chance(0.5) ? writer.LatinWord() + writer.Digits(writer.Between(1, 3)) : writer.Code(writer.Between(3, 6));
    SetRow(setter, lines, columns,
           {writer.Hanzi(writer.Between(2, 5)), model, writer.Pick(kUnits), writer.Number(1, 500), writer.Amount(),
            writer.Amount(), writer.Pick(kRates), writer.Amount()},
           text);
  }
  // The totals row fills only the name, sum and tax columns.
  SetRow(setter, lines, {columns[0], columns[5], columns[7]}, {U"合计", writer.Amount(), writer.Amount()}, text);
  ruleRows.push_back(lines.y - (lines.lineHeight - em) / 2 - em / 5);
  const int tableLeft = left;
  // Every rule is recorded in nonText, so any text read off a rule can be counted.
  for (int y : ruleRows) DrawRect(ink, {tableLeft, y, tableRight - tableLeft, kRule}, nonText);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // The first vertical rule is at the table's left edge and the others half an em left of their
    // column, matching the inset above.
    const int x = c == 0 ? tableLeft : columns[c] - em / 2;
    DrawRect(ink, {x, ruleRows.front(), kRule, ruleRows.back() - ruleRows.front() + kRule}, nonText);
  }
  DrawRect(ink, {tableRight, ruleRows.front(), kRule, ruleRows.back() - ruleRows.front() + kRule}, nonText);
  lines.y += em / 2;

  static const char32_t* const kCapitals[] = {U"壹", U"贰", U"叁", U"肆", U"伍", U"陆", U"柒", U"捌", U"玖"};
  std::u32string capitals;
  // Four picks from kCapitals, each followed by its own unit character, always in the same order.
  for (const char32_t* unit : {U"仟", U"佰", U"拾", U"圆"}) capitals += std::u32string(writer.Pick(kCapitals)) + unit;
  SetRow(setter, lines, {left, half}, {U"价税合计（大写）" + capitals + U"整", U"（小写）¥" + writer.Amount()}, text);
  SetRow(setter, lines, {left},
         {U"Invoice No. " + writer.Digits(8) + U" of " + writer.Number(1, 28) + U" March " + writer.Number(2015, 2026) +
          U", Total " + writer.Amount() + U" CNY, Tax " + writer.Number(3, 13) + U"%"},
         text);
  SetRow(setter, lines, {left},
         {U"Seller: Orvane Scan Ltd., Tel " + writer.Digits(3) + U"-" + writer.Digits(4) + U"-" + writer.Digits(4) +
          U", Model " + writer.LatinWord() + writer.Digits(3)},
         text);
  static const char32_t* const kMailboxes[] = {U"sales", U"info", U"billing", U"service"};
  SetRow(setter, lines, {left},
         {U"Order " + writer.Code(6) + U"/" + writer.Digits(2) + U", Date " + writer.Number(2015, 2026) + U"-" +
          writer.Number(1, 12) + U"-" + writer.Number(1, 28) + U", Email " + writer.Pick(kMailboxes) + U"@orvane.cn"},
         text);
  const std::u32string share = numbers.Number(1, 16) + U"." + numbers.Digits(1) + U"%";
  SetRow(setter, lines, {left},
         {U"The order PO-" + numbers.Digits(5) + U", ref " + numbers.Capitals(2) + U"-" + numbers.Digits(4) +
          numbers.Capitals(1) + U": ¥" + numbers.GroupedAmount() + U", tax " + share},
         text);
  SetRow(setter, lines, {left, half},
         {U"联系电话：" + numbers.Digits(3) + U"-" + numbers.Digits(8), U"付款日期：" + numbers.Date()}, text);
  SetRow(setter, lines, {left, half},
         {U"销售方名称：" + writer.Hanzi(writer.Between(5, 8)), U"纳税人识别号：" + writer.Code(18)}, text);

  // Remarks in running text beside a photograph at the right margin.
  const cv::Size photoSize(em * 7, em * 9);
  // The photograph starts half an em below the current line but is raised, when needed, to end
  // kMargin / 2 above the paper's bottom.
  const cv::Rect photoBox(right - photoSize.width,
                          std::min(lines.y + em / 2, kPageHeight - kMargin / 2 - photoSize.height), photoSize.width,
                          photoSize.height);
  cv::Mat target = ink(photoBox);
  cv::max(target, PhotographLike(writer, photoSize), target);
  nonText->push_back(photoBox);
  const int remarksRight = photoBox.x - em;
  std::u32string remarks = U"备注：";
  for (const std::u32string& paragraph : writer.Paragraphs(180)) remarks += paragraph;
  int x = left;
  for (const std::u32string& unit : BreakUnits(remarks)) {
    // Unlike prose, remarks that no longer fit above the bottom margin are dropped one unit at a
    // time until the loop ends.
    if (lines.y + em > kPageHeight - kMargin) break;
    const int unitWidth = setter.Width(unit, em);
    // Lines are narrower while they lie beside the photograph, up to half an em past its bottom,
    // and use the full width after that.
    if (x + unitWidth > (lines.y < photoBox.y + photoBox.height + em / 2 ? remarksRight : right) && x > left) {
      *text += "\n";
      lines.y += lines.lineHeight;
      x = left;
    }
    if (x == left && unit == U" ") continue;
    x = setter.Set(unit, x, lines.y + static_cast<int>(kAscent * em), em, text);
  }
  *text += "\n";
}

// The ink on grey paper as a scanner gives it: a little blur and sensor noise.
cv::Mat Printed(const cv::Mat& ink, std::uint64_t noiseSeed) {
  // Maps coverage linearly from 232 (no ink) down to 30 (full ink), then adds a light blur and
  // Gaussian noise with a standard deviation of 6. The noise comes from its own seeded generator,
  // so a page always gets the same noise. Converting back to 8 bits saturates values outside
  // 0–255.
  cv::Mat picture;
  ink.convertTo(picture, CV_32F, -(kPaper - kInk) / 255.0, kPaper);
  cv::GaussianBlur(picture, picture, {3, 3}, 0.7);
  cv::Mat noise(picture.size(), CV_32F);
  cv::RNG(noiseSeed).fill(noise, cv::RNG::NORMAL, 0.0, 6.0);
  picture += noise;
  cv::Mat printed;
  picture.convertTo(printed, CV_8U);
  return printed;
}

}  // namespace

// Makes one page per entry of points, each from seeds that depend on the seed, the size and the
// kind. For example, seed 11 at 12 points gives tenths 120 and a writer seed of 11 * 1009 + 120 *
// 31 = 14819 for prose, or 14826 for a form.
std::vector<SyntheticPage> MakePages(const ocrtools::FontFace& font, const std::vector<double>& points, PageKind kind,
                                     std::uint64_t seed, const std::optional<ocrtools::FontFace>& latin) {
  std::vector<SyntheticPage> pages;
  for (std::size_t p = 0; p < points.size(); ++p) {
    SyntheticPage page;
    page.kind = kind;
    page.points = points[p];
    cv::Mat ink(kPageHeight, kPageWidth, CV_8UC1, cv::Scalar(0));
    // Only forms use the Latin face; prose sets every character in the main face.
    Typesetter setter(font, kind == PageKind::kForm ? latin : std::optional<ocrtools::FontFace>{}, ink);
    // Each size has its own text, whatever other sizes are asked for.
    const auto tenths = static_cast<std::uint64_t>(std::lround(points[p] * 10));
    Writer writer(seed * 1009 + tenths * 31 + (kind == PageKind::kForm ? 7 : 0));
    const int pixels = static_cast<int>(std::lround(points[p] * 300 / 72));
    // Line spacing from a tight 1.3 to an airy 1.8 of the body size.
    Lines lines{pixels, pixels * writer.Between(13, 18) / 10, kMargin};
    if (kind == PageKind::kProse) {
      SetProse(setter, writer, lines, &page.text);
    } else {
      // The second stream's seed leaves the main Writer's sequence untouched.
      Writer numbers(seed * 1013 + tenths * 37);
      SetForm(setter, writer, numbers, lines, ink, &page.text, &page.nonText);
    }

    page.picture = Printed(ink, seed * 7 + tenths);
    page.ink = std::move(ink);
    pages.push_back(std::move(page));
  }
  return pages;
}

// Sets the given lines at the left margin from top, 1.5 ems apart, always with the Latin face when
// one is given, and marks the page as a form. A line that falls off the paper still adds its "\n"
// to the text.
SyntheticPage SetLines(const ocrtools::FontFace& font, const std::optional<ocrtools::FontFace>& latin,
                       const std::vector<std::u32string>& lines, double points, int top) {
  SyntheticPage page;
  page.kind = PageKind::kForm;
  page.points = points;
  cv::Mat ink(kPageHeight, kPageWidth, CV_8UC1, cv::Scalar(0));
  Typesetter setter(font, latin, ink);
  const int pixels = static_cast<int>(std::lround(points * 300 / 72));
  int y = top;
  for (const std::u32string& line : lines) {
    setter.Set(line, kMargin, y + static_cast<int>(kAscent * pixels), pixels, &page.text);
    page.text += "\n";
    y += pixels * 3 / 2;
  }
  // The noise seed depends only on the size, so two calls at the same size get the same noise.
  page.picture = Printed(ink, static_cast<std::uint64_t>(std::lround(points * 10)));
  page.ink = std::move(ink);
  return page;
}

cv::Mat PhotographOnDesk(const cv::Mat& ink, std::uint64_t seed, Desk desk) {
  constexpr int kWidth = 4160;
  constexpr int kHeight = 3120;
  std::mt19937_64 random(seed);
  auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  auto either = [&] { return uniform(0, 1) < 0.5 ? -1.0 : 1.0; };

  // Where the page lies: most of the frame's height, turned 1 to 4 degrees, the far edge a little
  // narrower than the near one.
  const double scale = uniform(0.82, 0.88) * kHeight / ink.rows;
  const double w = ink.cols * scale;
  const double h = ink.rows * scale;
  // The top corners move inwards by keystone on each side, so the far edge is narrower by twice
  // keystone.
  const double keystone = uniform(0.015, 0.035) * w;
  const double degrees = either() * uniform(1.0, 4.0);
  const cv::Point2d centre(kWidth / 2.0 + uniform(-120, 120), kHeight / 2.0 + uniform(-60, 60));
  const double angle = degrees * std::numbers::pi / 180.0;
  // Rotates a point given relative to the page's centre, then moves it to the page's place in the
  // frame.
  auto place = [&](double x, double y) {
    const double rx = x * std::cos(angle) - y * std::sin(angle);
    const double ry = x * std::sin(angle) + y * std::cos(angle);
    return cv::Point2f(static_cast<float>(centre.x + rx), static_cast<float>(centre.y + ry));
  };
  const cv::Point2f from[] = {{0, 0}, {static_cast<float>(ink.cols), 0},
                              {static_cast<float>(ink.cols), static_cast<float>(ink.rows)},
                              {0, static_cast<float>(ink.rows)}};
  const cv::Point2f to[] = {place(-w / 2 + keystone, -h / 2), place(w / 2 - keystone, -h / 2), place(w / 2, h / 2),
                            place(-w / 2, h / 2)};
  // Maps the ink's four corners onto the four placed corners, in the same order.
  const cv::Mat homography = cv::getPerspectiveTransform(from, to);

  // The lens takes in less detail than the 300-DPI page holds.
  cv::Mat coverage;
  ink.convertTo(coverage, CV_32F, 1.0 / 255);
  // Blurs in ink pixels before shrinking: 0.5 / 0.756 ≈ 0.66. This keeps the shrink from aliasing
  // and matches a lens that resolves less than the page holds.
  cv::GaussianBlur(coverage, coverage, {0, 0}, 0.5 / scale);
  cv::Mat inkSeen;
  cv::warpPerspective(coverage, inkSeen, homography, {kWidth, kHeight}, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
  cv::Mat paperSeen;
  // Warping an all-ones picture gives the page's share of each frame pixel, fractional along its
  // edges. It mixes paper and desk below.
  cv::warpPerspective(cv::Mat(ink.size(), CV_32F, cv::Scalar(1)), paperSeen, homography, {kWidth, kHeight},
                      cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);

  // Light falling off from one side and towards the corners, the paper near 200 in the middle;
  // a desk of dark wood with a slow grain.
  const double tiltX = uniform(-0.12, 0.12);
  const double tiltY = uniform(-0.08, 0.08);
  // Light is computed on an eighth-size grid and scaled up. It is about 205 at the centre and
  // falls by up to 0.35 * 0.5 at the corners, besides the tilt.
  cv::Mat light(kHeight / 8, kWidth / 8, CV_32F);
  for (int y = 0; y < light.rows; ++y)
    for (int x = 0; x < light.cols; ++x) {
      const double u = static_cast<double>(x) / light.cols - 0.5;
      const double v = static_cast<double>(y) / light.rows - 0.5;
      light.at<float>(y, x) = static_cast<float>(205.0 * (1 + tiltX * u + tiltY * v) * (1 - 0.35 * (u * u + v * v)));
    }
  cv::resize(light, light, {kWidth, kHeight}, 0, 0, cv::INTER_LINEAR);
  // Drawn at a sixteenth of the height but a sixty-fourth of the width, then stretched to the
  // frame, so the grain runs along x.
  cv::Mat grain(kHeight / 16, kWidth / 64, CV_32F);
  // Drawn from the seed, not from OpenCV's shared generator: a page's photograph is the same
  // whatever was photographed before it.
  cv::RNG(seed).fill(grain, cv::RNG::NORMAL, 0.0, 1.0);
  cv::GaussianBlur(grain, grain, {0, 0}, 1.5);
  cv::resize(grain, grain, {kWidth, kHeight}, 0, 0, cv::INTER_CUBIC);
  if (desk == Desk::kFineGrain) {
    // Streaks a few pixels high and tens long along the boards, and dark pores, each as deep as
    // a fifth of the wood's own light.
    cv::Mat streaks(kHeight, kWidth, CV_32F);
    cv::RNG(seed * 7 + 1).fill(streaks, cv::RNG::NORMAL, 0.0, 1.0);
    // Blurring with a far wider x sigma than y sigma gives thin horizontal streaks. Dividing by
    // their standard deviation below scales them to a deviation of 1.5.
    cv::GaussianBlur(streaks, streaks, {0, 0}, 6.0, 0.8);
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(streaks, mean, deviation);
    cv::Mat pores(kHeight, kWidth, CV_32F);
    cv::RNG(seed * 7 + 2).fill(pores, cv::RNG::UNIFORM, 0.0, 1.0);
    // Only uniform values above 0.996 survive, roughly 4 pixels in 1000, as pores before they are
    // blurred.
    cv::threshold(pores, pores, 0.996, 1.0, cv::THRESH_BINARY);
    cv::GaussianBlur(pores, pores, {0, 0}, 1.2);
    grain = grain * 0.5 + streaks * (1.5 / deviation[0]) - pores * 40.0;
  }

  constexpr double kPaperColour[3] = {0.95, 0.98, 1.0};  // blue, green, red: slightly warm paper
  constexpr double kDeskColour[3] = {0.22, 0.32, 0.42};
  const double inkShare = uniform(0.10, 0.16);  // what black ink reflects of the paper's light
  const double blur = uniform(0.8, 1.3);
  std::vector<cv::Mat> channels(3);
  for (int c = 0; c < 3; ++c) {
    // Full ink reflects inkShare of the paper's light, and no ink reflects all of it.
    cv::Mat paper = (1.0 - inkSeen * (1.0 - inkShare)) * kPaperColour[c];
    cv::Mat wood = kDeskColour[c] + grain * 0.04;
    // reflect mixes paper and wood by paperSeen, so pixels along the page's edge blend the two.
    cv::Mat reflect = paper.mul(paperSeen) + wood.mul(1.0 - paperSeen);
    cv::Mat value = reflect.mul(light);
    cv::GaussianBlur(value, value, {0, 0}, blur);
    cv::Mat noise(value.size(), CV_32F);
    // Each channel gets its own noise seed, so the three channels' noise is not identical.
    cv::RNG(seed * 3 + c).fill(noise, cv::RNG::NORMAL, 0.0, 3.0);
    value += noise;
    value.convertTo(channels[c], CV_8U);
  }
  cv::Mat frame;
  cv::merge(channels, frame);
  std::vector<std::uint8_t> jpeg;
  // The JPEG round trip at quality 85 gives the frame compression artefacts; the result is decoded
  // as 3-channel BGR.
  cv::imencode(".jpg", frame, jpeg, {cv::IMWRITE_JPEG_QUALITY, 85});
  return cv::imdecode(jpeg, cv::IMREAD_COLOR);
}

cv::Mat CutLikeTheRecognitionCommand(const cv::Mat& photograph) {
  // The settings turn off deformation repair, shadow removal, both watermarks and keeping every
  // document.
  CSysParam settings;
  settings.cropMode = 1;
  settings.colorMode = 0;
  settings.deformationRepair = false;
  settings.keepEveryDocument = false;
  settings.shadowRemoval = false;
  settings.dateWatermark = false;
  settings.customWatermark = false;
  imaging::CCaptureImageHelper helper(0);
  helper.SetSettings(settings);
  std::vector<cv::Mat> cuts;
  // A failed pipeline, or one that yields no cut, gives an empty Mat; otherwise only the first cut
  // is returned.
  if (helper.ProcessCapture(photograph, cuts) != imaging::ProcessResult::kDone || cuts.empty()) return {};
  return cuts.front();
}

void RestartWithOneOpenMpThread() {
  // After the re-run the limit is already "1", so this return ends the chain instead of restarting
  // again.
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  if (limit && std::string(limit) == "1") return;
  // /proc/self/cmdline holds the arguments separated and ended by NUL bytes; this ties the
  // function to Linux.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string line{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::string> words;
  // Because the data ends with a NUL, start reaches line.size() after the last word, and no empty
  // word is added.
  for (std::size_t start = 0; start < line.size();) {
    const std::size_t end = line.find('\0', start);
    words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<char*> argv;
  // The pointers point into words, which stay alive until execv replaces the process.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  setenv("OMP_THREAD_LIMIT", "1", 1);
  // execv does not return when it succeeds; reaching the next line means the restart failed, and
  // the run goes on with the limit set only in this process.
  if (!words.empty()) execv("/proc/self/exe", argv.data());
  std::perror("cannot restart with OMP_THREAD_LIMIT=1; Tesseract may use several threads");
}

// Drops spaces, line breaks, tabs and the ideographic space. Fullwidth forms U+FF01–U+FF5E map to
// ASCII by subtracting 0xFEE0, so a fullwidth comma (U+FF0C) becomes U+002C, and the fullwidth yen
// becomes U+00A5. Ideographic marks such as the full stop are kept.
std::u32string ComparableText(const std::string& utf8) {
  std::u32string out;
  for (char32_t c : Decode(utf8)) {
    if (c == U' ' || c == U'\n' || c == U'\r' || c == U'\t' || c == 0x3000) continue;
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (c == 0xFFE5) c = U'¥';
    out += c;
  }
  return out;
}

// Levenshtein distance kept in one row. diagonal holds the previous row's value at j - 1 before it
// is overwritten. For example, "ab" against "b" gives 1.
std::size_t EditDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Builds the full edit-cost matrix, then walks back from the corner, preferring a match or
// substitution, then a deletion, then an insertion. digits counts the digits in expected.
DigitErrors CompareDigits(const std::u32string& expected, const std::u32string& read) {
  const std::size_t n = expected.size();
  const std::size_t m = read.size();
  std::vector<std::size_t> cost((n + 1) * (m + 1));
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return cost[i * (m + 1) + j]; };
  for (std::size_t i = 0; i <= n; ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= m; ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j)
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (expected[i - 1] == read[j - 1] ? 0 : 1)});
  auto isDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  DigitErrors result;
  for (char32_t c : expected) result.digits += isDigit(c);
  std::size_t i = n;
  std::size_t j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + (expected[i - 1] == read[j - 1] ? 0 : 1)) {
      // A substitution counts only when a digit is on either side: expected "A1" read as "AI" is
      // one digit error, and "12" read as "17" is one error in two digits.
      result.errors += expected[i - 1] != read[j - 1] && (isDigit(expected[i - 1]) || isDigit(read[j - 1]));
      --i;
      --j;
    } else if (i > 0 && at(i, j) == at(i - 1, j) + 1) {
      result.errors += isDigit(expected[i - 1]);
      --i;
    } else {
      result.errors += isDigit(read[j - 1]);
      --j;
    }
  }
  return result;
}

}  // namespace orvane::ocrpage
