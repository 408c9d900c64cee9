// Capture to PDF, copy, and the collection of pages: the two-in-one merge dialog and the
// multipage composer, the three boxes that choose between them and their closing messages.
#include <QCheckBox>
#include <QSignalBlocker>
#include <QString>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "imaging/capture_pipeline.h"
#include "imaging/image_file.h"
#include "imaging/printing/print_module.h"
#include "platform/file_io.h"
#include "platform/special_folders.h"
#include "ui/dialog_placement.h"
#include "ui/main_window.h"
#include "ui/multi_page_dialog.h"
#include "ui/presenter.h"
#include "ui/print_dialog_chooser.h"
#include "ui/show_image_dialog.h"

namespace orvane::ui {
namespace fs = std::filesystem;

bool COrvaneDlg::Ticked(ControlId box) const { return static_cast<QCheckBox*>(Control(box))->isChecked(); }

void COrvaneDlg::SetTicked(ControlId box, bool ticked) {
  auto* check = static_cast<QCheckBox*>(Control(box));
  const QSignalBlocker quiet(check);
  check->setChecked(ticked);
}

bool COrvaneDlg::MergeDialogOpen() const { return mergeDialog_ && !mergeDialog_->Finished(); }
bool COrvaneDlg::ComposerOpen() const { return composer_ && !composer_->Finished(); }

void COrvaneDlg::ShareSettingsWithMergeDialog() {
  if (MergeDialogOpen()) mergeDialog_->SetSettings(settings_);
}

fs::path COrvaneDlg::CollectionOutput(std::string_view extension, const imaging::CCaptureImageHelper& pipeline,
                                      bool* replace) {
  fs::path output = settings_.BuildFileName(extension, Naming());
  if (output.empty()) return {};
  *replace = replaceConfirmed_;
  if (settings_.recognizeBarcode) {
    if (!pipeline.CollectedCodes().empty()) {
      // The collected codes can all stand as a file name.
      output = output.parent_path() / pipeline.CollectedCodes().front();
      *replace = false;
    } else {
      environment_.presenter->ShowMessage(this, texts_.barcodeName, StationCaption(), MessageIcon::kError);
    }
  }
  return output;
}

bool COrvaneDlg::HandToMergeDialog(const std::vector<fs::path>& saved, const imaging::CCaptureImageHelper& pipeline) {
  ForgetMergeDialog();
  if (mergeDialog_) {
    for (const fs::path& path : saved) mergeDialog_->LoadPreview(path);
  } else {
    bool replace = false;
    const fs::path output = CollectionOutput({}, pipeline, &replace);
    if (output.empty()) return false;
    mergeDialog_ = std::make_unique<CShowImageDlg>(
        1, target_, [this](const fs::path& merged) { SetMergedFile(merged); }, settings_.language,
        *environment_.presenter, this);
    mergeDialog_->SetPicturesChanged([this] { NoteCollectedPages(); });
    mergeDialog_->SetSettings(settings_);
    for (const fs::path& path : saved) mergeDialog_->LoadPreview(path);
    mergeDialog_->SetSettings(settings_);
    mergeDialog_->SetOutputPath(output);
    mergeDialog_->OnInitDialog();
    // The keys stay with the main window: the next capture is a Space away.
    mergeDialog_->setAttribute(Qt::WA_ShowWithoutActivating);
    mergeDialog_->show();
    PlaceOverBottom(*mergeDialog_, PreviewOnScreen());
    activateWindow();
  }
  mergeDialog_->update();
  return true;
}

bool COrvaneDlg::HandToComposer(int mode, const std::vector<fs::path>& saved,
                                const imaging::CCaptureImageHelper& pipeline) {
  ForgetComposer();
  for (const fs::path& path : saved) {
    if (!composer_) {
      const bool pdf = mode == CMultiPageDlg::kPdf;
      bool replace = false;
      fs::path output = CollectionOutput(pdf ? "pdf" : "tif", pipeline, &replace);
      if (output.empty()) return false;
      output += pdf ? ".pdf" : ".tif";
      composer_ = std::make_unique<CMultiPageDlg>(target_, mode, settings_.language, *environment_.presenter, this);
      composer_->SetPagesChanged([this] { NoteCollectedPages(); });
      composer_->SetSettings(settings_);
      composer_->SetOutputPath(output, replace);
      composer_->OnInitDialog();
      composer_->setAttribute(Qt::WA_ShowWithoutActivating);
      composer_->show();
      // The strip shows the file to come, with its first page as its picture.
      AddToThumbnails(output, kThumbnailPicture, path);
    }
    composer_->AddPage(path);
  }
  return true;
}

void COrvaneDlg::ForgetMergeDialog() {
  if (!mergeDialog_ || !mergeDialog_->Finished()) return;
  if (!mergedFile_.empty()) AddToThumbnails(mergedFile_, kThumbnailPicture, std::nullopt);
  mergedFile_.clear();
  mergeDialog_.reset();
  NoteCollectedPages();
  ReopenWantedPagesSoon();
}

void COrvaneDlg::ForgetComposer() {
  if (!composer_ || !composer_->Finished()) return;
  const fs::path planned = composer_->OutputPath();
  const fs::path written = composer_->WrittenPath();
  for (const auto& thumbnail : thumbnails_) {
    if (thumbnail->GetPath() != planned) continue;
    if (!written.empty()) {
      // A name taken meanwhile moved the file on: the strip opens the file that was written.
      thumbnail->SetPath(written);
    } else {
      // No file came of the pages: the strip does not promise one.
      thumbnail->Clear();
      thumbnail->LoadBitmapResource(kEmptyThumbnailPicture);
      thumbnail->Invalidate(true);
    }
  }
  composer_.reset();
  NoteCollectedPages();
  ReopenWantedPagesSoon();
}

bool COrvaneDlg::AgreeToDropPages(std::size_t pages, bool filesGo) {
  std::string text = QString::asprintf(texts_.dropPages.c_str(), static_cast<int>(pages)).toStdString();
  if (filesGo) text += texts_.pagesDeleted;
  return environment_.presenter->ShowMessage(this, text, StationCaption(), MessageIcon::kQuestion, MessageButtons::kYesNo) ==
         MessageAnswer::kYes;
}

bool COrvaneDlg::DropComposer() {
  if (ComposerOpen() && !composer_->Pages().empty() &&
      !AgreeToDropPages(composer_->Pages().size(), !settings_.keepMergeSources)) {
    return false;
  }
  // As the composer's own Cancel; it may have closed of itself while the user was asked.
  if (ComposerOpen()) composer_->Drop();
  ForgetComposer();
  return true;
}

bool COrvaneDlg::DropMergeDialog() {
  if (MergeDialogOpen() && !mergeDialog_->Pictures().empty() &&
      !AgreeToDropPages(mergeDialog_->Pictures().size(), false)) {
    return false;
  }
  if (MergeDialogOpen()) mergeDialog_->reject();
  ForgetMergeDialog();
  return true;
}

// ---- Pages collected, noted for the next start ----

namespace {

// The box whose window collected the noted pages, by the word their part of the note starts with.
constexpr std::pair<std::string_view, ControlId> kNoteKinds[] = {
    {"PDF", ControlId::OnePdf}, {"TIF", ControlId::MultipageTiff}, {"2IN1", ControlId::TwoInOne}};

// In the station's own data folder, which no other user writes.
fs::path CollectedPagesNote() { return platform::CommonAppDataFolder() / "Morvath Software" / "CollectedPages.lst"; }

// A noted page is taken back only as the station left it: a regular file of the user's own under
// the temporary name the captures give it. The storage folder may be shared, and a link or another
// user's file put in its place is not the page.
bool IsOwnCollectedPage(const fs::path& page) {
  if (!page.is_absolute() || !page.filename().string().starts_with("Tmp")) return false;
  struct stat status {};
  return lstat(page.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid();
}

}  // namespace

void COrvaneDlg::NoteCollectedPages() {
  if (!pagesNote_) return;
  std::vector<NotedPages> noted = earlierPages_;
  if (ComposerOpen() && !composer_->Pages().empty()) {
    noted.push_back({composer_->Mode() == CMultiPageDlg::kPdf ? ControlId::OnePdf : ControlId::MultipageTiff,
                     composer_->Pages()});
  } else if (MergeDialogOpen() && !mergeDialog_->Pictures().empty()) {
    noted.push_back({ControlId::TwoInOne, mergeDialog_->Pictures()});
  }
  // A word for the box, then one page a line; the names the captures make never hold a line break.
  std::string note;
  for (const NotedPages& part : noted) {
    for (const auto& [word, kind] : kNoteKinds)
      if (kind == part.box) note += std::string(word) + "\n";
    for (const fs::path& page : part.pages)
      if (page.string().find('\n') == std::string::npos) note += page.string() + "\n";
  }
  if (note == *pagesNote_) return;
  const fs::path where = CollectedPagesNote();
  std::error_code error;
  if (note.empty()) {
    fs::remove(where, error);
  } else {
    fs::create_directories(where.parent_path(), error);
    if (!platform::WriteFileAtomically(where, note)) return;
  }
  if (!error) pagesNote_ = std::move(note);
}

void COrvaneDlg::ReadCollectedPagesNote() {
  const std::optional<std::string> note = platform::ReadWholeFile(CollectedPagesNote());
  pagesNote_ = note.value_or("");
  earlierPages_.clear();
  std::istringstream lines(*pagesNote_);
  for (std::string line; std::getline(lines, line);) {
    const auto kind = std::find_if(std::begin(kNoteKinds), std::end(kNoteKinds),
                                   [&line](const auto& known) { return known.first == line; });
    if (kind != std::end(kNoteKinds)) {
      earlierPages_.push_back({kind->second, {}});
    } else if (!earlierPages_.empty() && IsOwnCollectedPage(line)) {
      earlierPages_.back().pages.push_back(line);
    }
  }
  std::erase_if(earlierPages_, [](const NotedPages& part) { return part.pages.empty(); });
}

void COrvaneDlg::OfferCollectedPages() {
  // Every part is offered at the first start-up call, each in its own question. Only one window
  // collects at a time: the first part the user says yes to opens now, the next ones each once
  // the window before them has been combined or dropped. A part the user says no to, or that
  // cannot be collected again here, waits in the note for the next start.
  for (std::size_t i = 0; !pagesOffered_ && i < earlierPages_.size() && !closingOnSignal_ && !closeWanted_; ++i) {
    const NotedPages& offered = earlierPages_[i];
    std::vector<fs::path> folders;
    for (const fs::path& page : offered.pages)
      if (std::find(folders.begin(), folders.end(), page.parent_path()) == folders.end())
        folders.push_back(page.parent_path());
    std::string text =
        QString::asprintf(texts_.pagesLeft.c_str(), static_cast<int>(offered.pages.size())).toStdString();
    for (std::size_t f = 0; f < folders.size(); ++f) text += (f == 0 ? "" : "\n") + folders[f].string();
    // Where the boxes are locked (a barcode names each page's folder) the pages cannot be collected
    // again: the user is told where they are.
    if (!Control(offered.box)->isEnabled()) {
      environment_.presenter->ShowMessage(this, text, StationCaption(), MessageIcon::kInformation);
      continue;
    }
    const bool after = std::any_of(earlierPages_.begin(), earlierPages_.end(),
                                   [](const NotedPages& part) { return part.reopen; });
    const MessageAnswer answer =
        environment_.presenter->ShowMessage(this, text + (after ? texts_.reopenPagesAfter : texts_.reopenPages),
                                            StationCaption(), MessageIcon::kQuestion, MessageButtons::kYesNo);
    // A signal while the user was asked leaves the question unanswered.
    if (answer == MessageAnswer::kYes && !closingOnSignal_) earlierPages_[i].reopen = true;
  }
  pagesOffered_ = true;
  ReopenWantedPages();
}

void COrvaneDlg::ReopenWantedPages() {
  while (!closingOnSignal_ && !closeWanted_ && !shutDown_ && !ComposerOpen() && !MergeDialogOpen()) {
    const auto wanted =
        std::find_if(earlierPages_.begin(), earlierPages_.end(), [](const NotedPages& part) { return part.reopen; });
    if (wanted == earlierPages_.end()) return;
    NotedPages part = *wanted;
    const std::ptrdiff_t at = wanted - earlierPages_.begin();
    earlierPages_.erase(wanted);
    if (TakeBackPages(part)) return;
    // Not taken back (its box refused, its name was not given): noted as it was, for the next start.
    part.reopen = false;
    earlierPages_.insert(earlierPages_.begin() + at, std::move(part));
  }
}

void COrvaneDlg::ReopenWantedPagesSoon() {
  const bool wanted =
      std::any_of(earlierPages_.begin(), earlierPages_.end(), [](const NotedPages& part) { return part.reopen; });
  // After the command that closed the window, as a command of its own.
  if (wanted) QTimer::singleShot(0, this, [this] { OnCommand(ControlId::CollectedPages); });
}

bool COrvaneDlg::TakeBackPages(const NotedPages& noted) {
  // The box ticked as by a click, and its window opened as by the captures of the pages.
  const ControlId box = noted.box;
  SetTicked(box, true);
  if (box == ControlId::OnePdf) OnMultiPdf();
  else if (box == ControlId::MultipageTiff) OnMultiTif();
  else On2in1();
  if (!Ticked(box)) return false;
  UpdateData(true);
  SyncNaming();
  imaging::CCaptureImageHelper pipeline(settings_.language);
  pipeline.SetSettings(settings_);
  const bool opened =
      box == ControlId::TwoInOne
          ? HandToMergeDialog(noted.pages, pipeline)
          : HandToComposer(box == ControlId::OnePdf ? CMultiPageDlg::kPdf : CMultiPageDlg::kTiff, noted.pages, pipeline);
  if (!opened) return false;
  // The file to come has taken the running number, as a capture's would.
  ++settings_.runningIndex;
  ++runningIndexShown_;
  UpdateData(false);
  return true;
}

platform::MessageResult COrvaneDlg::OnMultiPageDone(platform::WParam wParam) {
  if (wParam == 0) ForgetComposer();
  // Its Cancel would delete the pages: asked as unticking asks, and after a command that runs.
  if (wParam == CMultiPageDlg::kDropAsked) OnCommand(ControlId::DropCollectedPages);
  return 1;
}

platform::MessageResult COrvaneDlg::OnMergeDone(platform::WParam) {
  ForgetMergeDialog();
  return 0;
}

// ---- The three boxes: at most one is ticked, and none changes while another's window collects ----

void COrvaneDlg::On2in1() {
  if (!document_) {
    SetTicked(ControlId::TwoInOne, false);
    return;
  }
  if (Ticked(ControlId::OnePdf) && ComposerOpen()) {
    SetTicked(ControlId::TwoInOne, false);
    environment_.presenter->ShowMessage(this, texts_.pdfInProgress, StationCaption(), MessageIcon::kInformation);
    return;
  }
  if (Ticked(ControlId::MultipageTiff) && ComposerOpen()) {
    SetTicked(ControlId::TwoInOne, false);
    environment_.presenter->ShowMessage(this, texts_.tiffInProgress, StationCaption(), MessageIcon::kInformation);
    return;
  }
  for (ControlId box : {ControlId::OnePdf, ControlId::MultipageTiff}) {
    if (!Ticked(box)) continue;
    SetTicked(box, false);
    settings_.multipageKind = 0;
  }
  const bool on = Ticked(ControlId::TwoInOne);
  ForgetMergeDialog();
  if (!on && mergeDialog_) {
    // Its pictures stay where the captures saved them.
    mergeDialog_.reset();
    mergedFile_.clear();
    ReopenWantedPagesSoon();
  }
  twoInOneState_ = on ? 1 : 0;
  settings_.merge = on;
}

void COrvaneDlg::OnMultiPdf() {
  if (!document_) {
    SetTicked(ControlId::OnePdf, false);
    return;
  }
  if (Ticked(ControlId::MultipageTiff) && ComposerOpen()) {
    SetTicked(ControlId::OnePdf, false);
    environment_.presenter->ShowMessage(this, texts_.tiffInProgress, StationCaption(), MessageIcon::kInformation);
    return;
  }
  if (Ticked(ControlId::TwoInOne) && MergeDialogOpen()) {
    SetTicked(ControlId::OnePdf, false);
    environment_.presenter->ShowMessage(this, texts_.mergeInProgress, StationCaption(), MessageIcon::kInformation);
    return;
  }
  const bool on = Ticked(ControlId::OnePdf);
  if (!on && !DropComposer()) {
    SetTicked(ControlId::OnePdf, true);
    return;
  }
  SetTicked(ControlId::MultipageTiff, false);
  if (Ticked(ControlId::TwoInOne)) {
    SetTicked(ControlId::TwoInOne, false);
    settings_.merge = false;
    twoInOneState_ = 0;
  }
  settings_.multipageKind = on ? 2 : 0;
}

void COrvaneDlg::OnMultiTif() {
  UpdateData(true);
  if (!document_) {
    SetTicked(ControlId::MultipageTiff, false);
    return;
  }
  if (Ticked(ControlId::OnePdf) && ComposerOpen()) {
    SetTicked(ControlId::MultipageTiff, false);
    environment_.presenter->ShowMessage(this, texts_.pdfInProgress, StationCaption(), MessageIcon::kInformation);
    return;
  }
  if (Ticked(ControlId::TwoInOne) && MergeDialogOpen()) {
    SetTicked(ControlId::MultipageTiff, false);
    environment_.presenter->ShowMessage(this, texts_.mergeInProgress, StationCaption(), MessageIcon::kInformation);
    return;
  }
  const bool on = Ticked(ControlId::MultipageTiff);
  if (!on && !DropComposer()) {
    SetTicked(ControlId::MultipageTiff, true);
    return;
  }
  SetTicked(ControlId::OnePdf, false);
  if (Ticked(ControlId::TwoInOne)) {
    SetTicked(ControlId::TwoInOne, false);
    settings_.merge = false;
    twoInOneState_ = 0;
  }
  settings_.multipageKind = on ? 1 : 0;
}

// ---- Capture to PDF and copy ----

void COrvaneDlg::OnCaptureToPdf() {
  if (!document_) return;
  UpdateData(true);
  SyncNaming();
  imaging::CCaptureImageHelper pipeline(settings_.language);
  const bool collecting = Ticked(ControlId::MultipageTiff) || Ticked(ControlId::OnePdf) || Ticked(ControlId::TwoInOne);
  const fs::path base = collecting ? settings_.BuildTempFileName(Naming()) : settings_.BuildFileName("PDF", Naming());
  if (base.empty()) return;
  // What the free-name prompt said of the PDF's name; the picture it is made of never replaces.
  const bool replacePdf = replaceConfirmed_;
  if (settings_.shutterSound) PlayShutter();
  const std::vector<cv::Mat> pictures = GrabProcessedImages();
  if (pictures.empty()) return;

  UpdateData(true);
  // The pictures are saved as JPEG (1-bit TIFF in black and white) for the PDF to embed as they
  // are; the format chosen is back on every way out.
  struct FormatBack {
    int& format;
    const int kept;
    ~FormatBack() { format = kept; }
  } formatBack{settings_.imageFormat, settings_.imageFormat};
  settings_.imageFormat = 0;
  pipeline.SetSettings(settings_);
  std::vector<fs::path> saved;
  pipeline.SaveCaptures(pictures, base, saved);
  UpdateData(true);

  if (!saved.empty()) {
    if (Ticked(ControlId::OnePdf)) {
      if (!HandToComposer(CMultiPageDlg::kPdf, saved, pipeline)) return;
    } else {
      PresenterPrinterChooser chooser(*environment_.presenter, this);
      imaging::CPrintModule job(settings_.language, chooser);
      job.settings = settings_;
      for (const fs::path& path : saved) {
        const bool underPromptName = saved.size() == 1 && fs::path(path).replace_extension() == base;
        const platform::FilePlacement placement = replacePdf && underPromptName ? platform::FilePlacement::Replacing()
                                                                                : imaging::NewCaptureFile();
        fs::path pdf;
        if (job.ConvertImageToPdf(path, &pdf, placement)) {
          AddToThumbnails(pdf, kThumbnailPicture, path);
          std::error_code ignored;
          fs::remove(path, ignored);
        } else {
          // The picture is the only copy of the page: it stays, shown, and the user knows why.
          AddToThumbnails(path, kThumbnailPicture, std::nullopt);
          environment_.presenter->ShowMessage(this, texts_.pdfFailed + path.string(), StationCaption(), MessageIcon::kError);
        }
      }
    }
  }
  ++settings_.runningIndex;
  ++runningIndexShown_;
  UpdateData(false);
}

void COrvaneDlg::OnCopy() {
  if (!document_) return;
  UpdateData(true);
  SyncNaming();
  if (settings_.shutterSound) PlayShutter();
  const std::vector<cv::Mat> pictures = GrabProcessedImages();
  if (pictures.empty()) return;

  UpdateData(true);
  fs::path path = settings_.BuildTempFileName(Naming());
  if (path.empty()) return;
  // Printed to a file, the copy lands in the storage folder under the picture's name.
  fs::path printToFile = path;
  printToFile += ".pdf";
  path += ".bmp";
  PresenterPrinterChooser chooser(*environment_.presenter, this, printToFile);
  imaging::CPrintModule job(settings_.language, chooser);
  job.settings = settings_;
  // The picture's folder, checked once more and held while the copies are written.
  const platform::Folder folder = settings_.OpenFolderOf(path);
  for (const cv::Mat& picture : pictures) {
    fs::path written;
    if (!folder ||
        !imaging::SaveMatByExtension(path, picture, platform::FilePlacement::Replacing().In(folder), &written)) {
      chooser.ShowPrintFailure(job.failureText());
      continue;
    }
    job.PrintImage(written);
    // Nothing of a copy is kept.
    std::error_code ignored;
    fs::remove(written, ignored);
  }
}

}  // namespace orvane::ui
