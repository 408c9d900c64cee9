// The capture station: the application runs the main window for the life of the program.
#include <malloc.h>

#include <QApplication>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#include <QPrinter>

#include "platform/display_loss.h"
#include "platform/qt_message_bridge.h"
#include "ui/main_window.h"
#include "ui/presenter.h"
#include "ui/termination.h"

namespace orvane::ui {
namespace {

// The program's presenter. Once the display has gone a box would run Qt's loop, which ends the
// process at its next turn: every question is then answered as a box's close box answers it.
class StationPresenter final : public IPresenter {
 public:
  void DisplayGone() { displayGone_ = true; }

  MessageAnswer ShowMessage(QWidget* owner, const std::string& text, const std::string& caption, MessageIcon icon,
                            MessageButtons buttons) override {
    if (!displayGone_) return shown_.ShowMessage(owner, text, caption, icon, buttons);
    switch (buttons) {
      case MessageButtons::kOk: return MessageAnswer::kOk;
      case MessageButtons::kYesNo: return MessageAnswer::kNo;
      case MessageButtons::kOkCancel:
      case MessageButtons::kYesNoCancel: return MessageAnswer::kCancel;
    }
    return MessageAnswer::kCancel;
  }
  std::optional<FreeName> AskFreeName(QWidget* owner, int language, const std::filesystem::path& folder,
                                      const std::string& extension) override {
    if (displayGone_) return std::nullopt;
    return shown_.AskFreeName(owner, language, folder, extension);
  }
  std::optional<std::string> EditPrefixList(QWidget* owner, int language, const std::string& choices) override {
    if (displayGone_) return std::nullopt;
    return shown_.EditPrefixList(owner, language, choices);
  }
  std::optional<std::filesystem::path> ChooseFolder(QWidget* owner, const std::string& title,
                                                    const std::filesystem::path& start) override {
    if (displayGone_) return std::nullopt;
    return shown_.ChooseFolder(owner, title, start);
  }
  std::unique_ptr<QPrinter> ChoosePrinter(QWidget* owner, const std::string& documentName,
                                          const std::filesystem::path& printToFile) override {
    if (displayGone_) return nullptr;
    return shown_.ChoosePrinter(owner, documentName, printToFile);
  }
  bool OpenFile(const std::filesystem::path& file) override { return !displayGone_ && shown_.OpenFile(file); }
  bool OpenFolder(const std::filesystem::path& folder) override { return !displayGone_ && shown_.OpenFolder(folder); }
  bool OpenLink(const std::string& link) override { return !displayGone_ && shown_.OpenLink(link); }

 private:
  QtPresenter shown_;
  bool displayGone_ = false;  // GUI thread only
};

}  // namespace

// `COrvaneApp`: the Qt application, the message layer's bridge into its loop, and the main window.
class COrvaneApp {
 public:
  COrvaneApp(int& argc, char** argv) : application_(argc, argv) {}

  int InitInstance() {
    // The bridge lives inside the application object's life and goes before it.
    platform::QtMessageBridge bridge;
    StationPresenter presenter;
    COrvaneDlg window(StationEnvironment::Program(presenter));
    // The display going away ends the station as a close with nobody there does, with status 1.
    const platform::DisplayLossGuard displayLoss([&presenter, &window] {
      presenter.DisplayGone();
      window.EndWithoutDisplay();
    });
    if (window.OnInitDialog() == StartUp::kEnd) return 0;
    TerminationSignals termination([&window] { window.CloseOnSignal(); }, [&window] { window.SaveWhatItCan(); });
#if QT_CONFIG(sessionmanager)
    // A session manager that tells of the session's end: the display may be gone next.
    QObject::connect(&application_, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.SaveWhatItCan(); });
#endif
    window.show();
    return QApplication::exec();
  }

 private:
  QApplication application_;
};

}  // namespace orvane::ui

int main(int argc, char* argv[]) {
  // Blocks of 4 MB or more (frames and pictures) are mapped on their own and unmapped when freed.
  // Left to itself, glibc raises this threshold after the first large free, and the camera's frames
  // and pictures then come from the threads' heaps, which keep tens of megabytes they never give
  // back. Working buffers below it (a band of a page being recognised) stay in the heap for reuse.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  orvane::ui::COrvaneApp application(argc, argv);
  return application.InitInstance();
}
