#pragma once

#include <QString>

// Every text the dialog shows, in one place so that it can be translated.
namespace tavrelin::ui {

inline QString DialogCaption() { return QStringLiteral("Advanced Tavrelin Sample"); }

// An ampersand marks the access key (Alt + the letter after it).
inline QString PassphraseLabel() { return QStringLiteral("&Passphrase:"); }
inline QString ActionButton() { return QStringLiteral("&Action"); }
inline QString ExitButton() { return QStringLiteral("E&xit"); }

inline QString NoFilesTitle() { return QStringLiteral("Sorry..."); }
// Two lines; the second one is a single sentence.
inline QString NoFilesText() {
  return QStringLiteral("Keine Dateien übergeben.") + QLatin1Char('\n') +
         QStringLiteral("Zur Benutzung bitte die zu verschlüsselnden Dateien auf die Anwendung ") +
         QStringLiteral("ziehen oder die Dateien als Befehlszeilenparameter übergeben!");
}

}  // namespace tavrelin::ui
