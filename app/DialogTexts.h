#pragma once

#include <QString>

namespace tavrelin::texts {

// The dialog's own texts: its caption, its controls and the one message at start. German, like
// the rest of the program's messages. An ampersand marks an access key (Alt + the next letter).
inline const QString kDialogCaption = QStringLiteral("Advanced Tavrelin Sample");
inline const QString kPassphraseLabel = QStringLiteral("&Passphrase:");
inline const QString kActionButton = QStringLiteral("&Action");
inline const QString kExitButton = QStringLiteral("E&xit");

// Shown when the program was started without a file; two lines, the second one a sentence.
inline const QString kNoFilesTitle = QStringLiteral("Sorry...");
inline const QString kNoFilesText = QStringLiteral(
    "Keine Dateien übergeben.\n"
    "Zur Benutzung bitte die zu verschlüsselnden Dateien auf die Anwendung "
    "ziehen oder die Dateien als Befehlszeilenparameter übergeben!");

}  // namespace tavrelin::texts
