#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace tavrelin::testing {

// Paths as the engine takes them (UTF-8) and as the standard library takes them. A std::string
// given to std::filesystem::path is read in the ANSI code page on Windows, so UTF-8 goes through
// char8_t.
inline std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// A new folder of its own under the system's folder for temporary files, removed with all it
// holds (read-only files and folders included) when this goes.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix) {
    namespace fs = std::filesystem;
    std::random_device random;
    for (;;) {
      path_ = fs::temp_directory_path() /
              (std::string(prefix) + "-" + std::to_string(random()) + std::to_string(random()));
      if (fs::create_directory(path_)) break;  // a name nobody else has taken
    }
  }
  ~TempFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::recursive_directory_iterator(path_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavrelin::testing
