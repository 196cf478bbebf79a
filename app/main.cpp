#include <QApplication>

#include "NativeName.h"
#include "dlgMain.h"

int main(int argc, char** argv) {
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
