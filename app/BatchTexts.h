#pragma once

#include <QCoreApplication>
#include <QString>

#include "Engine.h"

namespace tavrelin::texts {

// The dialog's texts around a batch. German, like the program's own message.
inline const QString kProgressTitle = QStringLiteral("Bitte warten...");
inline const QString kProgressCancel = QStringLiteral("&Abbrechen");
// %1 file number, %2 files in all, %3 path, %4 bytes done, %5 bytes of the file
inline const QString kProgressLabel = QStringLiteral("Datei %1 von %2:\n%3\n\n%4 von %5");

inline const QString kSummaryTitle = QStringLiteral("Sorry...");
inline const QString kSummaryHead = QStringLiteral("Nicht alle Dateien wurden verarbeitet:");
inline const QString kSummaryNotProcessed =
    QStringLiteral("Nicht verarbeitet, weil der Vorgang vorher beendet wurde:");

inline QString Reason(const engine::FileOutcome& o) {
  switch (o.status) {
    case engine::FileStatus::WrongPassphrase:
      return QStringLiteral("Falsche Passphrase");
    case engine::FileStatus::NoContainer:
      return QStringLiteral("keine verschlüsselte Datei");
    case engine::FileStatus::Undecodable:
      return QStringLiteral("kann nicht entschlüsselt werden");
    case engine::FileStatus::Cancelled:
      return QStringLiteral("abgebrochen");
    case engine::FileStatus::OutputExists:
      return QStringLiteral("Zieldatei existiert bereits");
    case engine::FileStatus::Failed:
      return QString::fromLocal8Bit(o.errorText.c_str());
    default:
      break;
  }
  return {};
}

}  // namespace tavrelin::texts
