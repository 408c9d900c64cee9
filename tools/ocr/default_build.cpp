#include "ocr/default_build.h"

namespace orvane::ocrtools {
namespace {
const std::string kNoto = "/usr/share/fonts/opentype/noto/";
const std::string kTrueType = "/usr/share/fonts/truetype/";
const std::string kOpenType = "/usr/share/fonts/opentype/";
const std::string kUrw = kOpenType + "urw-base35/";
}  // namespace

// Faces by maker, as their Debian packages tell their lineage:
// - Arphic: AR PL Mingti2L Big5 and SungtiL GB (Ming/Song), KaitiM Big5 and KaitiM GB (Kai), and
//   AR PL UMing and UKai, made from them.
// - Adobe's Source Han for Noto: Noto Sans CJK and Noto Serif CJK.
// - atelierAnchor: Smiley Sans.
// - Google's Droid Sans Fallback: WenQuanYi Micro Hei, completed by the WenQuanYi project.
// - cwTeX (Tsong-Min Wu and Tsong-Huey Wu): cwTeX Ming, Kai, FangSong and HeiBold.
// - WenQuanYi Zen Hei carries glyphs of the cwTeX authors and of Firefly's AR PL New Sung, itself
//   made from Arphic's faces, so it is related to both and used for nothing.
// The check faces are cwTeX's: no trained or calibrating face shares a maker or an ancestor with
// them. cwTeX's Latin letters come from CM-LGC, a Computer Modern face, and no Latin face here
// descends from Computer Modern either.
BuildOptions DefaultBuildOptions() {
  BuildOptions options;
  options.classes = TemplateClasses();
  // The traditional faces draw only the characters that both scripts share; their forms widen
  // what the template has seen of those. Noto's TC faces draw every class in Taiwan's forms (冷,
  // 半 and 送 differ from the mainland's in their strokes), as pages set in faces for Taiwan and
  // Hong Kong print them, in a sans and a serif design the Big5 faces lack.
  options.trainingFonts = {
      {kNoto + "NotoSansCJK-Regular.ttc", "Noto Sans CJK SC"},
      {kNoto + "NotoSansCJK-Bold.ttc", "Noto Sans CJK SC"},
      {kTrueType + "smiley-sans/SmileySans-Oblique.ttf", "Smiley Sans"},
      {kNoto + "NotoSerifCJK-Regular.ttc", "Noto Serif CJK SC"},
      {kNoto + "NotoSerifCJK-Bold.ttc", "Noto Serif CJK SC"},
      {kTrueType + "arphic/uming.ttc", "AR PL UMing CN"},
      {kTrueType + "arphic-bsmi00lp/bsmi00lp.ttf", "AR PL Mingti2L Big5"},
      {kTrueType + "arphic/ukai.ttc", "AR PL UKai CN"},
      {kTrueType + "arphic-bkai00mp/bkai00mp.ttf", "AR PL KaitiM Big5"},
      {kNoto + "NotoSansCJK-Regular.ttc", "Noto Sans CJK TC"},
      {kNoto + "NotoSerifCJK-Regular.ttc", "Noto Serif CJK TC"},
      {kNoto + "NotoSansCJK-Bold.ttc", "Noto Sans CJK TC"},
      {kNoto + "NotoSerifCJK-Bold.ttc", "Noto Serif CJK TC"},
      // Pages set their digits, Latin words and often their quotes in a Latin face beside the
      // Chinese one: these draw only those, in the designs of Times, Arial, Courier and Vera.
      {kTrueType + "liberation2/LiberationSerif-Regular.ttf", "Liberation Serif"},
      {kTrueType + "liberation2/LiberationSerif-Bold.ttf", "Liberation Serif"},
      {kTrueType + "liberation2/LiberationSans-Regular.ttf", "Liberation Sans"},
      {kTrueType + "liberation2/LiberationSans-Bold.ttf", "Liberation Sans"},
      {kTrueType + "liberation2/LiberationMono-Regular.ttf", "Liberation Mono"},
      {kTrueType + "dejavu/DejaVuSans.ttf", "DejaVu Sans"},
      {kTrueType + "dejavu/DejaVuSerif.ttf", "DejaVu Serif"},
      // Latin faces of many more makers and designs, so that a form's codes and amounts in a face
      // the template has never seen read as their letters and digits: serif, sans, slab, monospace
      // and handwriting-like; a and g of one and of two storeys; a 9 with a curved and with a straight
      // tail. They draw only digits, Latin letters and the signs. Left out as near-copies of a face
      // here: FreeFont (made from URW's Nimbus), Carlito (from Lato), Noto Sans (from Open Sans) and
      // Hack (from DejaVu Sans Mono).
      // URW's: Times, Helvetica, Courier, Century Schoolbook, Palatino, Bookman and Avant Garde
      // (a and g of one storey, a straight-tailed 9).
      {kUrw + "NimbusRoman-Regular.otf", ""},
      {kUrw + "NimbusRoman-Bold.otf", ""},
      {kUrw + "NimbusSans-Regular.otf", ""},
      {kUrw + "NimbusSans-Bold.otf", ""},
      {kUrw + "NimbusSansNarrow-Regular.otf", ""},
      {kUrw + "NimbusMonoPS-Regular.otf", ""},
      {kUrw + "C059-Roman.otf", ""},
      {kUrw + "P052-Roman.otf", ""},
      {kUrw + "URWBookman-Light.otf", ""},
      {kUrw + "URWGothic-Book.otf", ""},
      {kUrw + "URWGothic-Demi.otf", ""},
      // Ascender's Open Sans, Google's Noto Serif (from Droid Serif), Roboto and Roboto Slab.
      {kTrueType + "open-sans/OpenSans-Regular.ttf", ""},
      {kTrueType + "noto/NotoSerif-Regular.ttf", ""},
      {kTrueType + "noto/NotoSerif-Bold.ttf", ""},
      {kTrueType + "roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", ""},
      {kTrueType + "roboto/unhinted/RobotoTTF/Roboto-Bold.ttf", ""},
      {kOpenType + "roboto/slab/RobotoSlab-Regular.otf", ""},
      {kOpenType + "roboto/slab/RobotoSlab-Bold.otf", ""},
      // Łukasz Dziedzic's Lato, Huerta Tipográfica's Caladea.
      {kTrueType + "lato/Lato-Regular.ttf", ""},
      {kTrueType + "lato/Lato-Bold.ttf", ""},
      {kTrueType + "crosextra/Caladea-Regular.ttf", ""},
      // Monospace: Raph Levien's Inconsolata, Fira Code (from Carrois' Fira Mono), DejaVu Sans Mono.
      {kTrueType + "inconsolata/Inconsolata.otf", ""},
      {kTrueType + "firacode/FiraCode-Regular.ttf", ""},
      {kTrueType + "firacode/FiraCode-Bold.ttf", ""},
      {kTrueType + "dejavu/DejaVuSansMono.ttf", ""},
      // Handwriting-like: Comic Neue (a and g of one storey).
      {kOpenType + "comic-neue/ComicNeue-Regular.otf", ""},
      {kOpenType + "comic-neue/ComicNeue-Bold.otf", ""},
      // DejaVu's condensed and bold cuts.
      {kTrueType + "dejavu/DejaVuSansCondensed-Bold.ttf", ""},
      {kTrueType + "dejavu/DejaVuSerif-Bold.ttf", ""},
  };
  options.trainingSizes = {20, 28, 40, 56};
  options.distortedPerSize = 3;
  // The distances are calibrated on how the template reads a face it has not seen.
  options.heldOutFont = {kTrueType + "wqy/wqy-microhei.ttc", "WenQuanYi Micro Hei"};
  options.heldOutSizes = {24, 34, 48};
  return options;
}

// cwTeX's own Latin letters are CM-LGC's; a form's codes, amounts and Latin lines are more often
// set in a Latin face of its own, and these are two designs no trained face shares a maker or an
// ancestor with: Cantarell, a humanist sans drawn for GNOME (its 9 has a straight tail, its a and g
// two storeys), and Philipp Poll's Linux Libertine, an old-style serif, with its sans Biolinum.
// The Arkandis Digital Foundry's Gillius, drawn after Gill Sans, sets a second Song form: a humanist
// sans whose 9 has a straight tail and whose 1, 3 and 6 are Gill's own, unlike every trained face's
// (the geometric URW Gothic's 9 is straight-tailed too, on round, wide digits).
std::vector<HeldOutFont> HeldOutFonts() {
  const std::string cantarell = kOpenType + "cantarell/";
  const std::string libertine = kOpenType + "linux-libertine/";
  return {
      {"sans", {kTrueType + "cwtex/cwheib.ttf", "cwTeXHeiBold"}, {cantarell + "Cantarell-Bold.otf", ""}},
      {"song", {kTrueType + "cwtex/cwming.ttf", "cwTeXMing"}, {libertine + "LinLibertine_R.otf", ""}},
      {"kai", {kTrueType + "cwtex/cwkai.ttf", "cwTeXKai"}, {libertine + "LinBiolinum_R.otf", ""}},
      {"fangsong", {kTrueType + "cwtex/cwfs.ttf", "cwTeXFangSong"}, {cantarell + "Cantarell-Regular.otf", ""}},
      {"song-gill", {kTrueType + "cwtex/cwming.ttf", "cwTeXMing"}, {kTrueType + "adf/GilliusADF-Regular.otf", ""}, false},
  };
}

}  // namespace orvane::ocrtools
