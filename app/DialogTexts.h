#pragma once

#include <string_view>

namespace tavrelin::dialog::texts {

// Every text of the dialog, whatever toolkit shows it. German, like the program's own message.
// An ampersand marks an access key (Alt + the next letter). Reasons and headings start with a
// capital letter; reasons end without a full stop.

// The form and its controls.
inline constexpr std::u16string_view kDialogCaption = u"Advanced Tavrelin Sample";
inline constexpr std::u16string_view kPassphraseLabel = u"&Passphrase:";
inline constexpr std::u16string_view kActionButton = u"&Action";
inline constexpr std::u16string_view kExitButton = u"E&xit";

// What assistive technology reads out for each control.
inline constexpr std::u16string_view kDialogDescription =
    u"Verschlüsselt und entschlüsselt Dateien mit einer Passphrase";
inline constexpr std::u16string_view kListName = u"Dateien";
inline constexpr std::u16string_view kListDescription =
    u"Die Dateien, die Action bearbeitet: Dateien mit der Endung .cypher werden entschlüsselt, "
    u"alle anderen verschlüsselt";
inline constexpr std::u16string_view kLabelName = u"Passphrase";
inline constexpr std::u16string_view kLabelDescription = u"Beschriftung des Passphrase-Felds";
inline constexpr std::u16string_view kPassphraseName = u"Passphrase";
inline constexpr std::u16string_view kPassphraseDescription =
    u"Die Passphrase, mit der alle aufgelisteten Dateien ver- oder entschlüsselt werden";
inline constexpr std::u16string_view kActionName = u"Action";
inline constexpr std::u16string_view kActionDescription =
    u"Verschlüsselt oder entschlüsselt die aufgelisteten Dateien";
inline constexpr std::u16string_view kExitName = u"Exit";
inline constexpr std::u16string_view kExitDescription = u"Beendet das Programm";

// Shown when the program was started without a file; two lines, the second one a sentence.
inline constexpr std::u16string_view kNoFilesTitle = u"Sorry...";
inline constexpr std::u16string_view kNoFilesText =
    u"Keine Dateien übergeben.\n"
    u"Zur Benutzung bitte die zu verschlüsselnden Dateien auf die Anwendung "
    u"ziehen oder die Dateien als Befehlszeilenparameter übergeben!";

// Before a batch that encrypts with a passphrase this format weakens: what exactly is weak, and
// what exactly helps, in words for someone who knows nothing of the format. Numbers are put in
// between the parts.
inline constexpr std::u16string_view kWeakTitle = u"Schwache Passphrase";
inline constexpr std::u16string_view kWeakLengthHead = u"Die Passphrase ist ";  // 55
inline constexpr std::u16string_view kWeakLengthTail =
    u" Zeichen lang. Bei dieser Länge nutzt das Dateiformat sie nicht ganz:";
inline constexpr std::u16string_view kWeakSameKeyHead = u"Dateien, die im Abstand von ";
inline constexpr std::u16string_view kWeak194Days = u"194 Tagen (genau 16.777.216 Sekunden)";
inline constexpr std::u16string_view kWeak18Hours = u"gut 18 Stunden (genau 65.536 Sekunden)";
inline constexpr std::u16string_view kWeakSameKeyTail =
    u" oder einem Vielfachen davon verschlüsselt werden, bekommen denselben Schlüssel. Wer den "
    u"Inhalt der einen kennt, kann dann die andere lesen.";
inline constexpr std::u16string_view kWeakLastCharacter = u"Das letzte Zeichen zählt";
inline constexpr std::u16string_view kWeakLastCharactersHead = u"Die letzten ";  // 2
inline constexpr std::u16string_view kWeakLastCharactersTail = u" Zeichen zählen";
inline constexpr std::u16string_view kWeakNotCounted =
    u" nicht für den Schlüssel: wer die übrigen errät, kann die Dateien lesen.";
inline constexpr std::u16string_view kWeakUnchecked =
    u"Ab dem 57. Zeichen wird nicht geprüft, ob die Passphrase stimmt: ein Tippfehler dort "
    u"bleibt unbemerkt, und die Dateien werden zu unbrauchbaren Daten entschlüsselt.";
inline constexpr std::u16string_view kWeakShorterHead = u"Abhilfe: ";               // 4
inline constexpr std::u16string_view kWeakShorterTail = u" Zeichen weniger oder ";  // 9
inline constexpr std::u16string_view kWeakLongerTail = u" Zeichen mehr.";
inline constexpr std::u16string_view kWeakOneCharacter =
    u"Ein Zeichen der Passphrase kennt das Dateiformat nicht; es wird durch ein Fragezeichen "
    u"oder einen ähnlichen Buchstaben ersetzt. Darum öffnet auch eine andere Passphrase die "
    u"Dateien, die sich nur in diesem Zeichen unterscheidet.";
inline constexpr std::u16string_view kWeakSomeCharactersMiddle = u" der ";  // 3 der 20
inline constexpr std::u16string_view kWeakSomeCharactersTail =
    u" Zeichen kennt das Dateiformat nicht; jedes davon wird durch ein Fragezeichen oder einen "
    u"ähnlichen Buchstaben ersetzt. Darum öffnen auch andere Passphrasen die Dateien, die sich "
    u"nur in diesen Zeichen unterscheiden.";
inline constexpr std::u16string_view kWeakAllCharactersHead = u"Keines der ";  // 32
inline constexpr std::u16string_view kWeakAllCharactersTail =
    u" Zeichen kennt das Dateiformat; jedes wird durch ein Fragezeichen oder einen ähnlichen "
    u"Buchstaben ersetzt. Die Passphrase schützt die Dateien darum kaum: auch ganz andere "
    u"Passphrasen gleicher Länge öffnen sie.";
inline constexpr std::u16string_view kWeakCharactersAdvice =
    u"Abhilfe: nur Zeichen, die auf einer deutschen oder anderen westeuropäischen Tastatur "
    u"stehen (Buchstaben auch mit Umlauten und Akzenten, ß, Ziffern, Satzzeichen).";
inline constexpr std::u16string_view kWeakQuestion = u"Trotzdem verschlüsseln?";

// Started where there is no desktop to show the dialog on (a console, ssh without X): on the
// standard error output, before the program ends.
inline constexpr std::u16string_view kNoDisplay =
    u"tavrelin: keine grafische Oberfläche (weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt). "
    u"Auf der Konsole ver- und entschlüsselt tavrelin-cli.";
inline constexpr std::u16string_view kDisplayUnreachable =
    u"tavrelin: die grafische Oberfläche ist nicht erreichbar (siehe oben). Auf der Konsole ver- "
    u"und entschlüsselt tavrelin-cli.";

// Exit or the close box while a batch runs.
inline constexpr std::u16string_view kCloseTitle = u"Tavrelin beenden";
inline constexpr std::u16string_view kCloseQuestion =
    u"Die Dateien werden noch bearbeitet. Abbrechen und beenden?";

// The progress window.
inline constexpr std::u16string_view kProgressEncrypting = u"Verschlüsseln – bitte warten …";
inline constexpr std::u16string_view kProgressDecrypting = u"Entschlüsseln – bitte warten …";
inline constexpr std::u16string_view kProgressBoth = u"Ver- und Entschlüsseln – bitte warten …";
inline constexpr std::u16string_view kProgressCancel = u"&Abbrechen";
inline constexpr std::u16string_view kProgressFile = u"Datei ";  // Datei 1 von 3:
inline constexpr std::u16string_view kProgressOf = u" von ";
inline constexpr std::u16string_view kByte = u"Byte";
inline constexpr std::u16string_view kKibibyte = u"KiB";
inline constexpr std::u16string_view kMebibyte = u"MiB";
inline constexpr std::u16string_view kGibibyte = u"GiB";
inline constexpr std::u16string_view kTebibyte = u"TiB";

// The message after a batch.
inline constexpr std::u16string_view kProblemsTitle = u"Nicht alle Dateien verarbeitet";
inline constexpr std::u16string_view kProblemsHead = u"Nicht alle Dateien wurden verarbeitet:";
// After a failure that ended the batch: "Nach dem Fehler bei DATEI nicht mehr verarbeitet:".
inline constexpr std::u16string_view kNotReachedHead = u"Nach dem Fehler bei ";
inline constexpr std::u16string_view kNotReachedTail = u" nicht mehr verarbeitet:";
inline constexpr std::u16string_view kNotReachedNoFile = u"Nach dem Fehler nicht mehr verarbeitet:";
inline constexpr std::u16string_view kNotReachedAdvice =
    u"Beheben Sie den Fehler und wählen Sie dann erneut Action; schon verarbeitete Dateien "
    u"werden dabei noch einmal verarbeitet.";
inline constexpr std::u16string_view kCancelledTitle = u"Abgebrochen";
inline constexpr std::u16string_view kCancelledHead =
    u"Abgebrochen. Fertige Dateien bleiben erhalten; nicht verarbeitet wurden:";
inline constexpr std::u16string_view kNoticeTitle = u"Hinweis";
inline constexpr std::u16string_view kNoTrashHead =
    u"Ersetzt, ohne die alte Datei in den Papierkorb zu legen:";
// Once after a batch in which outputs replaced files that the trash took.
inline constexpr std::u16string_view kKeptInTrash =
    u"Die alten Fassungen ersetzter Dateien liegen im Papierkorb, jeweils als „Name (ersetzt)“; "
    u"von dort lassen sie sich neben der neuen Datei wiederherstellen.";
// The state file that keeps time stamps from repeating could not be used.
inline constexpr std::u16string_view kStampsMayRepeat =
    u"Tavrelin konnte sich nicht merken, welche Zeitstempel es schon vergeben hat. Eine jetzt "
    u"verschlüsselte Datei kann denselben Zeitstempel haben wie eine frühere; mit derselben "
    u"Passphrase schützt das beide schwächer:";
// The state file held no time stamp and was replaced by a sound one.
inline constexpr std::u16string_view kStampFileRepaired =
    u"Die Datei, in der sich Tavrelin die vergebenen Zeitstempel merkt, war beschädigt und wurde "
    u"ersetzt; kein Zeitstempel wiederholt sich:";

// Why a file was not processed.
inline constexpr std::u16string_view kWrongPassphrase =
    u"Falsche Passphrase oder keine verschlüsselte Datei";
inline constexpr std::u16string_view kNoContainer =
    u"Keine verschlüsselte Datei (kürzer als 36 Byte)";
inline constexpr std::u16string_view kUndecodable = u"Kann nicht entschlüsselt werden";
inline constexpr std::u16string_view kOutputExists = u"Zieldatei existiert bereits";
inline constexpr std::u16string_view kOutputNotFile =
    u"Am Ziel steht ein Ordner oder eine Gerätedatei, keine gewöhnliche Datei";
inline constexpr std::u16string_view kNoOutputName = u"Kein Name für die Zieldatei";
inline constexpr std::u16string_view kOutputIsInput = u"Die Zieldatei ist zugleich eine Eingabe";
inline constexpr std::u16string_view kOutputTwice =
    u"Dieselbe Zieldatei wie bei einer früheren Datei der Liste";
inline constexpr std::u16string_view kNotAFile = u"Keine gewöhnliche Datei";
inline constexpr std::u16string_view kCancelled = u"Abgebrochen, die Zieldatei ist unverändert";
inline constexpr std::u16string_view kInputChanged =
    u"Die Datei hat sich beim Lesen geändert, die Zieldatei ist unverändert";
inline constexpr std::u16string_view kInputFailed = u"Datei nicht lesbar: ";
inline constexpr std::u16string_view kOutputFailed = u"Zieldatei nicht schreibbar: ";
inline constexpr std::u16string_view kUnexpected = u"Unerwarteter Fehler";
// After a failure at the output whose file kept a second name for the trash, which could not go
// again: " – daneben blieb „NAME“ stehen: ...".
inline constexpr std::u16string_view kSecondNameLeftHead = u" – daneben blieb „";
inline constexpr std::u16string_view kSecondNameLeftTail =
    u"“ stehen: ein zweiter Name derselben Datei, keine Kopie. Löschen Sie ihn, sobald kein "
    u"anderes Programm die Datei mehr geöffnet hat.";

// The causes of an input or output error, by the system's error number.
inline constexpr std::u16string_view kNoPermission = u"Keine Berechtigung";
inline constexpr std::u16string_view kNotFound = u"Nicht gefunden";
inline constexpr std::u16string_view kDiskFull = u"Kein Platz mehr auf dem Datenträger";
inline constexpr std::u16string_view kQuotaExceeded = u"Speicherkontingent erschöpft";
inline constexpr std::u16string_view kReadOnly = u"Datenträger ist schreibgeschützt";
inline constexpr std::u16string_view kIsFolder = u"Ist ein Ordner";
inline constexpr std::u16string_view kNotFolder = u"Ein Teil des Pfads ist kein Ordner";
inline constexpr std::u16string_view kNameTooLong = u"Name zu lang";
inline constexpr std::u16string_view kTooLarge = u"Datei zu groß";
inline constexpr std::u16string_view kDeviceError = u"Ein-/Ausgabefehler des Datenträgers";
inline constexpr std::u16string_view kNoMemory = u"Nicht genug Arbeitsspeicher";
inline constexpr std::u16string_view kInUse = u"Datei wird gerade benutzt";
inline constexpr std::u16string_view kTooManyFiles = u"Zu viele offene Dateien";
inline constexpr std::u16string_view kLinkLoop = u"Zu viele symbolische Verknüpfungen";
inline constexpr std::u16string_view kExists = u"Existiert bereits";
inline constexpr std::u16string_view kOtherFileSystem = u"Anderes Dateisystem";
inline constexpr std::u16string_view kInterrupted = u"Unterbrochen";
inline constexpr std::u16string_view kNotPossible = u"Für diese Datei nicht möglich";
inline constexpr std::u16string_view kSystemError = u"Systemfehler ";  // and the number

}  // namespace tavrelin::dialog::texts
