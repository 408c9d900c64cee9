/*
 * Tests a two-pass recognizer, COCRMQDF, that reads templates built with TemplateBytes and written
 * to a temporary folder. It ranks classes by a coarse distance, keeps up to 20 of them, and
 * reorders those by a fine distance. Most templates use an all-zero transform, so every image maps
 * to y = 0 and each expected distance follows from the class records alone. The tests cover: how
 * candidates and terminators are written, the coarse-then-fine order, ties, failures that leave
 * buffers alone, templates that fail to load, how COCRHandle picks and drops its engine, and label
 * conversion to UTF-8.
 */
#include "ocr/ocr_mqdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>

#include "ocr/ocr_handle.h"
#include "ocr_template_writer.h"
#include "temp_folder.h"

namespace orvane::ocr {
namespace {

using testing::TemplateBytes;

// With an all-zero transform every image maps to y = 0, so a class's coarse distance is |mean|^2
// and its fine distance (|mean|^2 + sum w (e . mean)^2) / divisor + constant: the tests choose both.
struct ClassSpec {
  std::string label;
  std::vector<double> mean;  // k = 2
  // Added after the division, so it can raise a class's fine distance without changing its coarse
  // distance.
  double constant = 0;
  // Divides the fine distance only, so the fine pass can reorder classes that the coarse pass
  // ranked by |mean|^2. A zero divisor makes the template fail to load.
  double divisor = 1;
};

// Writes the records that start each template: the kind, then tag-and-name pairs, then a 2 x 512
// all-zero transform. That transform sends every image to y = 0, which is why each mean has two
// entries.
TemplateBytes& Header(TemplateBytes& t, const char* kind = "NEW:RLDA_PLUS_MQDF") {
  return t.String(kind).String("-N").String("LN").String("-F").String("GRA").String("-S").String("L2")
      .String("-TRS").Zeros(2, 512);
}

// Appends one class in the order the loader reads it: a "+label" record, then the mean (2 x 1),
// one eigenvector e = (1, 0), its weight 0.5, the divisor and the constant. For mean (3, 0) and
// the defaults, the fine distance is 9 + 0.5 * 9 = 13.5.
TemplateBytes& AddClass(TemplateBytes& t, const ClassSpec& c) {
  return t.String("+" + c.label)
      .Doubles(2, 1, c.mean)
      .Doubles(1, 2, {1, 0})
      .Doubles(1, 1, {0.5})
      .Doubles(1, 1, {c.divisor})
      .Doubles(1, 1, {c.constant});
}

// Builds a two-byte label whose second byte counts up from 0xA1, so each i gives a distinct label.
// One-byte labels are refused at load.
std::string Label(int i) { return {static_cast<char>(0xB0), static_cast<char>(0xA1 + i)}; }

class MqdfTest : public ::testing::Test {
 protected:
  // Numbers each file so that several templates in one test get different paths.
  std::filesystem::path Write(const TemplateBytes& t) {
    const auto path = folder_ / ("t" + std::to_string(files_++) + ".tpl");
    t.WriteTo(path);
    return path;
  }
  // Inks four pixels so the image is not blank, since a blank image makes Recognize fail. With the
  // zero transform, where the ink falls changes no distance.
  bool RecognizeInk(COCRInterface& engine, char* labels, int n, double* distances) {
    std::vector<std::uint8_t> image(6 * 5, 0);
    image[7] = image[8] = image[12] = image[13] = 255;
    return engine.Recognize(image.data(), 5, 6, labels, n, distances);
  }
  orvane::testing::TempFolder folder_;
  int files_ = 0;
};

// Asks for ten candidates from five classes. Each label takes 2 bytes, so the buffer holds 2 * 10
// + 1 bytes. The engine writes the five labels, a terminator after them and another at byte 20. It
// leaves the bytes between and the unused distances as they were.
TEST_F(MqdfTest, FewerClassesThanRequestedFillsThePrefixAndBothTerminators) {
  TemplateBytes t;
  Header(t);
  for (int i = 0; i < 5; ++i) AddClass(t, {Label(i), {double(i), 0}});
  COCRMQDF engine;
  ASSERT_TRUE(engine.Load(Write(t)));
  char labels[21];
  std::memset(labels, 'x', sizeof labels);
  double distances[10];
  std::fill(std::begin(distances), std::end(distances), -7.0);
  ASSERT_TRUE(RecognizeInk(engine, labels, 10, distances));
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += Label(i);
  EXPECT_EQ(std::string(labels, 10), expected);
  EXPECT_EQ(labels[10], '\0');
  EXPECT_EQ(std::string(labels + 11, 9), std::string(9, 'x'));
  EXPECT_EQ(labels[20], '\0');
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(distances[i], 1.5 * i * i) << i;  // |m|^2 + 0.5 (e.m)^2
  EXPECT_EQ(distances[5], -7.0);
}

// A request for 0 candidates is served as 1. The nearest class has mean (1, 0) and fine distance 1
// + 0.5 = 1.5, and its terminator lands at byte 2, so the buffer needs three bytes.
TEST_F(MqdfTest, RequestForNoCandidateGivesOne) {
  TemplateBytes t;
  Header(t);
  AddClass(t, {Label(0), {1, 0}});
  AddClass(t, {Label(1), {2, 0}});
  COCRMQDF engine;
  ASSERT_TRUE(engine.Load(Write(t)));
  char labels[3] = {'x', 'x', 'x'};
  double distance = 0;
  ASSERT_TRUE(RecognizeInk(engine, labels, 0, &distance));
  EXPECT_EQ(std::string(labels, 2), Label(0));
  EXPECT_EQ(labels[2], '\0');
  EXPECT_DOUBLE_EQ(distance, 1.5);
}

// Coarse distances |mean|^2 are 1, 4 and 9, giving coarse order 0, 1, 2. Fine distances are 1.5 +
// 10 = 11.5, then 4 / 8 = 0.5 (e . mean is 0), then 13.5, so the result comes out as 1, 0, 2.
TEST_F(MqdfTest, FinePassReordersTheCoarseCandidates) {
  TemplateBytes t;
  Header(t);
  AddClass(t, {Label(0), {1, 0}, /*constant=*/10});
  AddClass(t, {Label(1), {0, 2}, /*constant=*/0, /*divisor=*/8});  // 4 / 8
  AddClass(t, {Label(2), {3, 0}});                                  // 13.5
  COCRMQDF engine;
  ASSERT_TRUE(engine.Load(Write(t)));
  char labels[7];
  double distances[3];
  ASSERT_TRUE(RecognizeInk(engine, labels, 3, distances));
  EXPECT_EQ(std::string(labels, 6), Label(1) + Label(0) + Label(2));
  EXPECT_DOUBLE_EQ(distances[0], 0.5);
  EXPECT_DOUBLE_EQ(distances[1], 11.5);
  EXPECT_DOUBLE_EQ(distances[2], 13.5);
}

TEST_F(MqdfTest, EqualDistancesAreAllKeptAndAFullSetKeepsTheEarliest) {
  // 25 classes at one distance: the coarse set of 20 is full; the first 20 in file order stay.
  TemplateBytes t;
  Header(t);
  // Each of these has coarse distance 2 and fine distance 2 + 0.5 * 1 = 2.5.
  for (int i = 0; i < 25; ++i) AddClass(t, {Label(i), {1, 1}});
  AddClass(t, {Label(30), {0, 3}});  // worse than all of them
  COCRMQDF engine;
  ASSERT_TRUE(engine.Load(Write(t)));
  char labels[41];
  double distances[20];
  ASSERT_TRUE(RecognizeInk(engine, labels, 20, distances));
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += Label(i);
  EXPECT_EQ(std::string(labels, 40), expected);
  for (double d : distances) EXPECT_DOUBLE_EQ(d, 2.5);

  char two[5];
  // A null distance array is accepted, and the same tie rule gives the first two classes in file
  // order.
  ASSERT_TRUE(RecognizeInk(engine, two, 2, nullptr));
  EXPECT_EQ(std::string(two, 4), Label(0) + Label(1));
}

TEST_F(MqdfTest, EmptyImageOrMissingPartsLeaveTheBuffersAlone) {
  TemplateBytes full;
  Header(full);
  AddClass(full, {Label(0), {1, 0}});
  COCRMQDF engine;
  ASSERT_TRUE(engine.Load(Write(full)));
  char labels[3] = {'x', 'x', 'x'};
  double distance = -1;
  // A 4 x 4 all-zero image has no ink and fails, as does a null image. Neither call touches the
  // labels or the distance.
  std::vector<std::uint8_t> blank(16, 0);
  EXPECT_FALSE(engine.Recognize(blank.data(), 4, 4, labels, 1, &distance));
  EXPECT_FALSE(engine.Recognize(nullptr, 4, 4, labels, 1, &distance));
  EXPECT_EQ(std::string(labels, 3), "xxx");
  EXPECT_EQ(distance, -1);

  TemplateBytes noMeasurer;
  // This template has no -S tag, so it loads without a distance measurer. Recognition then fails
  // and leaves the buffers alone.
  noMeasurer.String("NEW:MQDF").String("-N").String("LN").String("-F").String("GRA").String("-TRS").Zeros(2, 512);
  AddClass(noMeasurer, {Label(0), {1, 0}});
  COCRMQDF partial;
  ASSERT_TRUE(partial.Load(Write(noMeasurer)));
  EXPECT_FALSE(RecognizeInk(partial, labels, 1, &distance));
  EXPECT_EQ(std::string(labels, 3), "xxx");
}

TEST_F(MqdfTest, EachCharacterIsNearestToTheClassBuiltFromItsOwnFeatures) {
  // Means made of the prepared features of two pictures, through a transform of 16 rows.
  std::vector<double> transform(16 * 512);
  // A fixed sine pattern, so the transform, and with it every feature vector, is the same on each
  // run.
  for (std::size_t i = 0; i < transform.size(); ++i) transform[i] = std::sin(0.37 * double(i)) * 0.01;
  OcrMatrixPtr transformRecord = CreateOcrMatrix(kOcrDouble, 16, 512);
  std::copy(transform.begin(), transform.end(), transformRecord->As<double>());
  std::vector<std::uint8_t> bar(20 * 20, 0), ring(20 * 20, 0);
  for (int y = 2; y < 18; ++y)
    for (int x = 8; x < 12; ++x) bar[y * 20 + x] = 255;
  for (int y = 3; y < 17; ++y)
    for (int x = 3; x < 17; ++x)
      if (y < 6 || y > 13 || x < 6 || x > 13) ring[y * 20 + x] = 200;
  CLinearNormalizerImp normalizer;
  CGradientFeatureExtractorImp extractor;
  TemplateBytes t;
  t.String("NEW:RLDA_PLUS_MQDF").String("-N").String("LN").String("-F").String("GRA").String("-S").String("L2")
      .String("-TRS").Record(*transformRecord);
  int index = 0;
  for (const auto* picture : {&bar, &ring}) {
    // Uses the same preparation the engine applies, so each class mean equals the feature vector
    // its own picture produces.
    OcrMatrixPtr y = PrepareFeatureVector(picture->data(), 20, 20, normalizer, extractor, transformRecord.get(), false);
    ASSERT_NE(y, nullptr);
    ASSERT_EQ(y->rows, 16);
    ASSERT_EQ(y->cols, 1);
    // Each class has no eigenvectors (0 x 16 and 0 x 1 records), divisor 2 and constant 0.125. A
    // picture's own class then scores 0 / 2 + 0.125 = 0.125, and any other class scores more.
    t.String("+" + Label(index++)).Record(*y).Zeros(0, 16).Zeros(0, 1).Doubles(1, 1, {2}).Doubles(1, 1, {0.125});
  }
  COCRMQDF engine;
  ASSERT_TRUE(engine.Load(Write(t)));
  char labels[5];
  double distances[2];
  ASSERT_TRUE(engine.Recognize(bar.data(), 20, 20, labels, 2, distances));
  EXPECT_EQ(std::string(labels), Label(0) + Label(1));
  EXPECT_NEAR(distances[0], 0.125, 1e-9);
  EXPECT_GT(distances[1], 0.125);
  ASSERT_TRUE(engine.Recognize(ring.data(), 20, 20, labels, 2, distances));
  EXPECT_EQ(std::string(labels), Label(1) + Label(0));
  EXPECT_NEAR(distances[0], 0.125, 1e-9);
}

// Classes nearer each other than a byte of their means can tell apart, among classes far off:
// the coarse pass keeps the same classes as measuring every mean in floats. With no axes the fine
// pass is the distance in doubles, so the classes kept are what comes back.
TEST_F(MqdfTest, TheCoarsePassKeepsTheClassesNearestInFloats) {
  OcrMatrixPtr transform = CreateOcrMatrix(kOcrDouble, 32, 512);
  for (std::size_t i = 0; i < transform->Count(); ++i) transform->As<double>()[i] = std::sin(0.37 * double(i)) * 0.01;
  std::vector<std::uint8_t> bar(20 * 20, 0);
  for (int y = 2; y < 18; ++y)
    for (int x = 8; x < 12; ++x) bar[y * 20 + x] = 255;
  CLinearNormalizerImp normalizer;
  CGradientFeatureExtractorImp extractor;
  OcrMatrixPtr y = PrepareFeatureVector(bar.data(), 20, 20, normalizer, extractor, transform.get(), false);
  ASSERT_NE(y, nullptr);
  // The largest feature magnitude; both spreads below are scaled by it.
  const double peak = std::abs(*std::max_element(y->As<double>(), y->As<double>() + 32, [](double a, double b) {
    return std::abs(a) < std::abs(b);
  }));

  TemplateBytes t;
  t.String("NEW:RLDA_PLUS_MQDF").String("-N").String("LN").String("-F").String("GRA").String("-S").String("L2")
      .String("-TRS").Record(*transform);
  // Fixed seed, so the means and the expected order are the same on every run.
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  std::vector<std::vector<float>> means;
  std::vector<double> fine;
  const int classes = 300;
  for (int c = 0; c < classes; ++c) {
    // Most lie within a thousandth of a byte's step; every tenth far off.
    const double spread = c % 10 == 0 ? peak : peak / 127 * 1e-3;
    std::vector<double> mean(32);
    for (int i = 0; i < 32; ++i) mean[i] = y->As<double>()[i] + spread * normal(random);
    // c / 94 and c % 94 make 300 distinct two-byte labels, with first bytes 0xB0 to 0xB3.
    const std::string label{static_cast<char>(0xB0 + c / 94), static_cast<char>(0xA1 + c % 94)};
    // No axes, divisor 1 and constant 0, so the fine distance is the plain squared distance that
    // `fine` recomputes in doubles.
    t.String("+" + label).Doubles(32, 1, mean).Zeros(0, 32).Zeros(0, 1).Doubles(1, 1, {1}).Doubles(1, 1, {0});
    means.emplace_back(mean.begin(), mean.end());
    double d = 0;
    for (int i = 0; i < 32; ++i) d += (y->As<double>()[i] - mean[i]) * (y->As<double>()[i] - mean[i]);
    fine.push_back(d);
  }
  // What measuring every mean in floats keeps, in the fine pass's order.
  const std::vector<float> narrowed(y->As<double>(), y->As<double>() + 32);
  std::vector<int> order(classes);
  std::iota(order.begin(), order.end(), 0);
  std::vector<double> coarse(classes);
  for (int c = 0; c < classes; ++c)
    CreateDistanceMeasurer("L2")->MeasureFloatRows(means[c].data(), 1, 32, narrowed.data(), &coarse[c]);
  // Stable sorts keep file order among equal distances, matching the tie rule checked earlier.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return coarse[a] < coarse[b]; });
  // Keeps the 20 coarse candidates, the size of the coarse set.
  order.resize(20);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return fine[a] < fine[b]; });
  std::string expected;
  for (int c : order) expected += std::string{static_cast<char>(0xB0 + c / 94), static_cast<char>(0xA1 + c % 94)};

  COCRMQDF engine;
  ASSERT_TRUE(engine.Load(Write(t)));
  // 41 bytes: 20 two-byte labels and a terminator.
  char labels[41];
  ASSERT_TRUE(engine.Recognize(bar.data(), 20, 20, labels, 20, nullptr));
  EXPECT_EQ(std::string(labels), expected);
}

TEST_F(MqdfTest, DamagedTemplatesFailToLoad) {
  using Build = std::function<void(TemplateBytes&)>;
  // A template that loads. Most cases append one damaging record after it, so each failure comes
  // from that record alone.
  const auto good = [](TemplateBytes& t) { AddClass(Header(t), {Label(0), {1, 0}}); };
  struct Case { const char* what; Build build; };
  // Each case builds a whole file, and the loop below checks that Load refuses it, naming the case
  // if not.
  const Case cases[] = {
      {"truncated inside a class", [&](TemplateBytes& t) { good(t); t.Truncate(3); }},
      {"truncated header", [&](TemplateBytes& t) { good(t); t.Raw(std::string("\x01\0\0", 3)); }},
      {"negative size", [&](TemplateBytes& t) { good(t); t.Raw(std::string("\xff\xff\xff\xff\x02\0\0\0\x05\0\0\0", 12)); }},
      {"huge size", [&](TemplateBytes& t) { good(t); t.Raw(std::string("\xff\xff\xff\x7f\xff\xff\xff\x7f\x05\0\0\0", 12)); }},
      {"class before the kind", [](TemplateBytes& t) {
         t.String("-N").String("LN");
         AddClass(t, {Label(0), {1, 0}});
         t.String("NEW:MQDF");
       }},
      {"no class at all", [](TemplateBytes& t) { Header(t); }},
      {"mean longer than the transform", [](TemplateBytes& t) {
         // The mean has 3 entries, but the transform gives 2 features.
         Header(t).String("+" + Label(0)).Doubles(3, 1, {1, 0, 0}).Doubles(1, 3, {1, 0, 0}).Doubles(1, 1, {1})
             .Doubles(1, 1, {1}).Doubles(1, 1, {0});
       }},
      {"eigenvectors of another length", [](TemplateBytes& t) {
         Header(t).String("+" + Label(0)).Doubles(2, 1, {1, 0}).Doubles(1, 3, {1, 0, 0}).Doubles(1, 1, {1})
             .Doubles(1, 1, {1}).Doubles(1, 1, {0});
       }},
      {"fewer weights than eigenvectors", [](TemplateBytes& t) {
         // Two eigenvectors but only one weight.
         Header(t).String("+" + Label(0)).Doubles(2, 1, {1, 0}).Doubles(2, 2, {1, 0, 0, 1}).Doubles(1, 1, {1})
             .Doubles(1, 1, {1}).Doubles(1, 1, {0});
       }},
      {"zero divisor", [](TemplateBytes& t) { AddClass(Header(t), {Label(0), {1, 0}, 0, 0}); }},
      {"divisor not a double", [](TemplateBytes& t) {
         Header(t).String("+" + Label(0)).Doubles(2, 1, {1, 0}).Doubles(1, 2, {1, 0}).Doubles(1, 1, {1})
             .String("1").Doubles(1, 1, {0});
       }},
      {"one-byte label", [](TemplateBytes& t) { AddClass(Header(t), {"A", {1, 0}}); }},
      {"transform of another feature length", [](TemplateBytes& t) {
         t.String("NEW:MQDF").String("-N").String("LN").String("-F").String("GRA").String("-S").String("L2")
             .String("-TRS").Zeros(2, 100);
         AddClass(t, {Label(0), {1, 0}});
       }},
      {"unknown extractor", [&](TemplateBytes& t) { good(t); t.String("-F").String("XYZ"); }},
      {"Gabor waves longer than a character", [&](TemplateBytes& t) { good(t); t.String("-F").String("GAB:1:1:1000"); }},
      {"Gabor parameters beyond an int", [&](TemplateBytes& t) {
         good(t);
         t.String("-F").String("GBF:2000000:1:99999999999");
       }},
      {"tag without its name", [&](TemplateBytes& t) { good(t); t.String("-S"); }},
      {"top-level record that is no string", [&](TemplateBytes& t) { good(t); t.Zeros(1, 1); }},
      {"transform that is no matrix of doubles", [&](TemplateBytes& t) { good(t); t.String("-TRS").String("x"); }},
  };
  for (const Case& c : cases) {
    TemplateBytes t;
    c.build(t);
    COCRMQDF engine;
    EXPECT_FALSE(engine.Load(Write(t))) << c.what;
  }
  TemplateBytes sound;
  good(sound);
  // An untagged string and an unknown -T tag are both accepted.
  sound.String("a comment").String("-Tother");
  COCRMQDF engine;
  const auto soundPath = Write(sound);
  EXPECT_TRUE(engine.Load(soundPath));
  EXPECT_EQ(engine.ClassCount(), 1u);
  // Loading the same file again replaces the classes instead of adding to them, so the count stays
  // 1.
  EXPECT_TRUE(engine.Load(soundPath));
  EXPECT_EQ(engine.ClassCount(), 1u);
  EXPECT_FALSE(COCRMQDF().Load(folder_ / "missing.tpl"));
}

TEST_F(MqdfTest, HolderChoosesTheEngineFromTheFirstRecord) {
  TemplateBytes lower;
  // The kind is in lower case, and the handle still picks the MQDF engine.
  AddClass(Header(lower, "new:mqdf"), {Label(0), {1, 0}});
  COCRHandle handle;
  ASSERT_TRUE(handle.Initialize(Write(lower)));
  EXPECT_NE(dynamic_cast<COCRMQDF*>(handle.Engine()), nullptr);
  EXPECT_FALSE(handle.Initialize(Write(lower)));  // one engine per holder
  char labels[3];
  // A 2 x 2 image with two inked pixels is enough not to be blank. With the zero transform, the
  // single class is the answer.
  std::vector<std::uint8_t> image{0, 9, 9, 0};
  EXPECT_TRUE(handle.Recognize(image.data(), 2, 2, labels, 1, nullptr));
  EXPECT_EQ(std::string(labels), Label(0));
  // After Release the handle refuses to recognize; Destroy then drops the engine.
  handle.Release();
  EXPECT_FALSE(handle.Recognize(image.data(), 2, 2, labels, 1, nullptr));
  handle.Destroy();
  EXPECT_EQ(handle.Engine(), nullptr);

  struct Case { const char* what; TemplateBytes bytes; };
  // First records the handle cannot use: a matrix instead of a string, an unknown kind, or nothing
  // at all. Each must leave the handle with no engine.
  Case failing[] = {
      {"first record a 1 x 3 double matrix", TemplateBytes().Doubles(1, 3, {1, 2, 3})},
      {"unknown kind", TemplateBytes().String("OLD")},
      {"empty file", TemplateBytes()},
  };
  for (Case& c : failing) {
    COCRHandle h;
    EXPECT_FALSE(h.Initialize(Write(c.bytes))) << c.what;
    EXPECT_EQ(h.Engine(), nullptr) << c.what;
  }
  COCRHandle missing;
  EXPECT_FALSE(missing.Initialize(folder_ / "missing.tpl"));
}

// Release and Destroy on a handle that never loaded do nothing, and Recognize fails without
// writing the labels.
TEST(OcrHandle, ReleaseAndDestroyWithoutAnEngineAreHarmless) {
  COCRHandle handle;
  handle.Release();
  handle.Destroy();
  char labels[3] = {'x', 'x', 'x'};
  std::uint8_t ink = 1;
  EXPECT_FALSE(handle.Recognize(&ink, 1, 1, labels, 1, nullptr));
  EXPECT_EQ(labels[0], 'x');
}

TEST(OcrLabels, LeaveTheEngineAsUtf8) {
  EXPECT_EQ(OcrLabelToUtf8("\xB0\xA1"), "\xE5\x95\x8A");  // the first level-1 character
  EXPECT_EQ(OcrLabelToUtf8("\xA3\xB1"), "\xEF\xBC\x91");  // full-width digit one
  EXPECT_EQ(OcrLabelToUtf8("\xFF\xFF"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orvane::ocr
