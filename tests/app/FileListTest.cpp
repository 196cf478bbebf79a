/*
 * Checks that ListEntries sorts by the comparison it is given, keeps duplicates and empty names,
 * and does not let the input order show in the result.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/FileList.h"

namespace tavrelin::dialog {
namespace {

// An order that ignores ASCII letter case, as a collation would.
bool CaseBlind(std::u16string_view a, std::u16string_view b) {
  const auto lower = [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char16_t x, char16_t y) { return lower(x) < lower(y); });
}

TEST(FileList, SortedByTheOrderGivenWithDuplicatesKept) {
  EXPECT_EQ(ListEntries({u"b", u"Ordner", u"a", u"b", u"", u"da.txt"}, CaseBlind),
            (std::vector<std::u16string>{u"", u"a", u"b", u"b", u"da.txt", u"Ordner"}));
}

// CaseBlind puts neither name before the other, so a further rule must decide: by code unit, 'A'
// (0x41) comes before 'a' (0x61).
TEST(FileList, NamesTheOrderCountsEqualHaveOneFixedOrder) {
  const std::vector<std::u16string> sorted{u"A.txt", u"a.txt"};
  EXPECT_EQ(ListEntries({u"a.txt", u"A.txt"}, CaseBlind), sorted);
  EXPECT_EQ(ListEntries({u"A.txt", u"a.txt"}, CaseBlind), sorted);
}

}  // namespace
}  // namespace tavrelin::dialog
