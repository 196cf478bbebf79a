#include "app/qt/ToolkitTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tavrelin {

bool LoadToolkitTranslations(QCoreApplication& Application) {
  // A child of the application: it must live as long as texts are translated.
  auto* Translator = new QTranslator(&Application);
  if (!Translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete Translator;
    return false;
  }
  return QCoreApplication::installTranslator(Translator);
}

}  // namespace tavrelin
