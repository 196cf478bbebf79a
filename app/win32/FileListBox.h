#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/FileList.h"

namespace tavrelin::win32 {

// The order in which Explorer shows names: the user's locale, letter case ignored, numbers by
// value.
[[nodiscard]] dialog::NameOrder DesktopNameOrder();

// The list of files: a list box with extended selection whose entries stay in the order they are
// given (the dialog sorts them itself, with numbers by value, which the list box's own sorting
// does not know). Long paths are shortened in the middle, so that the file name stays in view; a
// tooltip shows the whole path of the entry under the mouse.
class FileListBox {
 public:
  FileListBox() = default;
  FileListBox(const FileListBox&) = delete;
  FileListBox& operator=(const FileListBox&) = delete;

  void Create(HWND Parent, int Id, HINSTANCE Instance);
  [[nodiscard]] HWND Handle() const noexcept { return list_; }

  void Add(const std::u16string& Entry);
  [[nodiscard]] int Count() const;
  [[nodiscard]] std::vector<std::u16string> Entries() const;

  // The font and its line height, at the screen's dpi.
  void SetFont(HFONT Font, int LineHeight);

  // The parent passes these on.
  void Measure(MEASUREITEMSTRUCT& Item) const;
  void Draw(const DRAWITEMSTRUCT& Item) const;
  // True when the notification was the tooltip's, which then has its text.
  bool Notify(const NMHDR& Header, LPARAM Notification);
  // The mouse moved over the list, at a point of its client area.
  void MouseMoved(POINT Point);

 private:
  [[nodiscard]] std::wstring TextAt(int Index) const;
  [[nodiscard]] int IndexAt(POINT Point) const;

  HWND list_ = nullptr;
  HWND tip_ = nullptr;
  int itemHeight_ = 16;
  int hovered_ = -1;
  std::wstring tipText_;
};

}  // namespace tavrelin::win32
