/*
 * Checks how GrabProcessedImages turns what three cameras hand over into finished pictures, and
 * the helpers it scales by. Each CVideoController in the fixture is built from factories whose
 * FakeSource and FakeDisplay read one CameraState by reference. A test changes a camera's frames,
 * selection or resolution by writing to states[i] before the grab, and the settings choose the
 * view, the crop and the configured sizes. The expected widths and heights follow from the scale
 * factors traced in each test.
 */
#include "ui/grab_per_view.h"

#include <gtest/gtest.h>

#include "camera/frame.h"
#include "camera/video_controller.h"
#include "station_fixture.h"

namespace orvane::ui::testing {
namespace {

// What a camera hands the grab: its frames, its selection and its current resolution.
struct CameraState {
  // GetPicture and GetShownPicture return a copy of this; while it is empty, the grab gives
  // nothing.
  cv::Mat picture;
  // GrabStill hands this over when settings.stillCapture is set.
  cv::Mat still;
  // GetCroppedPictures returns this. The people cameras' pictures come from here, and an empty
  // vector leaves the portrait view without a picture.
  std::vector<cv::Mat> cropped;
  // Read as left, top, right and bottom: {30, 20, 150, 100} cuts 120 x 80.
  IntRect selection;
  // GetTrackRect returns this; false means no selection was drawn.
  bool hasSelection = false;
  // GetCurrentResolution reports this size, which the grab weighs against the configured size.
  int width = 0;
  int height = 0;
};

class FakeSource : public CVideoBaseClass {
 public:
  explicit FakeSource(const CameraState& state) : state_(state) {}
  int Open(const std::string&, const std::string&, const std::string&, platform::TargetHandle, bool, int) override {
    return kSuccess;
  }
  cv::Mat GrabStill() override { return state_.still.clone(); }
  void GetCurrentResolution(int* width, int* height) override {
    *width = state_.width;
    *height = state_.height;
  }

 private:
  // A reference, so the CameraState must outlive this source.
  const CameraState& state_;
};

class FakeDisplay : public CShowVideoPro {
 public:
  explicit FakeDisplay(const CameraState& state) : state_(state) {}
  QWidget* GetHWnd() const override { return nullptr; }
  bool Create(QWidget*, const IntRect&, platform::TargetHandle) override { return true; }
  void ApplyMargins(IntRect&) const override {}
  bool SetRotation(int) override { return true; }
  bool SetTrimMargins(int, int, int, int) override { return true; }
  void SetAutoCrop(bool, bool, float) override {}
  platform::MessageResult EnableTrackRect(bool) override { return 0; }
  bool GetTrackRect(IntRect* rect) override {
    *rect = state_.selection;
    return state_.hasSelection;
  }
  bool Show(bool) override { return true; }
  cv::Mat GetPicture() override { return state_.picture.clone(); }
  int ShownRotation() const override { return 0; }
  std::vector<cv::Mat> GetCroppedPictures() override { return state_.cropped; }
  bool CreateSubImageBox(const IntRect&) override { return true; }
  void DeleteSubImageBox() override {}
  bool GetRecordingPicture(cv::Mat*) override { return false; }
  cv::Mat GetShownPicture() override { return state_.picture.clone(); }
  CFrameSlot* RawSlot(int index) override { return &slots_[index]; }
  void SetRecording(bool) override {}
  bool IsRecording() const override { return false; }
  void SetFrameRateLimit(int) override {}

 private:
  const CameraState& state_;
  // RawSlot hands out pointers into these two slots.
  CFrameSlot slots_[2];
};

class GrabTest : public ::testing::Test {
 protected:
  GrabTest() {
    for (int i = 0; i < 3; ++i) {
      CVideoController::Factories factories;
      // Each factory captures i by value, so camera i's fakes always read states[i].
      factories.source = [this, i](int) { return std::make_unique<FakeSource>(states[i]); };
      factories.display = [this, i] { return std::make_unique<FakeDisplay>(states[i]); };
      controllers[i] = std::make_unique<CVideoController>(factories);
      controllers[i]->Init(true, 0);
      controllers[i]->OpenAndShow(nullptr, {}, "0000", "0000", "", 0, 0, 100, 100, false, 0);
    }
    settings.cropMode = 0;
    settings.xDpi = 300;
    settings.yDpi = 300;
    // A reference below ten turns the DPI factors off, so the tests start without them.
    settings.referenceDpi = -1.0f;
  }
  StationCameras All() const { return {controllers[0].get(), controllers[1].get(), controllers[2].get()}; }
  static cv::Mat Frame(int width, int height) { return cv::Mat(height, width, CV_8UC3, cv::Scalar(40, 90, 160)); }

  // Declared before controllers, so it is destroyed after them: the fakes inside the controllers
  // hold references into it.
  CameraState states[3];
  std::unique_ptr<CVideoController> controllers[3];
  CSysParam settings;
};

TEST(GrabFactors, DpiFactorsApplyOnlyWithAReferenceOfTenOrMore) {
  CSysParam settings;
  settings.xDpi = 300;
  settings.yDpi = 150;
  const struct {
    float reference;
    ScaleFactors expected;
  } cases[] = {{200.0f, {1.5 * 1.2, 0.75 * 1.2}}, {-1.0f, {1.2, 1.2}}, {0.0f, {1.2, 1.2}}, {5.0f, {1.2, 1.2}}};
  for (const auto& c : cases) {
    settings.referenceDpi = c.reference;
    const ScaleFactors factors = DpiFactors(settings, 1.2, 1.2);
    EXPECT_DOUBLE_EQ(factors.x, c.expected.x) << c.reference;
    EXPECT_DOUBLE_EQ(factors.y, c.expected.y) << c.reference;
  }
}

TEST(GrabFactors, SizesThatAreNoSizesGiveNoRescale) {
  EXPECT_DOUBLE_EQ(SizeRatio(3264, 2592), 3264.0 / 2592.0);
  // A width or height of zero or less gives a ratio of 1, so no rescale.
  EXPECT_DOUBLE_EQ(SizeRatio(0, 2592), 1.0);
  EXPECT_DOUBLE_EQ(SizeRatio(-1, 2592), 1.0);
  EXPECT_DOUBLE_EQ(SizeRatio(2592, 0), 1.0);
  // IsOff counts a ratio as off only when it is more than a thousandth from 1.
  EXPECT_FALSE(IsOff(0.999));
  EXPECT_FALSE(IsOff(1.001));
  EXPECT_TRUE(IsOff(0.9989));
  EXPECT_TRUE(IsOff(1.0011));
  // 31 x 1.5 = 46.5 and 41 x 0.5 = 20.5 come down to 46 and 20.
  EXPECT_EQ(ScaleRect({10, 20, 31, 41}, {1.5, 0.5}), (IntRect{15, 10, 46, 20}));
}

// The live frame of the document camera: the picture and the selection scaled alike.
struct LiveCase {
  const char* name;
  int configuredWidth;
  int frameWidth;
  int frameHeight;
  float referenceDpi;
  int expectedWidth;
  int expectedHeight;
};

class LiveGrabTest : public GrabTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveGrabTest, TheManualCutIsTakenWhereTheUserDrewIt) {
  const LiveCase& c = GetParam();
  states[0].picture = Frame(c.frameWidth, c.frameHeight);
  states[0].width = c.frameWidth;
  states[0].height = c.frameHeight;
  states[0].selection = {30, 20, 150, 100};
  states[0].hasSelection = true;
  settings.documentCamera.width = c.configuredWidth;
  settings.referenceDpi = c.referenceDpi;
  // Crop mode 2 takes the selection the user drew.
  settings.cropMode = 2;
  const std::vector<cv::Mat> pictures = GrabProcessedImages(settings, All());
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].cols, c.expectedWidth);
  EXPECT_EQ(pictures[0].rows, c.expectedHeight);
}

// For the size ratio case, 400 / 300 scales 30, 20, 150, 100 to 40, 26, 200, 133, a cut of 160 x
// 107. With a configured width of -1 the ratio is 1, so the DPI factors are not applied either.
INSTANTIATE_TEST_SUITE_P(
    Frames, LiveGrabTest,
    ::testing::Values(LiveCase{"same size", 300, 300, 200, -1.0f, 120, 80},
                      LiveCase{"size ratio", 400, 300, 200, -1.0f, 160, 107},
                      // 300 DPI against a reference of 200 doubles the ratio: the cut follows.
                      LiveCase{"through the reference dpi", 400, 300, 200, 200.0f, 240, 160},
                      // The DPI factors count only when the size changes.
                      LiveCase{"reference dpi without a size change", 300, 300, 200, 200.0f, 120, 80},
                      LiveCase{"no configured size", -1, 300, 200, 200.0f, 120, 80}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test names may hold only letters, digits and underscores, so the spaces become
      // underscores.
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST_F(GrabTest, AStillsLongerSideGoesToTheConfiguredWidth) {
  settings.stillCapture = true;
  settings.documentCamera.width = 400;
  states[0].still = Frame(200, 300);  // turned
  states[0].width = 1280;
  states[0].height = 960;
  const std::vector<cv::Mat> pictures = GrabProcessedImages(settings, All());
  ASSERT_EQ(pictures.size(), 1u);
  // The still's longer side, 300, goes to 400, so its 200 becomes 200 x 400 / 300 = 266.7, given
  // as 267. The ratio comes from the still, not from the camera's 1280 x 960.
  EXPECT_EQ(pictures[0].rows, 400);
  EXPECT_EQ(pictures[0].cols, 267);
}

TEST_F(GrabTest, AnEmptyGrabGivesNothing) {
  states[0].width = 300;
  // No picture has been set, and an empty frame gives an empty result rather than an empty
  // picture.
  EXPECT_TRUE(GrabProcessedImages(settings, All()).empty());
  states[0].picture = Frame(300, 200);
  // View mode 7 yields nothing even with a picture.
  settings.viewMode = 7;
  EXPECT_TRUE(GrabProcessedImages(settings, All()).empty());
  settings.viewMode = 1;
  // Without the other cameras' controllers, view mode 1 has nothing to grab.
  EXPECT_TRUE(GrabProcessedImages(settings, {controllers[0].get(), nullptr, nullptr}).empty());
}

TEST_F(GrabTest, PictureInPictureScalesATurnedFrameByTheCamerasOwnSides) {
  settings.viewMode = 3;
  settings.pictureInPicture = true;
  settings.documentCamera.width = 400;
  settings.documentCamera.height = 400;
  states[0].picture = Frame(150, 300);  // turned by 90 degrees
  states[0].width = 300;                // the camera's own width and height
  states[0].height = 200;
  const std::vector<cv::Mat> pictures = GrabProcessedImages(settings, All());
  ASSERT_EQ(pictures.size(), 1u);
  // Across by 400 / 200, down by 400 / 300.
  EXPECT_EQ(pictures[0].cols, 300);
  EXPECT_EQ(pictures[0].rows, 400);
}

TEST_F(GrabTest, ThePortraitSitsAboveThePageAndADeadSecondCameraGivesNothing) {
  settings.viewMode = 3;
  settings.pictureInPicture = false;
  states[0].picture = Frame(300, 200);
  states[0].width = 300;
  settings.documentCamera.width = 300;
  states[1].width = 100;
  states[1].height = 80;
  settings.portraitCamera.width = 100;
  settings.portraitCamera.height = 80;
  EXPECT_TRUE(GrabProcessedImages(settings, All()).empty()) << "the portrait display has no picture";
  states[1].cropped = {Frame(100, 80)};
  const std::vector<cv::Mat> pictures = GrabProcessedImages(settings, All());
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].cols, 300);
  // The page keeps its width of 300, and the portrait's 80 rows are added to the page's 200: 280.
  EXPECT_EQ(pictures[0].rows, 280);
}

// Shadow removal is for pages: the people cameras' pictures keep their colours in the views that
// show only them, where it would bleach faces white.
TEST_F(GrabTest, ThePeopleCamerasPicturesAreNotFreedOfShadows) {
  settings.shadowRemoval = true;
  settings.colorMode = 0;
  // Both people cameras get a 100 x 80 frame in the same fill as a page frame.
  for (int camera : {1, 2}) {
    states[camera].cropped = {Frame(100, 80)};
    states[camera].width = 100;
    states[camera].height = 80;
  }
  settings.portraitCamera.width = settings.thirdCamera.width = 100;
  settings.portraitCamera.height = settings.thirdCamera.height = 80;
  const struct {
    int viewMode;
    int rows;
  } cases[] = {{1, 80}, {2, 80}, {5, 160}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewMode);
    settings.viewMode = c.viewMode;
    const std::vector<cv::Mat> pictures = GrabProcessedImages(settings, All());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].rows, c.rows);
    const cv::Scalar mean = cv::mean(pictures[0]);
    // Each channel staying within 2 of the fill 40, 90, 160 shows that shadow removal left these
    // pictures alone.
    EXPECT_NEAR(mean[0], 40, 2);
    EXPECT_NEAR(mean[1], 90, 2);
    EXPECT_NEAR(mean[2], 160, 2);
  }
}

}  // namespace
}  // namespace orvane::ui::testing
