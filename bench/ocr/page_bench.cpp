// Synthetic A4 pages, running text and a form, with 600 to 800 characters each (10.5, 12 and 14
// points, the held-out Song face), flat at 300 DPI and photographed on a desk and cut by the
// capture pipeline; and whole camera frames as the recognition command hands them over when it
// does not cut (the virtual camera's own page scene, and the Song page of running text lying on a
// desk of fine grain): page recognition, orientation, and Tesseract's chi_sim on the same picture,
// all on one core. Needs the real template in ORVANE_OCR_TEMPLATE; without it our benchmarks are
// skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

#include "camera/virtual_camera.h"
#include "ocr/doc_ocr.h"
#include "ocr/doc_orientation.h"
#include "ocr/default_build.h"
#include "page_set.h"

namespace orvane::ocr {
namespace {

// Tesseract runs on one thread only when its OpenMP starts with the limit set.
[[maybe_unused]] const bool kOneOpenMpThread = (ocrpage::RestartWithOneOpenMpThread(), true);

// The point sizes in tenths, as the benchmarks' argument gives them.
constexpr int kTenths[] = {105, 120, 140};

// 0: running text; 1: the form, its Latin letters and digits in the held-out Latin face beside the
// Song face. Each page is made when a benchmark first asks for it.
const ocrpage::SyntheticPage& SongPage(int form, int tenths) {
  static std::map<std::pair<int, int>, ocrpage::SyntheticPage> pages;
  auto [at, made] = pages.try_emplace({form, tenths});
  if (made) {
    const ocrtools::HeldOutFont song = ocrtools::HeldOutFonts()[1];
    at->second = ocrpage::MakePages(song.face, {tenths / 10.0},
                                    form ? ocrpage::PageKind::kForm : ocrpage::PageKind::kProse, 11, song.latin)
                     .front();
  }
  return at->second;
}

// The page's picture: flat, or the camera's cut.
const cv::Mat& Page(int camera, int form, int tenths = 120) {
  static std::map<std::tuple<int, int, int>, cv::Mat> pictures;
  auto [at, made] = pictures.try_emplace({camera, form, tenths});
  if (made) {
    const ocrpage::SyntheticPage& page = SongPage(form, tenths);
    at->second = camera ? ocrpage::CutLikeTheRecognitionCommand(ocrpage::PhotographOnDesk(page.ink, 11)) : page.picture;
  }
  return at->second;
}

// A whole 4160 x 3120 frame: 0 the virtual camera's page scene, 1 the Song page of running text at
// 12 points on a desk of fine grain.
const cv::Mat& Frame(int kind) {
  static std::map<int, cv::Mat> frames;
  auto [at, made] = frames.try_emplace(kind);
  if (made)
    at->second = kind == 0 ? RenderVirtualScene(4160, 3120, 0)
                           : ocrpage::PhotographOnDesk(SongPage(0, 120).ink, 11, ocrpage::Desk::kFineGrain);
  return at->second;
}

const char* TemplatePath() { return std::getenv("ORVANE_OCR_TEMPLATE"); }

// Page recognition of `picture` on one core, as often as the state asks.
void RecogniseOnOneCore(benchmark::State& state, const cv::Mat& picture) {
  CDocOCR ocr;
  if (!TemplatePath() || !ocr.Initialize(TemplatePath())) {
    state.SkipWithError("ORVANE_OCR_TEMPLATE must name the character template");
    return;
  }
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  for (auto _ : state) {
    std::string text;
    benchmark::DoNotOptimize(ocr.Recognize(picture, &text, nullptr, false));
  }
  cv::setNumThreads(threads);
}

// Tesseract's chi_sim on the grey of `picture`, whose text is at `dpi`, as often as the state asks.
void TesseractChiSim(benchmark::State& state, const cv::Mat& picture, int dpi) {
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, "chi_sim") != 0) {
    state.SkipWithError("Tesseract's chi_sim data is missing (tesseract-ocr-chi-sim)");
    return;
  }
  cv::Mat grey = picture;
  if (grey.channels() == 3) cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  for (auto _ : state) {
    api.SetImage(grey.data, grey.cols, grey.rows, 1, static_cast<int>(grey.step));
    api.SetSourceResolution(dpi);
    char* text = api.GetUTF8Text();
    benchmark::DoNotOptimize(text);
    delete[] text;
  }
  api.End();
}

const cv::Mat& PageOfState(const benchmark::State& state) {
  return Page(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
}

void BM_PageRecognition(benchmark::State& state) { RecogniseOnOneCore(state, PageOfState(state)); }
BENCHMARK(BM_PageRecognition)
    ->ArgNames({"camera", "form", "tenths"})
    ->ArgsProduct({{0, 1}, {0, 1}, {std::begin(kTenths), std::end(kTenths)}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3)
    ->UseRealTime();

void BM_PageTesseractChiSim(benchmark::State& state) {
  TesseractChiSim(state, PageOfState(state), state.range(0) ? 220 : 300);
}
BENCHMARK(BM_PageTesseractChiSim)
    ->ArgNames({"camera", "form", "tenths"})
    ->ArgsProduct({{0, 1}, {0, 1}, {std::begin(kTenths), std::end(kTenths)}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3)
    ->UseRealTime();

void BM_FrameRecognition(benchmark::State& state) { RecogniseOnOneCore(state, Frame(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_FrameRecognition)->ArgName("desk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// The page takes 0.85 of the frame's height.
void BM_FrameTesseractChiSim(benchmark::State& state) { TesseractChiSim(state, Frame(static_cast<int>(state.range(0))), 227); }
BENCHMARK(BM_FrameTesseractChiSim)->ArgName("desk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_PageOrientation(benchmark::State& state) {
  CDocOrientation detector;
  if (!TemplatePath() || !detector.Initialize(TemplatePath())) {
    state.SkipWithError("ORVANE_OCR_TEMPLATE must name the character template");
    return;
  }
  const cv::Mat turned = RotateMat90CW(Page(0, 0));
  for (auto _ : state) {
    int angle = 0;
    benchmark::DoNotOptimize(detector.DetectOrientation(turned, &angle, false));
  }
}
BENCHMARK(BM_PageOrientation)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvane::ocr
