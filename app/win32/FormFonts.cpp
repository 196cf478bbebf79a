/*
 * Creates the dialog's fonts from the system's message font and measures text in them. ForDpi
 * tries smaller and smaller sizes until the passphrase caption fits, measuring each through
 * TextWidth and WidthIn. The function WidthIn returns keeps only the device context, so the
 * context must live, with the font selected, as long as that function is used.
 */
#include "app/win32/FormFonts.h"

#include <cmath>
#include <string>

#include "app/DialogTexts.h"
#include "app/win32/WinText.h"

namespace tavrelin::win32 {
namespace {

constexpr double kDesignPoints = 8.25;
constexpr double kSmallestPoints = 6;
constexpr double kPointStep = 0.25;
constexpr LONG kPassphraseWeight = 500;

LOGFONTW SystemMessageFont(UINT Dpi) {
  NONCLIENTMETRICSW Metrics{};
  Metrics.cbSize = sizeof Metrics;
  // On failure the fallback has no height: ForDpi sets one, while MessageFont leaves the choice to
  // GDI.
  if (!::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof Metrics, &Metrics, 0, Dpi)) {
    LOGFONTW Fallback{};
    ::wcscpy(Fallback.lfFaceName, L"MS Shell Dlg 2");
    Fallback.lfCharSet = DEFAULT_CHARSET;
    return Fallback;
  }
  return Metrics.lfMessageFont;
}

LONG HeightAt(double Points, UINT Dpi) {
  // A negative height means the character height without internal leading, which is what a point
  // size measures. 8.25 points at 96 dpi: 8.25 * 96 / 72 = 11, so -11.
  return -static_cast<LONG>(std::lround(Points * Dpi / 72.0));
}

int TextWidth(HFONT Font, std::u16string_view Text) {
  const HDC Screen = ::GetDC(nullptr);
  const HGDIOBJ Old = ::SelectObject(Screen, Font);
  const int Width = WidthIn(Screen)(Text);
  ::SelectObject(Screen, Old);
  ::ReleaseDC(nullptr, Screen);
  return Width;
}

}  // namespace

dialog::TextWidth WidthIn(HDC Dc) {
  return [Dc](std::u16string_view Text) {
    const std::wstring Wide(Text.begin(), Text.end());
    SIZE Size{};
    ::GetTextExtentPoint32W(Dc, Wide.data(), static_cast<int>(Wide.size()), &Size);
    return static_cast<int>(Size.cx);
  };
}

int LineHeightOf(HFONT Font) {
  const HDC Screen = ::GetDC(nullptr);
  const HGDIOBJ Old = ::SelectObject(Screen, Font);
  TEXTMETRICW Metrics{};
  ::GetTextMetricsW(Screen, &Metrics);
  ::SelectObject(Screen, Old);
  ::ReleaseDC(nullptr, Screen);
  return Metrics.tmHeight;
}

FontHandle MessageFont(UINT Dpi) {
  const LOGFONTW Font = SystemMessageFont(Dpi);
  return FontHandle(::CreateFontIndirectW(&Font));
}

FormFonts FormFonts::ForDpi(UINT Dpi, int LabelWidthPixels) {
  FormFonts Fonts;
  LOGFONTW Form = SystemMessageFont(Dpi);
  std::u16string Caption(dialog::texts::kPassphraseLabel);
  std::erase(Caption, u'&');  // the access key's mark
  for (double Points = kDesignPoints;; Points -= kPointStep) {
    Form.lfHeight = HeightAt(Points, Dpi);
    Fonts.Form = FontHandle(::CreateFontIndirectW(&Form));
    // Ends at 6 points even if the caption is still too wide, since 5.75 would be below the
    // smallest. Each font tried before is deleted by the assignment above.
    if (Points - kPointStep < kSmallestPoints ||
        TextWidth(Fonts.Form.Get(), Caption) <= LabelWidthPixels)
      break;
  }
  Fonts.LineHeight = LineHeightOf(Fonts.Form.Get());

  LOGFONTW Marlett{};
  Marlett.lfHeight = HeightAt(kDesignPoints, Dpi);
  Marlett.lfWeight = kPassphraseWeight;
  // Marlett is a symbol font; with another character set GDI may pick a different face.
  Marlett.lfCharSet = SYMBOL_CHARSET;
  ::wcscpy(Marlett.lfFaceName, L"Marlett");
  Fonts.Passphrase = FontHandle(::CreateFontIndirectW(&Marlett));
  return Fonts;
}

}  // namespace tavrelin::win32
