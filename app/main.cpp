#include <QApplication>
#include <csignal>

#include "NativeName.h"
#include "SecureMemory.h"
#include "dlgMain.h"

int main(int argc, char** argv) {
  // Past a file size limit a write fails with EFBIG and the batch reports it; it does not end
  // the program.
  std::signal(SIGXFSZ, SIG_IGN);
  tavrelin::KeepSecretsOutOfDumps();  // before any passphrase is in memory
  // Every argument is a path. Qt reads options such as -style or -display from the arguments it
  // is given, so it gets none: a file with such a name must not change how the program runs.
  const QStringList Paths = tavrelin::ArgumentsFromArgv(argc, argv);
  int QtArgc = 1;
  QApplication Application(QtArgc, argv);

  tavrelin::dlgMain Dialog(Paths);
  if (!Dialog.Form_Load()) return 0;
  Dialog.show();
  return QApplication::exec();
}
