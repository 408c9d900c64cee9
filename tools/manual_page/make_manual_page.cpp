// orvane-manual-page: the program's manual page, orvane(1), made from the README, so that the two
// never say different things: its introduction and cameras become the description, its environment
// variables, its files and its commands the sections of the same names. The version and date are
// those of the package's latest changelog entry.
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

namespace {
namespace fs = std::filesystem;

int Fail(const std::string& message) {
  std::fprintf(stderr, "orvane-manual-page: %s\n", message.c_str());
  return 1;
}

// One block of a README section: a paragraph, a list item or a table row (its cells).
struct Block {
  enum class Kind { kParagraph, kItem, kRow } kind;
  std::string text;
  std::vector<std::string> cells;
};

// The README's sections by heading; the text before the first "## " is the section "".
using Sections = std::map<std::string, std::vector<Block>, std::less<>>;

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  bool inCode = false;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '`') inCode = !inCode;
    if (row[i] == '|' && !inCode) {
      cells.push_back(Trimmed(cell));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

Sections ReadSections(const std::string& readme) {
  Sections sections;
  std::vector<Block>* section = &sections[""];
  Block* open = nullptr;  // the paragraph or item that a following line continues
  bool inTable = false;
  std::istringstream lines(readme);
  std::string line;
  while (std::getline(lines, line)) {
    const bool tableRow = line.rfind("|", 0) == 0;
    if (line.rfind("## ", 0) == 0) {
      section = &sections[Trimmed(line.substr(3))];
      open = nullptr;
    } else if (line.rfind("# ", 0) == 0 || Trimmed(line).empty()) {
      open = nullptr;
    } else if (line.rfind("- ", 0) == 0) {
      section->push_back({Block::Kind::kItem, Trimmed(line.substr(2)), {}});
      open = &section->back();
    } else if (tableRow) {
      // The first row names the columns and the rule under it draws them.
      const bool rule = line.find_first_not_of("|-: ") == std::string::npos;
      if (inTable && !rule) section->push_back({Block::Kind::kRow, {}, Cells(line)});
      open = nullptr;
    } else if (open != nullptr) {
      open->text += " " + Trimmed(line);
    } else {
      section->push_back({Block::Kind::kParagraph, Trimmed(line), {}});
      open = &section->back();
    }
    inTable = tableRow;
  }
  return sections;
}

// Text for roff: backslashes written as roff's own escape, code in bold with its hyphens as
// minus signs (what is typed), and no line that starts with a control character.
std::string Roff(std::string_view text) {
  std::string out;
  bool inCode = false;
  for (char c : text) {
    if (c == '`') {
      out += inCode ? "\\fR" : "\\fB";
      inCode = !inCode;
    } else if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && inCode) {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (inCode) out += "\\fR";
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// A list item "`TERM`: text" is a tagged paragraph; any other item a bullet.
void WriteItem(std::ostream& page, const std::string& text) {
  const std::size_t end = text.find("`: ", 1);
  if (text.front() == '`' && end != std::string::npos && text.find('`', 1) == end) {
    page << ".TP\n" << Roff(text.substr(0, end + 1)) << "\n" << Roff(text.substr(end + 3)) << "\n";
  } else {
    page << ".IP \\(bu 2\n" << Roff(text) << "\n";
  }
}

void WriteBlocks(std::ostream& page, const std::vector<Block>& blocks) {
  for (const Block& block : blocks) {
    switch (block.kind) {
      case Block::Kind::kParagraph: page << ".PP\n" << Roff(block.text) << "\n"; break;
      case Block::Kind::kItem: WriteItem(page, block.text); break;
      case Block::Kind::kRow:
        page << ".TP\n" << Roff(block.cells.empty() ? "" : block.cells[0]) << "\n";
        for (std::size_t i = 1; i < block.cells.size(); ++i) page << Roff(block.cells[i]) << "\n";
        break;
    }
  }
}

// "orvane (2.3.0.4) unstable; urgency=medium" first, and its trailer
// " -- Name <address>  Sat, 12 Dec 2026 18:00:00 +0000".
struct Release {
  std::string version;
  std::string date;
};
std::optional<Release> LatestRelease(const std::string& changelog) {
  const std::size_t open = changelog.find(" (");
  const std::size_t close = changelog.find(')', open);
  const std::size_t trailer = changelog.find("\n -- ");
  if (open == std::string::npos || close == std::string::npos || open > changelog.find('\n') ||
      trailer == std::string::npos) {
    return {};
  }
  // The day, month and year after the weekday.
  const std::size_t weekday = changelog.find(">  ", trailer);
  const std::size_t day = changelog.find(", ", weekday);
  const std::size_t time = changelog.find(':', day);
  if (weekday == std::string::npos || day == std::string::npos || time == std::string::npos || time < day + 5) {
    return {};
  }
  return Release{changelog.substr(open + 2, close - open - 2), changelog.substr(day + 2, time - 3 - (day + 2))};
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  for (const char* needed : {"--readme", "--changelog", "--program", "--summary", "--output"}) {
    if (!options.contains(needed)) {
      return Fail("usage: orvane-manual-page --readme README.md --changelog changelog --program name "
                  "--summary text --output page.1");
    }
  }
  const std::optional<std::string> readme = orvane::platform::ReadWholeFile(options["--readme"]);
  const std::optional<std::string> changelog = orvane::platform::ReadWholeFile(options["--changelog"]);
  if (!readme || !changelog) return Fail("cannot read the README or the changelog");
  const std::optional<Release> release = LatestRelease(*changelog);
  if (!release) return Fail("the changelog has no entry with a version and a date");
  const Sections sections = ReadSections(*readme);
  const std::string& program = options["--program"];

  // The README's sections, in the manual page's order; none may be missing.
  const struct {
    const char* heading;
    const char* section;
  } kMapping[] = {
      {"", "DESCRIPTION"},
      {"Cameras", nullptr},  // continues the description
      {"Environment", "ENVIRONMENT"},
      {"Where it keeps its files", "FILES"},
      {"Commands", "COMMANDS OF THE SOURCE TREE"},
  };
  std::ostringstream page;
  page << ".TH " << Upper(program) << " 1 \"" << release->date << "\" \"" << program << " " << release->version
       << "\" \"User Commands\"\n"
       // Names, paths and commands are never broken at a hyphen, nor stretched apart.
       << ".nh\n.ad l\n"
       << ".SH NAME\n" << program << " \\- " << Roff(options["--summary"]) << "\n"
       << ".SH SYNOPSIS\n.B " << program << "\n";
  for (const auto& mapping : kMapping) {
    const auto found = sections.find(std::string_view(mapping.heading));
    if (found == sections.end() || found->second.empty()) {
      return Fail(std::string("the README has no section \"") + mapping.heading + "\"");
    }
    if (mapping.section != nullptr) page << ".SH " << mapping.section << "\n";
    WriteBlocks(page, found->second);
  }
  if (!orvane::platform::WriteFileAtomically(options["--output"], page.str())) {
    return Fail("cannot write \"" + options["--output"] + "\"");
  }
  return 0;
}
