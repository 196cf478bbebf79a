#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/DialogTexts.h"
#include "app/NativeName.h"
#include "app/qt/QtText.h"
#include "app/qt/ToolkitTranslations.h"
#include "app/qt/dlgMain.h"
#include "common/SecureMemory.h"

namespace {

bool Set(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value != nullptr && *Value != '\0';
}

void Say(std::u16string_view Text) {
  std::fprintf(stderr, "%s\n", tavrelin::ToQString(Text).toUtf8().constData());
}

// While the toolkit starts: a display that cannot be reached is a fatal error of the toolkit,
// which would end the program with an abort. It ends with the program's own message instead;
// the toolkit's lines before it say which display it tried.
void StartupMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
  if (Type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", qFormatLogMessage(Type, Context, Text).toLocal8Bit().constData());
    return;
  }
  Say(tavrelin::dialog::texts::kDisplayUnreachable);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit a write fails with EFBIG and the batch reports it; it does not end
  // the program.
  std::signal(SIGXFSZ, SIG_IGN);
  tavrelin::KeepSecretsOutOfDumps();  // before any passphrase is in memory
  // Every argument is a path. Qt reads options such as -style or -display from the arguments it
  // is given, so it gets none: a file with such a name must not change how the program runs.
  QStringList Paths;
  for (const std::u16string& Path : tavrelin::ArgumentsFromArgv(argc, argv))
    Paths.append(tavrelin::ToQString(Path));
  // The toolkit would end the program with its own English message and an abort.
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    Say(tavrelin::dialog::texts::kNoDisplay);
    return 1;
  }
  int QtArgc = 1;
  const QtMessageHandler Usual = qInstallMessageHandler(&StartupMessage);
  QApplication Application(QtArgc, argv);
  qInstallMessageHandler(Usual);
  tavrelin::LoadToolkitTranslations(Application);

  tavrelin::dlgMain Dialog(Paths);
  if (!Dialog.Form_Load()) return 0;
  Dialog.show();
  // On top and with the keyboard at once: a passphrase typed next must not land in the window
  // that was active before (the file manager that started the program).
  Dialog.raise();
  Dialog.activateWindow();
  return QApplication::exec();
}
