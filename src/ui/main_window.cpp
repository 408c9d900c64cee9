/*
 * The station's main window: it builds a right-hand panel of command buttons, radio groups, check
 * boxes and number fields, lays them out beside a preview area, and paints the thumbnail strip and
 * logo itself, since those are not widgets. Button clicks, accelerator keys and platform messages
 * all become commands that go through OnCommand. While a command runs (busy_), or before start-up
 * has finished, further commands queue in waiting_, with at most one picture-taking command of
 * each kind, and run after it. Once the queue drains, settings are saved, either at once or 500 ms
 * after a burst. Closing waits for a running command, asks about pages still collected, and ends
 * in Shutdown. Shutdown saves the settings once and releases the cameras, dialogs and thumbnails.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QIntValidator>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "camera/usb_camera.h"
#include "imaging/capture_saver.h"
#include "platform/hotplug_monitor.h"
#include "platform/message_ids.h"
#include "platform/sound_player.h"
#include "platform/special_folders.h"
#include "platform/user_notice.h"
#include "ui/key_repeat_filter.h"
#include "ui/orientation_thread.h"
#include "ui/continuous_shoot_dialog.h"
#include "ui/multi_page_dialog.h"
#include "ui/presenter.h"
#include "ui/show_image_dialog.h"
#include "ui/splash_dialog.h"
#include "ui/system_info_dialog.h"
#include "ui/video_to_file_dialog.h"

namespace orvane::ui {
namespace ids = platform::message_ids;

namespace {

// The fifteen command buttons, in the order the window keeps them, with their captions.
struct ButtonSpec {
  ControlId id;
  const char* caption;
};
// The order is relied on by index: buttons_[i] is made from entry i, so buttons_[11] is Capture
// and CreateControls enlarges its font by that index.
constexpr ButtonSpec kButtons[15] = {
    {ControlId::Settings, "系统参数"},   {ControlId::VideoParams, "视频参数"}, {ControlId::Exit, "退出程序"},
    {ControlId::RotateLeft, "L90"},      {ControlId::Rotate180, "180"},        {ControlId::RotateRight, "R90"},
    {ControlId::SwitchView, "切换"},     {ControlId::BrowseFolder, "浏览图像"}, {ControlId::Recognise, "文字识别"},
    {ControlId::Copy, "复       印"},    {ControlId::CaptureToPdf, "拍摄为PDF"}, {ControlId::Capture, "拍摄"},
    {ControlId::Focus, "曝光"},          {ControlId::Record, "录像"},          {ControlId::ContinuousShoot, "连续拍摄"},
};

// The controls the layout moves, in the window's order; -1 for an empty entry.
constexpr int kMovedControls[] = {1041, 1003, 1005, 1051, 1106, 1042, 1043, 1056, 1011, 1008, 1010, 1032,
                                  1081, 1052, 1058, 1057, 1089, 1108, 1099, 1109, 1060, 1033, 1053, 1045,
                                  1046, 1047, 1012, 1013, 1014, 1015, 1077, 1035, 1037, 1048, 1036, 1018,
                                  1023, 1024, 1034, 1083, -1,   -1,   -1,   1007, 1166, 1085};

// The window's size at construction; LayOut recomputes everything from the real size after that.
constexpr int kClientWidth = 1100;
constexpr int kClientHeight = 720;
// The right panel is this wide and sits 5 pixels from the right edge. At 1100 pixels wide it
// starts at x = 1100 - 205 - 5 = 890.
constexpr int kPanelWidth = 205;
// The preview starts 5 pixels right of this edge (x = 140), leaving the strip to its left for the
// thumbnails the window paints.
constexpr int kStripRight = 135;

// The window's own fill, with a slightly darker fill under each group frame, both drawn in
// paintEvent beneath the child controls.
const QColor kBackground(243, 243, 243);
const QColor kGroupBackground(238, 238, 238);

// Every caption literal in this file is UTF-8 text, so it goes through fromUtf8.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// The environment of the real program. Hooks left empty here (camera probe, clock, pause, device
// events, sound) are filled with their defaults by the constructor.
StationEnvironment StationEnvironment::Program(IPresenter& presenter) {
  StationEnvironment environment;
  environment.programFolder = platform::ProgramFolder();
  environment.settingsFile = platform::RoamingAppDataFolder() / "Sys.ini";
  environment.presenter = &presenter;
  environment.companionBus = platform::SessionBusAddress();
  return environment;
}

// Each hook the environment leaves empty gets its default first, so the rest of the window can
// call them without checking. target_ is created before CreateControls because the prefix combo
// box is handed it there.
COrvaneDlg::COrvaneDlg(StationEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
  if (!environment_.cameraProbe) environment_.cameraProbe = std::make_shared<UsbCameraProbe>();
  if (!environment_.localTime) environment_.localTime = NamingHooks::System().localTime;
  if (!environment_.pause) {
    environment_.pause = [](std::chrono::milliseconds duration) { platform::DispatchMessagesFor(duration); };
  }
  if (!environment_.deviceEvents) environment_.deviceEvents = DefaultDeviceEvents;
  if (!environment_.playSound) {
    // The player is owned by the window and the lambda holds its raw pointer, so the hook is only
    // valid while the window lives.
    soundPlayer_ = std::make_unique<platform::SoundPlayer>();
    environment_.playSound = [player = soundPlayer_.get()](const std::filesystem::path& file) { player->Play(file); };
  }
  models_ = std::make_unique<CCameraModelTable>(environment_.cameraProbe);
  target_ = platform::CreateTarget([this](const platform::Message& message) { return OnWndMsg(message); });
  setWindowTitle(Text(kDefaultStationCaption));
  setWindowIcon(QIcon(QStringLiteral(":/ui/application.png")));
  resize(kClientWidth, kClientHeight);
  setMinimumSize(900, 640);
  setMouseTracking(true);
  CreateControls();
  ConnectControls();
  LayOut();
  // Bursts of slider or index changes restart this single-shot timer. When it fires during a
  // command it saves nothing, because the command's own end in OnCommand saves.
  saveSettingsSoon_.setSingleShot(true);
  saveSettingsSoon_.setInterval(500);
  connect(&saveSettingsSoon_, &QTimer::timeout, this, [this] {
    if (!busy_) KeepSettingsSaved();
  });
}

// Shutdown returns at once if closeEvent or EndWithoutDisplay already ran it, so settings are
// written at most once. The handlers are emptied before the target they post to is destroyed.
COrvaneDlg::~COrvaneDlg() {
  Shutdown();
  platform::SetUserNoticeHandler({});
  imaging::SetCaptureMessageHandler({});
  // No message may reach the window once it starts going.
  platform::DestroyTarget(target_);
}

// A linear search in creation order; null for an id never made.
QWidget* COrvaneDlg::Control(ControlId id) const {
  for (const auto& [known, widget] : byId_)
    if (known == id) return widget;
  return nullptr;
}

// The widget is built with the window appended as its parent argument. The id and pointer go to
// byId_ for Control, and the owning pointer is kept in controls_.
template <class Widget, class... Args>
Widget& COrvaneDlg::Make(ControlId id, Args&&... args) {
  auto widget = std::make_unique<Widget>(std::forward<Args>(args)..., this);
  Widget& made = *widget;
  byId_.emplace_back(id, &made);
  controls_.push_back(std::move(widget));
  return made;
}

void COrvaneDlg::CreateControls() {
  preview_ = &Make<QFrame>(ControlId::Preview);
  preview_->setFrameShape(QFrame::StyledPanel);
  // The group frames first, so that what they frame lies above them.
  for (const auto& [id, caption] : {std::pair{ControlId::CameraGroup, "视频控制"}, std::pair{ControlId::NamingGroup, "命名方式"},
                                    std::pair{ControlId::CropGroup, "图像切边"}, std::pair{ControlId::ColourGroup, "图像类型"}}) {
    Make<QGroupBox>(id, Text(caption));
  }
  for (int i = 0; i < 15; ++i) buttons_[i] = &Make<CFxButton>(kButtons[i].id, Text(kButtons[i].caption));
  buttons_[11]->setDefault(false);
  // The Capture button's caption is bold and 1.3 times the size, e.g. 9 pt becomes 11.7 pt.
  QFont captureFont = buttons_[11]->font();
  captureFont.setBold(true);
  captureFont.setPointSizeF(captureFont.pointSizeF() * 1.3);
  buttons_[11]->setFont(captureFont);
  ConfigureCommandButtons();

  Make<QLabel>(ControlId::ExposureLabel, Text("曝光度"));
  exposureEdit_ = &Make<QLineEdit>(ControlId::ExposureEdit);
  exposureEdit_->setReadOnly(true);
  Make<QCheckBox>(ControlId::AutoExposure, Text("自动"));
  exposureSlider_ = &Make<QSlider>(ControlId::ExposureSlider, Qt::Horizontal);

  // Button ids 0, 1 and 2 follow the order below. UpdateData reads checkedId as the naming mode
  // and OnNamingMode receives the same numbers.
  namingGroup_ = std::make_unique<QButtonGroup>();
  int mode = 0;
  for (const auto& [id, caption] : {std::pair{ControlId::NamingPrefix, "固定前缀"}, std::pair{ControlId::NamingDate, "时间命名"},
                                    std::pair{ControlId::NamingFree, "自由命名"}}) {
    namingGroup_->addButton(&Make<QRadioButton>(id, Text(caption)), mode++);
  }
  Make<QLabel>(ControlId::PrefixLabel, Text("前缀："));
  prefixCombo_ = &Make<CMyComboBox>(ControlId::PrefixCombo);
  prefixCombo_->SetMainWindow(target_);
  prefixCombo_->SetPrefixEditor([this] { return EditPrefixes(); });
  Make<QLabel>(ControlId::IndexLabel, Text("序号："));
  indexEdit_ = &Make<QLineEdit>(ControlId::RunningIndex);
  // The upper bound of nine nines keeps any accepted number within an int, which UpdateData parses
  // with toInt.
  indexValidator_ = std::make_unique<QIntValidator>(0, 999999999);
  indexEdit_->setValidator(indexValidator_.get());

  // Ids 0 to 2 here match the cropMode values set by OnCropNone, OnCropAuto and OnCropCustom.
  cropGroup_ = std::make_unique<QButtonGroup>();
  int crop = 0;
  for (const auto& [id, caption] : {std::pair{ControlId::CropNone, "不切边"}, std::pair{ControlId::CropAuto, "校正去边"},
                                    std::pair{ControlId::CropCustom, "自定义"}}) {
    cropGroup_->addButton(&Make<QRadioButton>(id, Text(caption)), crop++);
  }
  // Ids 0 to 3 match the modes RunCommand passes to OnColorMode.
  colourGroup_ = std::make_unique<QButtonGroup>();
  int colour = 0;
  for (const auto& [id, caption] : {std::pair{ControlId::Colour, "彩色"}, std::pair{ControlId::Grey, "灰度"},
                                    std::pair{ControlId::BlackAndWhite, "黑白"}, std::pair{ControlId::Negative, "反色"}}) {
    colourGroup_->addButton(&Make<QRadioButton>(id, Text(caption)), colour++);
  }
  for (const auto& [id, caption] : {std::pair{ControlId::TwoInOne, "合并图像"}, std::pair{ControlId::Barcode, "条形码识别"},
                                    std::pair{ControlId::OnePdf, "存储为同一PDF文件"},
                                    std::pair{ControlId::MultipageTiff, "存储为多页TIF文件"}}) {
    Make<QCheckBox>(id, Text(caption));
  }
  notice_ = &Make<QLabel>(ControlId::Notice);

  // The keys of the window must reach its accelerators, also from the two number fields.
  indexEdit_->installEventFilter(this);
  exposureEdit_->installEventFilter(this);
  // Entries past the end of kMovedControls are filled with -1, the same mark the list uses for an
  // empty entry.
  for (std::size_t i = 0; i < controlIdTable_.size(); ++i)
    controlIdTable_[i] = i < std::size(kMovedControls) ? kMovedControls[i] : -1;
}

void COrvaneDlg::ConnectControls() {
  // The fifteen command buttons call OnCommand directly, without the filling_ guard the other
  // controls get below.
  for (const ButtonSpec& spec : kButtons) {
    connect(static_cast<QPushButton*>(Control(spec.id)), &QPushButton::clicked, this,
            [this, id = spec.id] { OnCommand(id); });
  }
  // Each of these clicks is dropped while filling_ is set, that is while UpdateData(false) writes
  // the controls.
  const auto onClick = [this](ControlId id) {
    connect(static_cast<QAbstractButton*>(Control(id)), &QAbstractButton::clicked, this, [this, id] {
      if (!filling_) OnCommand(id);
    });
  };
  for (ControlId id : {ControlId::NamingPrefix, ControlId::NamingDate, ControlId::NamingFree, ControlId::CropNone,
                       ControlId::CropAuto, ControlId::CropCustom, ControlId::Colour, ControlId::Grey,
                       ControlId::BlackAndWhite, ControlId::Negative, ControlId::Barcode, ControlId::AutoExposure,
                       ControlId::TwoInOne, ControlId::OnePdf, ControlId::MultipageTiff}) {
    onClick(id);
  }
  connect(indexEdit_, &QLineEdit::textEdited, this, [this] {
    if (!filling_) OnCommand(ControlId::RunningIndex);
  });
  // valueChanged fires for every step of a drag, so these come in bursts. ComesInBursts then
  // defers the settings save to the timer.
  connect(exposureSlider_, &QSlider::valueChanged, this, [this] {
    if (!filling_) OnCommand(ControlId::ExposureSlider);
  });
}

// Everything except the thumbnails is recomputed from the current size. The panel is a column
// whose y advances by each row's height plus a small gap: buttons at 10, camera group at 41,
// naming group at 163, browse at 275, crop at 303, colour at 353, check boxes at 403 and Capture
// at 470. The last button ends at 598, inside the 640-pixel minimum height.
void COrvaneDlg::LayOut() {
  const int w = width();
  const int h = height();
  const int panel = w - kPanelWidth - 5;
  const auto place = [this](ControlId id, int x, int y, int width, int height) {
    if (QWidget* widget = Control(id)) widget->setGeometry(x, y, width, height);
  };
  // At 1100 by 720 the preview is 890 - 135 - 13 = 742 wide and 680 high, with the notice line
  // below it.
  place(ControlId::Preview, kStripRight + 5, 10, panel - kStripRight - 13, h - 40);
  place(ControlId::Notice, kStripRight + 5, h - 26, panel - kStripRight - 13, 20);

  // (205 - 10) / 3 = 65, so the three buttons sit at panel, panel + 70 and panel + 140; the last
  // ends at panel + 205.
  const int third = (kPanelWidth - 10) / 3;
  int y = 10;
  place(ControlId::Settings, panel, y, third, 26);
  place(ControlId::VideoParams, panel + third + 5, y, third, 26);
  place(ControlId::Exit, panel + 2 * (third + 5), y, third, 26);
  y += 31;
  place(ControlId::CameraGroup, panel, y, kPanelWidth, 118);
  place(ControlId::ExposureLabel, panel + 8, y + 18, 50, 22);
  place(ControlId::ExposureEdit, panel + 60, y + 18, 50, 22);
  place(ControlId::AutoExposure, panel + 120, y + 18, 75, 22);
  place(ControlId::ExposureSlider, panel + 8, y + 42, kPanelWidth - 16, 20);
  // (205 - 16 - 9) / 4 = 45: four 45-pixel buttons 3 apart, from panel + 8 to panel + 197.
  const int quarter = (kPanelWidth - 16 - 9) / 4;
  place(ControlId::RotateLeft, panel + 8, y + 64, quarter, 24);
  place(ControlId::Rotate180, panel + 8 + (quarter + 3), y + 64, quarter, 24);
  place(ControlId::RotateRight, panel + 8 + 2 * (quarter + 3), y + 64, quarter, 24);
  place(ControlId::SwitchView, panel + 8 + 3 * (quarter + 3), y + 64, quarter, 24);
  place(ControlId::Focus, panel + 8, y + 91, kPanelWidth - 16, 22);
  y += 122;
  place(ControlId::NamingGroup, panel, y, kPanelWidth, 108);
  place(ControlId::NamingPrefix, panel + 8, y + 18, 92, 22);
  place(ControlId::NamingDate, panel + 104, y + 18, 92, 22);
  place(ControlId::NamingFree, panel + 8, y + 40, 92, 22);
  place(ControlId::PrefixLabel, panel + 8, y + 63, 45, 22);
  place(ControlId::PrefixCombo, panel + 55, y + 63, kPanelWidth - 63, 22);
  place(ControlId::IndexLabel, panel + 8, y + 86, 45, 20);
  place(ControlId::RunningIndex, panel + 55, y + 86, kPanelWidth - 63, 20);
  y += 112;
  place(ControlId::BrowseFolder, panel, y, kPanelWidth, 24);
  y += 28;
  place(ControlId::CropGroup, panel, y, kPanelWidth, 46);
  y += 50;
  place(ControlId::ColourGroup, panel, y, kPanelWidth, 46);
  PlaceRadioRows();
  y += 50;
  place(ControlId::TwoInOne, panel + 4, y, 95, 21);
  place(ControlId::Barcode, panel + 100, y, 105, 21);
  place(ControlId::OnePdf, panel + 4, y + 21, kPanelWidth - 4, 21);
  place(ControlId::MultipageTiff, panel + 4, y + 42, kPanelWidth - 4, 21);
  y += 67;
  // (205 - 5) / 2 = 100: two buttons of 100 with a 5-pixel gap fill the 205-pixel panel.
  const int half = (kPanelWidth - 5) / 2;
  place(ControlId::Capture, panel, y, kPanelWidth, 38);
  y += 42;
  place(ControlId::CaptureToPdf, panel, y, half, 26);
  place(ControlId::Copy, panel + half + 5, y, half, 26);
  y += 30;
  place(ControlId::Recognise, panel, y, half, 26);
  place(ControlId::Record, panel + half + 5, y, half, 26);
  y += 30;
  place(ControlId::ContinuousShoot, panel, y, kPanelWidth, 26);

  // The preview area grows with the window; the thumbnail strip keeps the place start-up gave it.
  const QRect area = preview_->geometry();
  // Stored as left, top, right, bottom with right = left + width, e.g. 140 + 742 = 882.
  displayRect_ = {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

void COrvaneDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
  // The cameras of the view take their places in the new preview area.
  if (initialised_) SetViewMode(settings_.viewMode);
  update();
}

// Painted in layers: background, then group areas, then thumbnails, then the logo on top. The
// child controls are drawn above all of it by Qt.
void COrvaneDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  for (ControlId group : {ControlId::CameraGroup, ControlId::NamingGroup, ControlId::CropGroup, ControlId::ColourGroup}) {
    painter.fillRect(Control(group)->geometry(), kGroupBackground);
  }
  for (const auto& thumbnail : thumbnails_) thumbnail->Draw(painter);
  if (logo_) logo_->Draw(painter);
}

void COrvaneDlg::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  lastMouse_ = point;
  bool hand = false;
  // Every thumbnail sees every move so each can update its hover. Once one reports the point
  // inside, || skips OnSetCursor for the rest, which changes nothing since that call is const.
  for (const auto& thumbnail : thumbnails_) {
    thumbnail->OnMouseMove(point);
    hand = hand || thumbnail->OnSetCursor(point);
  }
  if (logo_) logo_->OnMouseMove(point);
  if (hand) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
}

void COrvaneDlg::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // Only thumbnails take the right button; the logo reacts to left presses only.
  if (event->button() == Qt::RightButton) {
    lastMouse_ = point;
    for (const auto& thumbnail : thumbnails_) thumbnail->OnRButtonDown(point);
  } else if (event->button() == Qt::LeftButton && event->type() != QEvent::MouseButtonDblClick) {
    // A double click's second press is no new click: the picture or the link opens once.
    for (const auto& thumbnail : thumbnails_) thumbnail->OnLButtonDown(point);
    if (logo_) logo_->OnLinkClick(point);
  }
}

void COrvaneDlg::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left release can complete a thumbnail's click, which needs a left press seen inside
  // first.
  if (event->button() != Qt::LeftButton) return;
  const QPoint point = event->position().toPoint();
  for (const auto& thumbnail : thumbnails_) thumbnail->OnLButtonUp(point);
}

// Installed only on the running-index and exposure fields. Swallowing ShortcutOverride keeps the
// field from claiming the key, so a window shortcut such as Space or P still fires while the field
// has focus. Digits and the listed editing keys are let through to the field. Only the key is
// checked, not modifiers, so Ctrl+E counts as non-digit.
bool COrvaneDlg::eventFilter(QObject* watched, QEvent* event) {
  // A number field would take the accelerators' letters and the space for itself; it only takes
  // digits, so everything else goes to the window's keys.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool digitOrEditing = (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9) ||
                                key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                                key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
                                key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
    if (!digitOrEditing) return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Each command has two keys, all window-wide. The same combinations are handed to the
// KeyRepeatFilter, which compares a press's key plus its Shift/Ctrl/Alt/Meta state against this
// list. A key added here therefore gets its repeats suppressed only if its combination is written
// exactly as the shortcut's.
void COrvaneDlg::CreateAccelerators() {
  const std::pair<QKeyCombination, ControlId> keys[] = {
      {Qt::Key_Space, ControlId::CaptureKey},          {Qt::CTRL | Qt::Key_E, ControlId::CaptureKey},
      {Qt::CTRL | Qt::Key_Q, ControlId::CaptureToPdfKey}, {Qt::Key_O, ControlId::CaptureToPdfKey},
      {Qt::Key_P, ControlId::MiddleKey},               {Qt::CTRL | Qt::Key_W, ControlId::MiddleKey},
  };
  std::vector<QKeyCombination> commandKeys;
  for (const auto& [key, id] : keys) {
    auto shortcut = std::make_unique<QShortcut>(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut.get(), &QShortcut::activated, this, [this, id] { OnCommand(id); });
    accelerators_.push_back(std::move(shortcut));
    commandKeys.push_back(key);
  }
  // A key held down takes one picture, prints one copy: one command for each press, not one for
  // every repeat the keyboard sends.
  keyRepeats_ = std::make_unique<KeyRepeatFilter>(std::move(commandKeys));
}

// ---- Commands and messages ----

namespace {

// The commands that take a picture, by kind: the keys do what their buttons do.
std::optional<ControlId> PictureTaking(ControlId id) {
  switch (id) {
    case ControlId::Capture:
    case ControlId::CaptureKey: return ControlId::Capture;
    case ControlId::CaptureToPdf:
    case ControlId::CaptureToPdfKey: return ControlId::CaptureToPdf;
    default: return std::nullopt;
  }
}

// Changes that come in bursts, saved once the burst pauses.
bool ComesInBursts(ControlId id) { return id == ControlId::ExposureSlider || id == ControlId::RunningIndex; }

}  // namespace

// Example: while a still is awaited, Capture is queued, a Space press (CaptureKey, same kind) is
// dropped, and two RotateLeft clicks are both queued. After the running command, Capture and both
// rotations run in order. Only picture-taking commands are deduplicated.
void COrvaneDlg::OnCommand(ControlId id) {
  if (busy_ || !initialised_) {
    // The camera's button pressed again, or the continuous-shooting clock, while a still is
    // awaited: one picture of a kind waits for the running command, not one for every press.
    const std::optional<ControlId> kind = PictureTaking(id);
    const auto sameKind = [&kind](ControlId waiting) { return PictureTaking(waiting) == kind; };
    if (kind && std::any_of(waiting_.begin(), waiting_.end(), sameKind)) return;
    waiting_.push_back(id);
    return;
  }
  busy_ = true;
  // The save is deferred only if every command of this round is a slider or index change; any
  // other command saves at once and cancels a pending deferred save.
  bool burst = ComesInBursts(id);
  RunCommand(id);
  // The queue drains in arrival order, including commands queued by the commands run here. It
  // stops if Shutdown ran meanwhile (for instance when the display went), and the clear below then
  // drops the rest.
  while (!waiting_.empty() && !shutDown_) {
    const ControlId next = waiting_.front();
    waiting_.pop_front();
    burst = burst && ComesInBursts(next);
    RunCommand(next);
  }
  waiting_.clear();
  busy_ = false;
  if (burst) {
    saveSettingsSoon_.start();
  } else {
    saveSettingsSoon_.stop();
    KeepSettingsSaved();
  }
  // closeEvent only records a close asked for during a command (the Exit button included, since it
  // runs while busy_). The window closes here, after the queue has drained and settings are saved.
  if (closeWanted_) {
    closeWanted_ = false;
    close();
  }
}

// Rotations go clockwise by 90 per step, and left is +270. From 0: RotateLeft gives 270, then
// Rotate180 gives (270 + 180) % 360 = 90.
void COrvaneDlg::RunCommand(ControlId id) {
  switch (id) {
    case ControlId::Capture:
    case ControlId::CaptureKey: OnCapture(); break;
    case ControlId::Recognise: OnRecognizeText(); break;
    case ControlId::CaptureToPdf:
    case ControlId::CaptureToPdfKey: OnCaptureToPdf(); break;
    case ControlId::Copy: OnCopy(); break;
    case ControlId::TwoInOne: On2in1(); break;
    case ControlId::OnePdf: OnMultiPdf(); break;
    case ControlId::MultipageTiff: OnMultiTif(); break;
    case ControlId::Exit: close(); break;
    case ControlId::RotateLeft: Rotate(270); break;
    case ControlId::Rotate180: Rotate(180); break;
    case ControlId::RotateRight: Rotate(90); break;
    case ControlId::CropNone: OnCropNone(); break;
    case ControlId::CropAuto: OnCropAuto(); break;
    case ControlId::CropCustom: OnCropCustom(); break;
    case ControlId::Colour: OnColorMode(0); break;
    case ControlId::Grey: OnColorMode(1); break;
    case ControlId::BlackAndWhite: OnColorMode(2); break;
    case ControlId::Negative: OnColorMode(3); break;
    case ControlId::NamingPrefix: OnNamingMode(0); break;
    case ControlId::NamingDate: OnNamingMode(1); break;
    case ControlId::NamingFree: OnNamingMode(2); break;
    case ControlId::RunningIndex: OnIndexChanged(); break;
    case ControlId::Barcode: OnBarcodeCheck(); break;
    case ControlId::ExposureSlider: OnExposureSlider(exposureSlider_->value()); break;
    case ControlId::AutoExposure: OnAutoExposure(); break;
    case ControlId::Focus: OnFocusNudge(); break;
    case ControlId::VideoParams: OnVideoParams(); break;
    case ControlId::BrowseFolder: OnBrowseFolder(); break;
    case ControlId::MiddleKey: OnMiddleKey(); break;
    case ControlId::Record: OnRecordVideo(); break;
    case ControlId::Settings: OnSystemSettings(); break;
    case ControlId::ContinuousShoot: OpenContinuousShoot(); break;
    case ControlId::FormatPage:
      if (document_) document_->ShowFormatPage(this, settings_.language);
      break;
    case ControlId::SwitchView: OnSwitchView(); break;
    case ControlId::DeviceChange: OnDeviceChange(); break;
    case ControlId::CollectedPages: OfferCollectedPages(); break;
    case ControlId::DropCollectedPages: DropComposer(); break;
    case ControlId::ThumbnailOpen: OnOpenThumbnail(); break;
    case ControlId::ThumbnailDelete: OnDeleteThumbnail(); break;
    default:
      // Commands of windows the station does not offer.
      break;
  }
}

// The camera's snapshot button goes through OnCommand like the Capture button, so it is queued and
// deduplicated the same way. Most messages return 0; the prefix and device-change messages return
// 1, and the others return whatever their handlers give.
platform::MessageResult COrvaneDlg::OnWndMsg(const platform::Message& message) {
  switch (message.id) {
    case ids::kSnapshotButton:
      OnCommand(ControlId::Capture);
      return 0;
    case ids::kContinuousShoot:
      return OnContinuousShootMsg(message.wParam);
    case ids::kMultiPageClosed:
      return OnMultiPageDone(message.wParam);
    case ids::kMergeDone:
      return OnMergeDone(message.wParam);
    case ids::kPrefixChanged:
      OnPrefixChanged();
      return 1;
    case ids::kImageButtonClick:
      // wParam carries the clicked button's identifier and lParam the kind of click it posted.
      OnThumbnailClick(static_cast<int>(message.wParam), message.lParam);
      return 0;
    case ids::kCalibrateDpi:
      return CalibrateDpi();
    case ids::kDeviceChange:
      // Not while a command waits on the camera (a still, a recording): it runs after it.
      OnCommand(ControlId::DeviceChange);
      return 1;
    case ids::kMainIgnored:
      return 0;
    case ids::kOrientationResult:
      OnOrientationResult(message);
      return 0;
    case ids::kShareImagePath:
      return OnShareImagePath();
    default:
      return 0;
  }
}

// Three outcomes. While a command runs, the close is only noted and happens at the end of
// OnCommand. Otherwise collected pages are asked about unless a signal is closing the window.
// Refusal keeps the window open; agreement or a signal leads to Shutdown.
void COrvaneDlg::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // A command is waiting for a still or a recording runs: the window closes once it has
    // finished, and a recording is finished now.
    closeWanted_ = true;
    if (recording_ != nullptr) recording_->reject();
    // An open settings window is left as by Cancel.
    if (settingsDialog_ != nullptr) settingsDialog_->reject();
    event->ignore();
    return;
  }
  if (!closingOnSignal_) {
    // Pages still collected are asked about as unticking their box asks; what arrives meanwhile
    // waits as it does during a command.
    busy_ = true;
    // && stops at the first refusal: if the composer's pages are kept, the merge dialog is not
    // asked.
    const bool agreed = DropComposer() && DropMergeDialog();
    busy_ = false;
    // A signal while the user was asked closes all the same, and keeps what is left.
    if (!agreed && !closingOnSignal_) {
      closeWanted_ = false;
      event->ignore();
      // Commands queued while the question was open did not run, because busy_ was set. The first
      // is started here, and OnCommand drains the rest; if another command is already running,
      // that one will drain them.
      QTimer::singleShot(0, this, [this] {
        if (waiting_.empty() || busy_) return;
        const ControlId next = waiting_.front();
        waiting_.pop_front();
        OnCommand(next);
      });
      return;
    }
  }
  Shutdown();
  event->accept();
}

void COrvaneDlg::CloseOnSignal() {
  closingOnSignal_ = true;
  // A session that ends waits for nobody: what the station is asking or showing is closed as its
  // close box would close it (a question is cancelled, the recognition window closed), so that the
  // command waiting on it ends and the window closes after it.
  CloseModalWindows();
  close();
}

// Closes the topmost modal window repeatedly until none is left or the main window itself is the
// modal one. If a window stays modal after being asked to close, the loop stops rather than asking
// it forever.
void COrvaneDlg::CloseModalWindows() {
  for (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this;) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    else modal->close();
    QWidget* next = QApplication::activeModalWidget();
    if (next == modal) break;
    modal = next;
  }
}

// Runs at most once, as Shutdown does. Setting closingOnSignal_ makes a closeEvent arriving later
// skip the questions about collected pages.
void COrvaneDlg::EndWithoutDisplay() {
  if (shutDown_) return;
  closingOnSignal_ = true;
  const bool recording = recording_ != nullptr;
  // The recording first, whatever stands above it; the settings window is left as by Cancel.
  if (recording) recording_->reject();
  if (settingsDialog_ != nullptr) settingsDialog_->reject();
  CloseModalWindows();
  if (recording) {
    // As after the recording's dialog: the next capture has a number of its own.
    ++settings_.runningIndex;
    ++runningIndexShown_;
    UpdateData(false);
  }
  // Another command midway may hold settings of its own (capture to PDF saves as JPEG).
  sysIniAsSaved_ = busy_ && !recording;
  Shutdown();
}

// ---- Data exchange ----

void COrvaneDlg::UpdateData(bool saveAndValidate) {
  auto* barcode = static_cast<QCheckBox*>(Control(ControlId::Barcode));
  if (saveAndValidate) {
    settings_.recognizeBarcode = barcode->isChecked();
    exposureShown_ = exposureEdit_->text().toInt();
    bool number = false;
    const int index = indexEdit_->text().toInt(&number);
    if (number) runningIndexShown_ = index;
    namingRadio_ = std::max(0, namingGroup_->checkedId());
    return;
  }
  // filling_ stays set while the controls are written, so the connected handlers ignore any clicks
  // or edits this causes.
  filling_ = true;
  const QSignalBlocker blockBarcode(barcode);
  barcode->setChecked(settings_.recognizeBarcode);
  exposureEdit_->setText(QString::number(exposureShown_));
  indexEdit_->setText(QString::number(runningIndexShown_));
  if (QAbstractButton* radio = namingGroup_->button(namingRadio_)) radio->setChecked(true);
  filling_ = false;
}

// Copies the panel's naming values into settings_. UpdateData(true) should run first so the shown
// fields are current, as SettingsToKeep does.
void COrvaneDlg::SyncNaming() {
  settings_.runningIndex = runningIndexShown_;
  settings_.namingMode = namingRadio_;
  settings_.prefix = prefixCombo_->CurrentPrefix();
}

// An unknown language changes nothing: neither the window's texts nor the thumbnails' language.
void COrvaneDlg::SetMessageLanguage(int language) {
  if (std::optional<CMessageTexts> texts = MessageTextsFor(language)) texts_ = std::move(*texts);
  else return;
  for (const auto& thumbnail : thumbnails_) thumbnail->SetLanguage(language);
}

// ---- The panel ----

CVideoController* COrvaneDlg::ActiveCamera() const {
  switch (settings_.viewMode) {
    case 1:
    case 5: return portrait_.get();
    case 2: return third_.get();
    default: return document_.get();
  }
}

// Follows the same mapping as ActiveCamera, so each camera keeps its own rotation in rotation_.
int& COrvaneDlg::ActiveRotation() {
  switch (settings_.viewMode) {
    case 1:
    case 5: return rotation_[1];
    case 2: return rotation_[2];
    default: return rotation_[0];
  }
}

void COrvaneDlg::Rotate(int step) {
  CVideoController* camera = ActiveCamera();
  // Without a camera for the view, the stored rotation stays as it is.
  if (camera == nullptr) return;
  int& rotation = ActiveRotation();
  rotation = (rotation + step) % 360;
  camera->SetRotation(rotation);
}

void COrvaneDlg::OnCropNone() {
  // Each crop handler acts only when its own radio is checked, so a click that left it unchecked
  // changes nothing.
  if (!static_cast<QRadioButton*>(Control(ControlId::CropNone))->isChecked()) return;
  settings_.cropMode = 0;
  if (CVideoController* camera = ActiveCamera()) {
    camera->EnableTrackRect(false);
    camera->SetAutoCrop(false, false, 0.03f);
  }
}

void COrvaneDlg::OnCropAuto() {
  if (!static_cast<QRadioButton*>(Control(ControlId::CropAuto))->isChecked()) return;
  settings_.cropMode = 1;
  CVideoController* camera = ActiveCamera();
  if (camera == nullptr) return;
  camera->EnableTrackRect(false);
  // Only the document camera uses the keep-every-document setting and the smaller value; the other
  // cameras get the same arguments as the other crop modes.
  if (camera == document_.get()) camera->SetAutoCrop(true, settings_.keepEveryDocument, 0.01f);
  else camera->SetAutoCrop(true, false, 0.03f);
}

void COrvaneDlg::OnCropCustom() {
  // Requires the document camera even when the view's active camera is another one.
  if (!document_) return;
  if (!static_cast<QRadioButton*>(Control(ControlId::CropCustom))->isChecked()) return;
  settings_.cropMode = 2;
  if (CVideoController* camera = ActiveCamera()) {
    camera->SetAutoCrop(false, false, 0.03f);
    camera->EnableTrackRect(true);
  }
}

void COrvaneDlg::OnColorMode(int mode) {
  if (mode <= 1) UpdateData(true);
  settings_.colorMode = mode;
  ShareSettingsWithMergeDialog();
}

void COrvaneDlg::OnNamingMode(int mode) {
  namingRadio_ = mode;
  // The prefix and running index only matter, and are only editable, in prefix naming (mode 0).
  prefixCombo_->setEnabled(mode == 0);
  indexEdit_->setEnabled(mode == 0);
}

void COrvaneDlg::OnIndexChanged() {
  UpdateData(true);
  settings_.runningIndex = runningIndexShown_;
}

void COrvaneDlg::OnBarcodeCheck() { UpdateData(true); }

// A new prefix restarts numbering at 0. It saves at once unless a command is running, whose end in
// OnCommand saves instead.
void COrvaneDlg::OnPrefixChanged() {
  runningIndexShown_ = 0;
  settings_.runningIndex = 0;
  UpdateData(false);
  if (!busy_) KeepSettingsSaved();
}

// Function 1 toggles the barcode box with its signals blocked, so OnBarcodeCheck does not run.
// settings_ picks up the new state at the next UpdateData(true), which the save after this command
// performs. Function 0 copies, and any other value does nothing.
void COrvaneDlg::OnMiddleKey() {
  if (settings_.middleKeyFunction == 1) {
    auto* barcode = static_cast<QCheckBox*>(Control(ControlId::Barcode));
    const QSignalBlocker quiet(barcode);
    barcode->setChecked(!barcode->isChecked());
  } else if (settings_.middleKeyFunction == 0) {
    OnCopy();
  }
}

// Moves one step toward the slider per call and snaps the slider back to that step, e.g. at 3 a
// jump to 7 sets 4. The camera's control 4 then gets that value, and the field and settings follow
// through ShowExposure.
void COrvaneDlg::OnExposureSlider(int position) {
  if (!document_ || position == exposurePosition_) return;
  exposurePosition_ += position > exposurePosition_ ? 1 : -1;
  {
    const QSignalBlocker quiet(exposureSlider_);
    exposureSlider_->setValue(exposurePosition_);
  }
  document_->SetCameraControl(4, exposurePosition_);
  ShowExposure(exposurePosition_);
}

// Keeps settings_, the slider position, the shown field and exposurePosition_ equal; the slider is
// written with signals blocked so OnExposureSlider does not fire again.
void COrvaneDlg::ShowExposure(int value) {
  settings_.exposure = value;
  exposurePosition_ = value;
  exposureShown_ = value;
  {
    const QSignalBlocker quiet(exposureSlider_);
    exposureSlider_->setValue(value);
  }
  UpdateData(false);
}

// Ticking the box disables the slider and writes 10 to control 4. Unticking reads the camera's
// current value, shows it and writes it back, then enables the slider.
void COrvaneDlg::OnAutoExposure() {
  if (!document_) return;
  if (static_cast<QCheckBox*>(Control(ControlId::AutoExposure))->isChecked()) {
    exposureSlider_->setEnabled(false);
    settings_.autoExposure = true;
    document_->SetCameraControl(4, 10);
    return;
  }
  settings_.autoExposure = false;
  long value = 0;
  long flags = 0;
  document_->GetCameraControl(4, &value, &flags);
  ShowExposure(static_cast<int>(value));
  document_->SetCameraControl(4, value);
  exposureSlider_->setEnabled(true);
}

void COrvaneDlg::OnFocusNudge() {
  // Only for a document camera of kind 5, and only when its control 6 reports a range.
  if (!document_ || settings_.documentCamera.kind != 5) return;
  PropertyRange range;
  if (document_->GetCameraControlRange(6, &range) != kSuccess) return;
  FocusOnce(range);
}

void COrvaneDlg::FocusOnce(const PropertyRange& range) {
  // Above the range is automatic focus; once it has settled, its value is kept by hand.
  document_->SetCameraControl(6, range.maximum + 10);
  // The wait is half the document camera's width in milliseconds, e.g. 1920 gives 960 ms; a zero
  // or negative width gives no wait, since Pause skips it.
  Pause(std::chrono::milliseconds(std::max(0, settings_.documentCamera.width / 2)));
  long value = 0;
  long flags = 0;
  document_->GetCameraControl(6, &value, &flags);
  document_->SetCameraControl(6, value);
}

// In views 1 and 5 both the portrait and the third camera show their pages; in view 2 only the
// third does. For the document camera, control 4 is read back after its page closes and the panel
// follows it: flags equal to kPropertyAuto tick the automatic box and disable the slider.
void COrvaneDlg::OnVideoParams() {
  switch (settings_.viewMode) {
    case 1:
    case 5:
      if (portrait_) portrait_->ShowDevicePage(this, settings_.language);
      if (third_) third_->ShowDevicePage(this, settings_.language);
      return;
    case 2:
      if (third_) third_->ShowDevicePage(this, settings_.language);
      return;
    default:
      break;
  }
  if (!document_) return;
  document_->ShowDevicePage(this, settings_.language);
  long value = 0;
  long flags = 0;
  document_->GetCameraControl(4, &value, &flags);
  const bool automatic = flags == kPropertyAuto;
  settings_.autoExposure = automatic;
  exposureSlider_->setEnabled(!automatic);
  static_cast<QCheckBox*>(Control(ControlId::AutoExposure))->setChecked(automatic);
  ShowExposure(static_cast<int>(value));
}

// Whether the folder opened is not checked; with the display gone the presenter opens nothing.
void COrvaneDlg::OnBrowseFolder() { environment_.presenter->OpenFolder(settings_.currentStorageFolder); }

// ---- Shutdown ----

void COrvaneDlg::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // No device change may arrive, and nothing read through a camera, while the cameras go.
  hotplug_.reset();
  StopCameraReaders();
  saveSettingsSoon_.stop();
  if (settingsLoaded_ && !sysIniAsSaved_) {
    settings_ = SettingsToKeep();
    // savedSettings_ is only updated when the write succeeds.
    if (settings_.Save()) savedSettings_ = settings_;
  }
  // The pages a composer or the merge dialog still holds stay where the captures saved them.
  NoteCollectedPages();
  composer_.reset();
  mergeDialog_.reset();
  document_.reset();
  logo_.reset();
  portrait_.reset();
  third_.reset();
  thumbnails_.clear();
  splash_.reset();
  CloseCompanions();
  // Stopped recognition runs end at their next look at the stop.
  stoppedRecognitions_.clear();
}

// Reads the panel and copies the crop rectangles the cameras report. last ends up as the
// portrait's rectangle when it has one, otherwise the document's. A manual crop whose last
// rectangle has no width is kept as crop mode 0. The rotation is reduced modulo 360, e.g. 450
// becomes 90.
CSysParam COrvaneDlg::SettingsToKeep() {
  UpdateData(true);
  SyncNaming();
  CSysParam kept = settings_;
  // The rectangle read last decides whether a manual crop has anything to keep.
  IntRect last;
  if (document_ && document_->GetTrackRect(&last)) kept.documentCrop = {last.left, last.top, last.right, last.bottom};
  if (portrait_ && portrait_->GetTrackRect(&last)) kept.portraitCrop = {last.left, last.top, last.right, last.bottom};
  const bool manual = static_cast<QRadioButton*>(Control(ControlId::CropCustom))->isChecked();
  if (manual && last.left >= last.right) kept.cropMode = 0;
  kept.rotation %= 360;
  return kept;
}

// Nothing is written before the settings were loaded, after Shutdown, or when nothing differs from
// what was last written.
void COrvaneDlg::KeepSettingsSaved() {
  if (!settingsLoaded_ || shutDown_) return;
  CSysParam kept = SettingsToKeep();
  if (kept == savedSettings_) return;
  // A file that cannot be written now is tried again at the next change.
  if (kept.Save()) savedSettings_ = std::move(kept);
}

// Used on a termination signal and at a session's end, when the window may not get to close
// normally.
void COrvaneDlg::SaveWhatItCan() {
  if (shutDown_) return;
  NoteCollectedPages();
  // A command midway may hold settings of its own for a moment (capture to PDF saves as JPEG).
  if (!busy_) KeepSettingsSaved();
}

// Zero or negative durations return at once without calling the pause hook.
void COrvaneDlg::Pause(std::chrono::milliseconds duration) {
  if (duration.count() > 0) environment_.pause(duration);
}

}  // namespace orvane::ui
