// The fonts and sizes the shipped template is trained and checked on (Debian's CJK fonts).
#pragma once

#include "ocr/template_builder.h"

namespace orvane::ocrtools {

// All classes, the training faces (hei, song/ming and kai styles, regular and bold), the training
// sizes, and the face the distances are calibrated on.
BuildOptions DefaultBuildOptions();

// The faces kept out of training and calibration, read only by the page-recognition check: a
// sans, a Song, a Kai and a FangSong face of one maker that no trained face descends from, and the
// Latin faces the check's forms set their letters, digits and signs in, of makers no trained face
// shares either. A face paired with a second Latin face sets only forms the second time: its prose
// is the same as the first time.
struct HeldOutFont {
  const char* style;  // "sans", "song", "kai", "fangsong", "song-gill"
  FontFace face;
  FontFace latin;
  bool prose = true;
};
std::vector<HeldOutFont> HeldOutFonts();

}  // namespace orvane::ocrtools
