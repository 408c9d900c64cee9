/*
 * Keeps an ordered list of page files, shows four of them at a time in image-button slots, and on
 * Combine writes them all into one PDF or one multipage TIFF. Slot clicks arrive as messages on
 * the dialog's own target and open the page menu, whose delete and move actions edit pages_ and
 * redraw through ShowPages(-1). Every change to the pages, and the close itself, goes through
 * TellPagesChanged. Close posts the closed message to the owner only once, guarded by finished_.
 * Cancel either drops the pages at once or leaves the owner to ask the user, and the owner then
 * finishes the job by calling Drop.
 */
#include "ui/multi_page_dialog.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <opencv2/core.hpp>

#include "imaging/capture_pipeline.h"
#include "imaging/image_file.h"
#include "imaging/pdf_document.h"
#include "imaging/tiff_writer.h"
#include "platform/file_io.h"
#include "platform/message_ids.h"
#include "ui/message_texts.h"
#include "ui/presenter.h"

namespace orvane::ui {
namespace {
namespace fs = std::filesystem;
namespace ids = platform::message_ids;

// One language's captions, picked through TextColumn; the four tips are assigned in SetLanguage in
// the button order firstGroup_, previous_, next_, nextGroup_.
struct Texts {
  const char* title;
  const char* combine;
  const char* cancel;
  const char* tips[4];  // <<, <, >, >>
  const char* failed;   // followed by the file's name
  const char* remove;   // the page menu: delete the page,
  const char* insert;   // ... move it,
  // The "%1" is filled by QString::arg with the 1-based page position k + 1 in OnPageMenu.
  const char* before;   // ... before page %1
};

constexpr Texts kTexts[3] = {
    {"存为多页文件", "合并图像", "取消", {"前一组", "前一张", "后一张", "后一组"},
     "无法写入多页文件，所有页面都已保留：", "删除", "插入", "%1之前"},
    {"儲存到多頁文件", "組合圖像", "取消", {"前四張", "前一張", "後一張", "后四張"},
     "無法寫入多頁檔案，所有頁面都已保留：", "刪除", "插入", "%1之前"},
    {"Save in MultiPage File", "Combine", "Cancel", {"Last Four", "Last One", "Next One", "Next Four"},
     "The multipage file could not be written; every page was kept: ", "Delete", "Move", "Before %1"},
};

// Slot i's top is kSlotTop + (kSlotHeight + kSlotSpacing) * i, so the four slots start at 30, 181,
// 332 and 483.
constexpr int kSlotLeft = 25;
constexpr int kSlotTop = 30;
constexpr int kSlotSpacing = 5;
// Base of the data tagged on each insert action: page k's action carries kInsertBefore + k, while
// its handler uses the captured k.
constexpr platform::WParam kInsertBefore = 32787;

// What the pages themselves hold, as the TIFF's pages are to be written.
enum class PageKind { kBlackAndWhite, kGrey, kColour };

// A picture as LoadImageFile gives it (BGR, grey replicated): colour when any pixel's channels
// differ, black and white when every sample is 0 or 255, grey otherwise.
PageKind KindOf(const cv::Mat& bgr) {
  // Stays true only while every sample seen is 0 or 255; the first pixel with unequal channels
  // ends the scan as colour.
  bool twoLevels = true;
  for (int y = 0; y < bgr.rows; ++y) {
    const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
    for (int x = 0; x < bgr.cols; ++x) {
      const cv::Vec3b& pixel = row[x];
      if (pixel[0] != pixel[1] || pixel[1] != pixel[2]) return PageKind::kColour;
      twoLevels = twoLevels && (pixel[0] == 0 || pixel[0] == 255);
    }
  }
  return twoLevels ? PageKind::kBlackAndWhite : PageKind::kGrey;
}

// The DPI a page's file states, else the configured one: the TIFF's page states what the page was
// captured at.
std::pair<int, int> PageDpi(const fs::path& page, const CSysParam& settings) {
  // Any exception while reading, an unread file or a file stating no resolution all fall back to
  // the settings' DPI.
  std::optional<imaging::Resolution> stated;
  try {
    if (const std::optional<std::string> bytes =
            platform::ReadWholeFile(page, platform::kMaxReadBytes, nullptr, platform::Reading::kOwnFile))
      stated = imaging::StatedResolution(*bytes);
  } catch (const std::exception&) {
    // No memory to read the file once more: the page states the configured DPI.
  }
  if (!stated) return {settings.xDpi, settings.yDpi};
  // Rounded to the nearest integer, so a stated 299.7 becomes 300.
  return {static_cast<int>(std::lround(stated->x)), static_cast<int>(std::lround(stated->y))};
}

// Restores the cursor on every way out.
struct WaitCursor {
  // Qt keeps override cursors on a stack, and the destructor pops this one even when WritePdf or
  // WriteTiff returns early or throws.
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

CMultiPageDlg::CMultiPageDlg(platform::TargetHandle ownerTarget, int mode, int language, IPresenter& presenter,
                             QWidget* parent)
    : QDialog(parent), owner_(ownerTarget), presenter_(presenter), mode_(mode), language_(language) {
  // Created first, because the slots built in OnInitDialog post their clicks to this target.
  target_ = platform::CreateTarget([this](const platform::Message& message) { return OnMessage(message); });
  setMouseTracking(true);
  // Width 179 less the 5-pixel margins and three 3-pixel gaps, split four ways: (129 + 50 - 10 -
  // 9) / 4 = 40, so the buttons sit at x = 5, 48, 91 and 134, and the last ends at 174.
  const int buttonWidth = (kSlotWidth + 2 * kSlotLeft - 10 - 3 * 3) / 4;
  int x = 5;
  for (QPushButton* button : {&firstGroup_, &previous_, &next_, &nextGroup_}) {
    button->setGeometry(x, 4, buttonWidth, 22);
    x += buttonWidth + 3;
  }
  firstGroup_.setText(QStringLiteral("<<"));
  previous_.setText(QStringLiteral("<"));
  next_.setText(QStringLiteral(">"));
  nextGroup_.setText(QStringLiteral(">>"));
  // 30 + 4 * (146 + 5) + 5 = 639; Combine and Cancel are each (179 - 15) / 2 = 82 wide, and the
  // window is fixed at 179 x 670.
  const int bottom = kSlotTop + kSlots * (kSlotHeight + kSlotSpacing) + 5;
  const int width = kSlotWidth + 2 * kSlotLeft;
  combine_.setGeometry(5, bottom, (width - 15) / 2, 26);
  cancel_.setGeometry(10 + (width - 15) / 2, bottom, (width - 15) / 2, 26);
  setFixedSize(width, bottom + 31);
  // Tool tips in blue, as the other station windows show them.
  setStyleSheet(QStringLiteral("QToolTip { color: #0000ff; }"));
  // About 94% opaque.
  setWindowOpacity(240.0 / 255.0);

  connect(&firstGroup_, &QPushButton::clicked, this, [this] { OnPreviousGroup(); });
  connect(&previous_, &QPushButton::clicked, this, [this] { OnPrevious(); });
  connect(&next_, &QPushButton::clicked, this, [this] { OnNext(); });
  connect(&nextGroup_, &QPushButton::clicked, this, [this] { OnNextGroup(); });
  connect(&combine_, &QPushButton::clicked, this, [this] { OnCombine(); });
  connect(&cancel_, &QPushButton::clicked, this, [this] { reject(); });
  // The page menu; its texts come with the language.
  connect(pageMenu_.addAction(QString()), &QAction::triggered, this, [this] { OnDeletePage(); });
  pageMenu_.addMenu(&insertMenu_);
  SetLanguage(language);
}

CMultiPageDlg::~CMultiPageDlg() {
  // No click may reach the window once it starts going.
  platform::DestroyTarget(target_);
}

// Returns nullptr only for a value outside the enum.
QPushButton* CMultiPageDlg::Button(Control id) {
  switch (id) {
    case Control::kNext: return &next_;
    case Control::kNextGroup: return &nextGroup_;
    case Control::kCombine: return &combine_;
    case Control::kCancel: return &cancel_;
    case Control::kPrevious: return &previous_;
    case Control::kPreviousGroup: return &firstGroup_;
  }
  return nullptr;
}

void CMultiPageDlg::SetLanguage(int language) {
  const Texts& texts = kTexts[TextColumn(language)];
  setWindowTitle(QString::fromUtf8(texts.title));
  combine_.setText(QString::fromUtf8(texts.combine));
  cancel_.setText(QString::fromUtf8(texts.cancel));
  QPushButton* const tipped[4] = {&firstGroup_, &previous_, &next_, &nextGroup_};
  for (int i = 0; i < 4; ++i) tipped[i]->setToolTip(QString::fromUtf8(texts.tips[i]));
  failedText_ = texts.failed;
  pageMenu_.actions().front()->setText(QString::fromUtf8(texts.remove));
  insertMenu_.setTitle(QString::fromUtf8(texts.insert));
  beforeText_ = QString::fromUtf8(texts.before);
}

void CMultiPageDlg::SetOutputPath(const fs::path& path, bool replace) {
  outputPath_ = path;
  replace_ = replace;
}

// The slots exist only from here on; before this, slots_[0] is null and ShowPages returns at once,
// so pages added earlier are only stored. The slot index is passed to Init and comes back as the
// click message's wParam.
void CMultiPageDlg::OnInitDialog() {
  for (int i = 0; i < kSlots; ++i) {
    auto slot = std::make_unique<CImageButton>();
    const int top = kSlotTop + (kSlotHeight + kSlotSpacing) * i;
    slot->Init(ids::kImageButtonClick, i, kSlotLeft, top, kSlotLeft + kSlotWidth, top + kSlotHeight, this, target_,
               &presenter_, true);
    slot->SetLanguage(language_);
    slots_[static_cast<std::size_t>(i)] = std::move(slot);
  }
  ShowPages(-1);
}

void CMultiPageDlg::AddPage(const fs::path& path) {
  // A duplicate is an equal path value, compared as std::filesystem::path compares.
  if (std::find(pages_.begin(), pages_.end(), path) != pages_.end()) return;
  pages_.push_back(path);
  ShowPages(-1);
  TellPagesChanged();
}

void CMultiPageDlg::ShowPages(int start) {
  if (!slots_[0]) return;
  const int pages = static_cast<int>(pages_.size());
  // A start past the end leaves the slots as they are; -1 with no pages clears all four.
  if (start >= pages) return;
  for (int i = 0; i < kSlots; ++i) {
    CImageButton& slot = *slots_[static_cast<std::size_t>(i)];
    slot.Clear();
    slot.LoadBitmapResource(kEmptyThumbnailPicture);
    slotPages_[static_cast<std::size_t>(i)] = -1;
  }
  // -1 shows the last four: with 6 pages, start becomes 2 and the slots show pages 2 to 5.
  if (start < 0) start = pages > kSlots ? pages - kSlots : 0;
  for (int i = 0; i < kSlots && start + i < pages; ++i) {
    CImageButton& slot = *slots_[static_cast<std::size_t>(i)];
    const int page = start + i;
    slotPages_[static_cast<std::size_t>(i)] = page;
    // The number given is the 0-based page index.
    slot.SetNumber(page);
    // A page that cannot be read leaves its slot without a picture.
    slot.LoadFile(pages_[static_cast<std::size_t>(page)]);
  }
  update();
}

void CMultiPageDlg::OnNext() {
  const int pages = static_cast<int>(pages_.size());
  // No-op when every page fits or the last slot already shows the last page; with 6 pages showing
  // 1 to 4, this shows 2 to 5.
  if (pages <= kSlots || slotPages_[kSlots - 1] == pages - 1) return;
  ShowPages(slotPages_[0] + 1);
}

void CMultiPageDlg::OnPrevious() {
  if (static_cast<int>(pages_.size()) <= kSlots || slotPages_[0] == 0) return;
  ShowPages(slotPages_[0] - 1);
}

void CMultiPageDlg::OnNextGroup() {
  const int pages = static_cast<int>(pages_.size());
  const int first = slotPages_[0];
  if (pages <= kSlots || first >= pages - kSlots) return;
  // Clamped so the last group stays full: 10 pages showing 3 to 6 gives min(7, 6) = 6, so pages 6
  // to 9 are shown.
  ShowPages(std::min(first + kSlots, pages - kSlots));
}

void CMultiPageDlg::OnPreviousGroup() {
  const int first = slotPages_[0];
  if (static_cast<int>(pages_.size()) <= kSlots || first == 0) return;
  // Showing 2 to 5 gives max(-2, 0) = 0.
  ShowPages(std::max(first - kSlots, 0));
}

platform::MessageResult CMultiPageDlg::OnMessage(const platform::Message& message) {
  // wParam is the slot index given at Init, and lParam the kind of click.
  if (message.id == ids::kImageButtonClick) OnPageMenu(message.wParam, message.lParam);
  return 0;
}

void CMultiPageDlg::OnPageMenu(platform::WParam slot, platform::LParam kind) {
  // Only right clicks on a slot that maps to a page count, and none once the composer has
  // finished.
  if (kind != ids::kRightClick || finished_ || slot >= pages_.size() || slot >= kSlots) return;
  menuSlot_ = static_cast<int>(slot);
  // Rebuilt on every popup with one entry per current page, so the entries follow the page count.
  insertMenu_.clear();
  for (std::size_t k = 0; k < pages_.size(); ++k) {
    QAction* before = insertMenu_.addAction(beforeText_.arg(k + 1));
    before->setData(static_cast<qulonglong>(kInsertBefore + k));
    connect(before, &QAction::triggered, this, [this, k] { MovePage(static_cast<int>(k)); });
  }
  // lastMouse_ was recorded in mousePressEvent before the slots saw the right press.
  pageMenu_.popup(mapToGlobal(lastMouse_));
}

void CMultiPageDlg::OnDeletePage() {
  // Cleared first, so a second trigger of a stale menu does nothing.
  const int slot = menuSlot_;
  menuSlot_ = -1;
  if (slot < 0 || slot >= kSlots) return;
  const int page = slotPages_[static_cast<std::size_t>(slot)];
  if (page < 0 || page >= static_cast<int>(pages_.size())) return;
  // The user deleted the page: its file goes at once.
  std::error_code ignored;
  // A failed removal is ignored; the page leaves the list either way.
  fs::remove(pages_[static_cast<std::size_t>(page)], ignored);
  pages_.erase(pages_.begin() + page);
  ShowPages(-1);
  TellPagesChanged();
}

void CMultiPageDlg::MovePage(int target) {
  const int slot = menuSlot_;
  menuSlot_ = -1;
  if (slot < 0 || slot >= kSlots) return;
  const int page = slotPages_[static_cast<std::size_t>(slot)];
  const int pages = static_cast<int>(pages_.size());
  if (page < 0 || page >= pages || target < 0 || target >= pages || page == target) return;
  // Erased, then inserted at target, so target is the page's final index: A B C D with page 0
  // moved to target 2 gives B C A D.
  fs::path moved = std::move(pages_[static_cast<std::size_t>(page)]);
  pages_.erase(pages_.begin() + page);
  pages_.insert(pages_.begin() + target, std::move(moved));
  ShowPages(-1);
  TellPagesChanged();
}

std::optional<platform::FilePlacement> CMultiPageDlg::OutputPlacement(const fs::path& output) const {
  // The output's folder, checked once more and held for the writing: a link put in its place
  // since the name was chosen receives nothing.
  platform::Folder folder = settings_.OpenFolderOf(output);
  if (!folder) return std::nullopt;
  // replace_ selects the placement that overwrites; otherwise NewCaptureFile's placement is used,
  // which moves to the next free name. Either is bound to the held folder.
  return (replace_ ? platform::FilePlacement::Replacing() : imaging::NewCaptureFile()).In(std::move(folder));
}

bool CMultiPageDlg::WritePdf() {
  imaging::CPdfWriter writer;
  // May change the name, so the placement is made for writer.path() and not for outputPath_. The
  // whole PDF uses the settings' DPI, while the TIFF takes each page's own DPI.
  writer.EnsurePdfExtension(outputPath_);
  writer.SetResolution(settings_.xDpi, settings_.yDpi);
  const std::optional<platform::FilePlacement> placement = OutputPlacement(writer.path());
  // CreatePdfFromImages reports success as 0 and fills written_.
  return placement && writer.CreatePdfFromImages(pages_, *placement, &written_) == 0;
}

bool CMultiPageDlg::WriteTiff() {
  // The kind of every page from what the pages hold: any colour page makes the file colour,
  // black-and-white pages alone make it Group 4, anything else grey. The pages are read one at a
  // time, so a long book never lies in memory whole.
  PageKind kind = PageKind::kBlackAndWhite;
  for (const fs::path& page : pages_) {
    const cv::Mat picture = imaging::LoadImageFile(page, nullptr, platform::Reading::kOwnFile);
    if (picture.empty()) return false;
    // std::max relies on the enum order black-and-white < grey < colour, so the strongest kind
    // seen so far wins.
    kind = std::max(kind, KindOf(picture));
    if (kind == PageKind::kColour) break;
  }
  imaging::CTiffWriter writer;
  const std::optional<platform::FilePlacement> placement = OutputPlacement(outputPath_);
  if (!placement || !writer.Open(outputPath_, 1, *placement)) return false;
  for (const fs::path& page : pages_) {
    cv::Mat picture = imaging::LoadImageFile(page, nullptr, platform::Reading::kOwnFile);
    if (picture.empty()) return false;
    int pageKind = imaging::CTiffWriter::kColorJpeg;
    if (kind != PageKind::kColour) {
      cv::Mat grey;
      // Grey is replicated across the channels, so channel 0 holds the whole page.
      cv::extractChannel(picture, grey, 0);
      picture = grey;
      pageKind = kind == PageKind::kGrey ? imaging::CTiffWriter::kGreyJpeg : imaging::CTiffWriter::kBlackAndWhite;
    }
    const auto [xDpi, yDpi] = PageDpi(page, settings_);
    // Set before each append, so every page carries its own DPI.
    writer.SetResolution(xDpi, yDpi);
    if (!writer.AppendMatPage(picture, outputPath_, pageKind)) return false;
  }
  if (!writer.Close()) return false;
  // Set only after Close succeeds, so a failed write leaves written_ as OnCombine clears it.
  written_ = writer.WrittenPath();
  return true;
}

void CMultiPageDlg::OnCombine() {
  if (finished_) return;
  if (pages_.empty()) {
    // Nothing to write and nothing to keep.
    Close();
    return;
  }
  bool written = false;
  {
    const WaitCursor wait;
    written = mode_ == kPdf ? WritePdf() : WriteTiff();
  }
  if (!written) {
    written_.clear();
    // Every page and the window are kept; the message names outputPath_, which for a PDF may lack
    // the extension that was added.
    presenter_.ShowMessage(this, failedText_ + outputPath_.string(), StationCaption(), MessageIcon::kError);
    return;
  }
  // The pages are discarded before Close, so the listener first sees the empty list and is then
  // told once more at the close.
  DiscardPages();
  Close();
}

void CMultiPageDlg::reject() {
  // A finished composer, an empty page list, or settings that keep originals go straight to Drop.
  // Otherwise the window stays open until the owner calls Drop.
  if (!finished_ && !pages_.empty() && !settings_.keepMergeSources) {
    // The files would go: the user is asked first, as unticking the box asks.
    platform::Post(owner_, ids::kMultiPageClosed, kDropAsked, 0);
    return;
  }
  Drop();
}

void CMultiPageDlg::Drop() {
  if (!finished_) DiscardPages();
  Close();
}

void CMultiPageDlg::DiscardPages() {
  // With no pages, returns without telling the listener.
  if (pages_.empty()) return;
  if (!settings_.keepMergeSources) {
    for (const fs::path& page : pages_) {
      std::error_code ignored;
      fs::remove(page, ignored);
    }
  }
  pages_.clear();
  TellPagesChanged();
}

void CMultiPageDlg::Close() {
  // Hides the window on every call, using the base reject rather than the override, so no request
  // to the owner is posted again.
  QDialog::reject();
  if (finished_) return;
  finished_ = true;
  platform::Post(owner_, ids::kMultiPageClosed, 0, 0);
  TellPagesChanged();
}

void CMultiPageDlg::TellPagesChanged() {
  if (pagesChanged_) pagesChanged_();
}

void CMultiPageDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  // Drawn over the base paint with one painter, in slot order.
  for (const auto& slot : slots_)
    if (slot) slot->Draw(painter);
}

void CMultiPageDlg::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  bool hand = false;
  for (const auto& slot : slots_)
    if (slot) hand = slot->OnMouseMove(point) || hand;
  if (hand) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
  QDialog::mouseMoveEvent(event);
}

void CMultiPageDlg::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    lastMouse_ = point;
    for (const auto& slot : slots_)
      if (slot) slot->OnRButtonDown(point);
  } else if (event->button() == Qt::LeftButton && event->type() != QEvent::MouseButtonDblClick) {
    for (const auto& slot : slots_)
      if (slot) slot->OnLButtonDown(point);
  }
  QDialog::mousePressEvent(event);
}

void CMultiPageDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint point = event->position().toPoint();
    for (const auto& slot : slots_)
      if (slot) slot->OnLButtonUp(point);
  }
  QDialog::mouseReleaseEvent(event);
}

}  // namespace orvane::ui
