#pragma once

class QCoreApplication;

namespace tavrelin {

// Qt's own texts (standard buttons, the context menu of a text box) in German, like the rest of
// the dialog, whatever the system's language: Qt's translations as Debian ships them
// (qt6-translations-l10n). False when they are not installed; the texts then stay English.
bool LoadToolkitTranslations(QCoreApplication& Application);

}  // namespace tavrelin
