/*
 * Qt presenter: turns message requests into `QMessageBox`es placed over their owner's window, runs
 * the name, prefix, folder and printer dialogs, and opens files, folders and links through the
 * desktop. Each dialog method gives an empty optional when its dialog is not accepted. Before a
 * file is opened, `xdg-mime` is asked whether a default program exists for its type, and any
 * unclear answer counts as yes. `OpenFileOrSay` turns a failed open into an information box that
 * names the path.
 */
#include "ui/presenter.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <optional>

#include "ui/dialog_placement.h"
#include "ui/free_name_dialog.h"
#include "ui/message_texts.h"
#include "ui/prefix_dialog.h"
#include "ui/print_dialog_chooser.h"

namespace orvane::ui {
namespace {

// `kNone`, and any value outside the listed cases, gives a box with no icon.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation: return QMessageBox::Information;
    case MessageIcon::kWarning: return QMessageBox::Warning;
    case MessageIcon::kError: return QMessageBox::Critical;
    case MessageIcon::kQuestion: return QMessageBox::Question;
    case MessageIcon::kNone: break;
  }
  return QMessageBox::NoIcon;
}

// `kOk`, and any value outside the listed cases, gives a lone Ok button.
QMessageBox::StandardButtons BoxButtons(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::kYesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::kYesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::kOk: break;
  }
  return QMessageBox::Ok;
}

// What `tool` writes when run with `arguments`; nothing when it does not end well within a few
// seconds.
std::optional<QString> AnswerOf(const QString& tool, const QStringList& arguments) {
  // Runs the tool synchronously on the calling thread, so a caller can block for up to five
  // seconds per call.
  QProcess process;
  process.start(tool, arguments);
  if (!process.waitForFinished(5000)) {
    // After the kill, the second wait lets the child end before the `QProcess` leaves scope.
    process.kill();
    process.waitForFinished();
    return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
  // Output is decoded in the local 8-bit encoding and trimmed, so a reply of just a newline
  // becomes an empty string.
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// A box that stands over the middle of its owner's window, as the box's size is known only once it
// is shown.
class OwnedBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    QWidget* owner = parentWidget();
    // Without an owner, or while the owner's window is hidden, the box keeps the placement Qt gave
    // it.
    if (owner == nullptr || !owner->window()->isVisible()) return;
    // A box not yet on the screen knows nothing of the frame the window manager will give it: its
    // window then goes over the middle of its owner's, which centres the frames too when the
    // window manager frames both alike.
    const bool framed = frameGeometry() != geometry();
    PlaceOverCentre(*this, framed ? owner->window()->frameGeometry() : owner->window()->geometry());
  }
};

}  // namespace

// Gives false only when `xdg-mime` names a file type and its default-program query ends well with
// empty output. A missing tool, a failed query or an empty type gives true, and the desktop then
// decides.
bool DesktopHasProgramFor(const std::filesystem::path& file) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (tool.isEmpty()) return true;
  const std::optional<QString> type =
      AnswerOf(tool, {QStringLiteral("query"), QStringLiteral("filetype"), QString::fromStdString(file.string())});
  if (!type || type->isEmpty()) return true;
  const std::optional<QString> program = AnswerOf(tool, {QStringLiteral("query"), QStringLiteral("default"), *type});
  // A failed query gives true; an empty program name gives false.
  return !program || !program->isEmpty();
}

// Tells the user about a failed open with an information box, text first and then the path.
bool OpenFileOrSay(IPresenter& presenter, QWidget* owner, int language, const std::filesystem::path& file) {
  if (presenter.OpenFile(file)) return true;
  presenter.ShowMessage(owner, CannotOpenText(language) + file.string(), StationCaption(), MessageIcon::kInformation);
  return false;
}

MessageAnswer QtPresenter::ShowMessage(QWidget* owner, const std::string& text, const std::string& caption,
                                       MessageIcon icon, MessageButtons buttons) {
  // A box asked for as the station starts comes before its window is on the screen.
  if (owner != nullptr) WaitUntilOnScreen(*owner->window());
  OwnedBox box(BoxIcon(icon), QString::fromStdString(caption), QString::fromStdString(text), BoxButtons(buttons),
               owner);
  switch (box.exec()) {
    case QMessageBox::Yes: return MessageAnswer::kYes;
    case QMessageBox::No: return MessageAnswer::kNo;
    case QMessageBox::Cancel: return MessageAnswer::kCancel;
    // A result other than Yes, No or Cancel gives `kOk` for a lone Ok box and `kCancel` for any
    // other set of buttons.
    default: return buttons == MessageButtons::kOk ? MessageAnswer::kOk : MessageAnswer::kCancel;
  }
}

std::optional<FreeName> QtPresenter::AskFreeName(QWidget* owner, int language, const std::filesystem::path& folder,
                                                 const std::string& extension) {
  CCustomFileNameDlg dialog(owner, false, language, *this);
  dialog.SetFolder(folder);
  dialog.SetExtension(extension);
  // Rejecting or closing the dialog gives no name.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Gives the chosen name together with whether the user confirmed replacing an existing file.
  return FreeName{dialog.GetName(), dialog.ReplaceConfirmed()};
}

std::optional<std::string> QtPresenter::EditPrefixList(QWidget* owner, int language, const std::string& choices) {
  CDialogFileName dialog(owner, language, *this, choices);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Gives the edit field's text exactly as the user left it.
  return dialog.Edit().text().toStdString();
}

std::optional<std::filesystem::path> QtPresenter::ChooseFolder(QWidget* owner, const std::string& title,
                                                               const std::filesystem::path& start) {
  const QString folder = QFileDialog::getExistingDirectory(owner, QString::fromStdString(title),
                                                           QString::fromStdString(start.string()));
  // `getExistingDirectory` answers a cancelled choice with an empty string.
  if (folder.isEmpty()) return std::nullopt;
  return std::filesystem::path(folder.toStdString());
}

std::unique_ptr<QPrinter> QtPresenter::ChoosePrinter(QWidget* owner, const std::string& documentName,
                                                     const std::filesystem::path& printToFile) {
  return PrintDialogChooser(owner, printToFile).ChoosePrinter(documentName);
}

bool QtPresenter::OpenFile(const std::filesystem::path& file) {
  // Refuses before `openUrl` when the desktop is known to have no program, so the caller can say
  // so itself.
  if (!DesktopHasProgramFor(file)) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

bool QtPresenter::OpenFolder(const std::filesystem::path& folder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

bool QtPresenter::OpenLink(const std::string& link) {
  // `fromUserInput` also accepts a bare host name or a local path, not only a full URL.
  return QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(link)));
}

}  // namespace orvane::ui
