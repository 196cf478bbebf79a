#pragma once

#include <string_view>

namespace tavrelin::web::texts {

// The page's own texts, where the dialog has none: what only a browser does. German, like the
// dialog's (DialogTexts.h), which the page shows for everything else.

inline constexpr std::u16string_view kPageTitle = u"Tavrelin im Browser";
inline constexpr std::u16string_view kFilesLabel = u"Dateien:";
inline constexpr std::u16string_view kDropHint =
    u"Dateien hierher ziehen oder auswählen. Nichts verlässt dieses Gerät.";
inline constexpr std::u16string_view kFolderButton = u"Zielordner wählen…";
inline constexpr std::u16string_view kFolderNone =
    u"Kein Zielordner gewählt: die Ergebnisse kommen als Downloads.";
inline constexpr std::u16string_view kFolderChosen = u"Zielordner: ";
inline constexpr std::u16string_view kRemove = u"Liste leeren";
inline constexpr std::u16string_view kBatchProgress = u"Gesamt";
inline constexpr std::u16string_view kYes = u"Ja";
inline constexpr std::u16string_view kNo = u"Nein";
inline constexpr std::u16string_view kOk = u"OK";
inline constexpr std::u16string_view kDone = u"Fertig.";
inline constexpr std::u16string_view kStampsNotDurable =
    u"Der Browser kann den letzten Zeitstempel nicht speichern; Zeitstempel sind nur innerhalb "
    u"dieses Tabs sicher eindeutig.";
inline constexpr std::u16string_view kTooManyDownloads =
    u"Der Browser nimmt nur zehn Downloads auf einmal an; die übrigen Dateien sind nicht "
    u"geschrieben. Zielordner wählen… oder die übrigen Dateien erneut bearbeiten.";
// After a run whose results went as downloads that the page cannot follow to their end.
inline constexpr std::u16string_view kHandedToDownloads =
    u"An die Downloads des Browsers übergeben; ob der Browser sie vollständig gespeichert hat, "
    u"kann die Seite nicht prüfen. Bitte dort nachsehen.";
}  // namespace tavrelin::web::texts
