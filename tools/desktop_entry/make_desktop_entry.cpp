// orvane-desktop-entry: the station's menu entry (a freedesktop .desktop file, named and described
// in the station's three languages) and its icon in the icon theme's sizes.
#include <QBuffer>
#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <cstdio>

#include "ui_resources/application_icon.h"

namespace {

// Prefixes the tool's name so a build log shows which step failed; callers return its 1 as main's
// exit status.
int Fail(const QString& message) {
  std::fprintf(stderr, "orvane-desktop-entry: %s\n", qPrintable(message));
  return 1;
}

// The entry's texts per language: the English ones untagged, then Simplified and Traditional
// Chinese. "%1" is the product name.
// "keywords" are what a search in the menu finds the entry by.
struct EntryTexts {
  // An empty locale marks the untagged English texts; Key then writes the bare key, for example
  // "Name" rather than "Name[zh_CN]".
  const char* locale;
  const char* name;
  const char* genericName;
  const char* comment;
  const char* keywords;
};
// Entry writes every Name line first, then every GenericName line, and so on, each group in this
// array's order.
constexpr EntryTexts kTexts[] = {
    {"", "%1 Document Camera", "Document Camera",
     "Capture pages, books and ID cards with a document camera, cut them to the page and save them",
     "document camera;visualizer;scanner;scan;capture;page;book;ID card;PDF;OCR;"},
    {"zh_CN", "%1 高拍仪", "高拍仪", "用高拍仪拍摄文档、书本和证件，裁切到页面并保存",
     "高拍仪;扫描仪;扫描;拍摄;文档;书本;证件;身份证;PDF;文字识别;"},
    {"zh_TW", "%1 高拍儀", "高拍儀", "用高拍儀拍攝文件、書本和證件，裁切到頁面並儲存",
     "高拍儀;掃描器;掃描;拍攝;文件;書本;證件;身分證;PDF;文字辨識;"},
};

// The sizes the hicolor theme has folders for, up to the largest a launcher shows.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Key "Name" with locale "zh_CN" gives "Name[zh_CN]"; with locale "" it gives "Name".
QString Key(const char* key, const EntryTexts& texts) {
  return *texts.locale == '\0' ? QString::fromLatin1(key) : QStringLiteral("%1[%2]").arg(key, texts.locale);
}

// Only the Name texts take the product through arg, so a "%1" in another text would stay as
// written. With product X, the first Name line is "Name=X Document Camera".
QString Entry(const QString& product, const QString& program) {
  QStringList lines{QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"), QStringLiteral("Version=1.4")};
  for (const EntryTexts& texts : kTexts) lines << Key("Name", texts) + "=" + QString::fromUtf8(texts.name).arg(product);
  for (const EntryTexts& texts : kTexts) lines << Key("GenericName", texts) + "=" + QString::fromUtf8(texts.genericName);
  for (const EntryTexts& texts : kTexts) lines << Key("Comment", texts) + "=" + QString::fromUtf8(texts.comment);
  for (const EntryTexts& texts : kTexts) lines << Key("Keywords", texts) + "=" + QString::fromUtf8(texts.keywords);
  // One program name serves three keys: TryExec hides the entry when that executable cannot be
  // found, Exec starts it, and Icon names the program.png files that main writes under the icons
  // folder.
  lines << "TryExec=" + program << "Exec=" + program << "Icon=" + program << QStringLiteral("Terminal=false")
        << QStringLiteral("Categories=Graphics;Scanning;Photography;");
  // The join leaves no newline after the last line, so one is added at the end.
  return lines.join('\n') + '\n';
}

// QSaveFile writes to a temporary file and replaces path only on commit, so a failure leaves any
// earlier file whole; a write shorter than bytes.size() also counts as a failure.
bool SaveWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

int main(int argc, char* argv[]) {
  // Runs at build time, where there may be no display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);

  QCommandLineParser parser;
  parser.setApplicationDescription("Makes the menu entry and the icon theme's icons.");
  parser.addHelpOption();
  const QCommandLineOption productOption("product-name", "The product name the entry shows.", "name");
  const QCommandLineOption programOption("program", "The executable's name: the entry starts it and names its icon.",
                                         "name");
  const QCommandLineOption entryOption("entry", "The .desktop file to write.", "file");
  const QCommandLineOption iconsOption("icons", "The icon theme's folder (hicolor) to write the icons into.", "folder");
  parser.addOptions({productOption, programOption, entryOption, iconsOption});
  // On --help or a malformed command line, process prints a message and ends the program itself.
  parser.process(application);
  // Both options are needed even when neither --entry nor --icons is given, in which case nothing
  // is written and 0 is returned.
  if (!parser.isSet(productOption) || !parser.isSet(programOption)) return Fail("--product-name and --program are needed");
  const QString program = parser.value(programOption);

  if (parser.isSet(entryOption)) {
    const QString path = parser.value(entryOption);
    if (!SaveWhole(path, Entry(parser.value(productOption), program).toUtf8()))
      return Fail(QStringLiteral("cannot write \"%1\"").arg(path));
  }
  if (parser.isSet(iconsOption)) {
    for (int size : kIconSizes) {
      // The second arg fills both %2 markers: size 48 gives "<icons>/48x48/apps".
      const QString folder = QStringLiteral("%1/%2x%2/apps").arg(parser.value(iconsOption)).arg(size);
      if (!QDir().mkpath(folder)) return Fail(QStringLiteral("cannot make the folder \"%1\"").arg(folder));
      const QString path = folder + "/" + program + ".png";
      // The PNG is encoded in memory first, so SaveWhole replaces the file on disk only with a
      // complete image.
      QByteArray png;
      QBuffer buffer(&png);
      // The first failing size stops the run, and the sizes already written stay in place.
      if (!buffer.open(QIODevice::WriteOnly) || !orvane::tools::ApplicationIcon(size).save(&buffer, "PNG") ||
          !SaveWhole(path, png))
        return Fail(QStringLiteral("cannot write \"%1\"").arg(path));
    }
  }
  return 0;
}
