#include "SplitCommandLine.h"

namespace tavrelin {

QStringList SplitCommandLine(QStringView Value) {
  QStringList Arguments;  // once it has an element, the last one is the current argument
  bool InQuotes = false;

  const auto Append = [&Arguments](QChar c) {
    if (Arguments.isEmpty()) Arguments.append(QString());
    Arguments.last().append(c);
  };

  for (const QChar c : Value) {
    if (c == u' ' || c == u'\t') {
      if (InQuotes) {
        Append(c);
      } else if (!Arguments.isEmpty() && !Arguments.last().isEmpty()) {
        Arguments.append(QString());
      }
    } else if (c == u'"') {
      InQuotes = !InQuotes;
    } else {
      Append(c);
    }
  }
  return Arguments;
}

}  // namespace tavrelin
