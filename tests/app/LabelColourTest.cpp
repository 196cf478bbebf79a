/*
 * Checks the contrast formula against known ratios, then the colour chosen for a label from
 * background, link and text. The cases expect the fixed blue where it contrasts enough, otherwise
 * the theme's link, and the text colour where the link is too dark as well.
 */
#include <gtest/gtest.h>

#include "app/LabelColour.h"

namespace tavrelin::dialog {
namespace {

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

TEST(LabelColour, ContrastRatioAsWcagDefinesIt) {
  // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21, in either
  // order.
  EXPECT_NEAR(ContrastRatio(kBlack, kWhite), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(kWhite, kBlack), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(kLabelBlue, kLabelBlue), 1.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(kLabelBlue, kWhite), 8.59, 0.01);
  // A colour's ratios to white and to black multiply to 21, which ties this value to the one
  // above: 8.59 * 2.44 is about 21.
  EXPECT_NEAR(ContrastRatio(kLabelBlue, kBlack), 2.44, 0.01);
  // Grey #777777 is the usual example of a colour just below 4.5 on white.
  EXPECT_NEAR(ContrastRatio(Rgb{0x77, 0x77, 0x77}, kWhite), 4.48, 0.01);
}

TEST(LabelColour, TheBlueWhereItReadsElseTheThemesLinkOrText) {
  const struct {
    const char* what;
    Rgb background, link, text, expected;
  } cases[] = {
      {"light theme (Windows' face)", {240, 240, 240}, {0, 102, 204}, kBlack, kLabelBlue},
      {"light theme (Adwaita)", {246, 245, 244}, {27, 106, 203}, {46, 52, 54}, kLabelBlue},
      {"dark theme with a light link",
       {53, 53, 53},
       {138, 180, 248},
       {238, 238, 236},
       {138, 180, 248}},
      {"dark theme whose link is dark too",
       {53, 53, 53},
       {0, 0, 200},
       {238, 238, 236},
       {238, 238, 236}},
      {"high contrast black", kBlack, {255, 255, 0}, kWhite, {255, 255, 0}},
      {"mid grey, where the blue is 2.9:1 and navy 5.4:1",
       {150, 150, 150},
       {0, 0, 128},
       kBlack,
       {0, 0, 128}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LabelColour(c.background, c.link, c.text), c.expected) << c.what;
    // Under high contrast the user's text colour, even where the blue would read.
    EXPECT_EQ(LabelColour(c.background, c.link, c.text, true), c.text) << c.what;
  }
}

}  // namespace
}  // namespace tavrelin::dialog
