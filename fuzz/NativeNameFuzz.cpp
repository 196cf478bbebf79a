// The dialog's decoder of the file names it is started with, on arbitrary bytes.

#include <string>
#include <string_view>

#include "app/NativeName.h"
#include "fuzz/FuzzInput.h"

using namespace tavrelin::fuzz;

// Size may be 0; the name must then be empty too, and the loop does not run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, std::size_t Size) {
  const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
  const std::u16string name = tavrelin::DecodeNativeName(bytes);
  Require(tavrelin::EncodeNativeName(name) == bytes, "a name gives back the bytes it came from");
  Require(name.size() <= bytes.size(), "no byte gives more than one code unit");
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      Require(i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF,
              "a high surrogate is followed by a low one");
      // Steps over the low half just checked. Otherwise the next turn would take it for a lone
      // one, and the pair 0xD800 0xDC00 would fail the 0xDC80 check below.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      Require(c >= 0xDC80, "a lone low surrogate stands for a byte that is not UTF-8");
    }
  }
  return 0;
}
