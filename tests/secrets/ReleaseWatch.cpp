#include "ReleaseWatch.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace tavrelin::testing {
namespace {

// Fixed storage: the watch runs inside operator delete and must not allocate.
struct WatchState {
  std::vector<std::string_view> patterns;  // filled before the watch is armed
  bool armed = false;
  std::size_t released = 0;
  std::size_t hits = 0;
};

WatchState& State() {
  static WatchState state;
  return state;
}

bool Holds(std::span<const std::byte> bytes, std::string_view pattern) {
  if (pattern.empty() || pattern.size() > bytes.size()) return false;
  const auto* first = reinterpret_cast<const char*>(bytes.data());
  return std::search(first, first + bytes.size(), pattern.begin(), pattern.end()) !=
         first + bytes.size();
}

void Inspect(void* block) noexcept {
  WatchState& s = State();
  if (!s.armed || block == nullptr) return;
  const std::span<const std::byte> bytes(static_cast<const std::byte*>(block),
                                         malloc_usable_size(block));
  ++s.released;
  if (std::any_of(s.patterns.begin(), s.patterns.end(),
                  [&](std::string_view p) { return Holds(bytes, p); }))
    ++s.hits;
}

void* Allocate(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (std::max<std::size_t>(size, 1) + align - 1) / align * align;
  if (void* p = std::aligned_alloc(align, rounded)) return p;
  throw std::bad_alloc();
}

void Release(void* block) noexcept {
  Inspect(block);
  std::free(block);
}

}  // namespace

ReleaseWatch::ReleaseWatch(std::initializer_list<std::string_view> Patterns) {
  WatchState& s = State();
  s.patterns.assign(Patterns.begin(), Patterns.end());
  s.released = s.hits = 0;
  s.armed = true;
}

ReleaseWatch::~ReleaseWatch() { State().armed = false; }

std::size_t ReleaseWatch::Released() const noexcept { return State().released; }
std::size_t ReleaseWatch::Hits() const noexcept { return State().hits; }

bool HoldsAny(std::span<const std::byte> Bytes, std::initializer_list<std::string_view> Patterns) {
  return std::any_of(Patterns.begin(), Patterns.end(),
                     [&](std::string_view p) { return Holds(Bytes, p); });
}

std::string MemoryOf(std::u16string_view Text) {
  return {reinterpret_cast<const char*>(Text.data()), Text.size() * sizeof(char16_t)};
}

}  // namespace tavrelin::testing

// The program's allocation functions: plain malloc and free, with the watch on the way out.
void* operator new(std::size_t size) { return tavrelin::testing::Allocate(size); }
void* operator new[](std::size_t size) { return tavrelin::testing::Allocate(size); }
void operator delete(void* block) noexcept { tavrelin::testing::Release(block); }
void operator delete[](void* block) noexcept { tavrelin::testing::Release(block); }
void operator delete(void* block, std::size_t) noexcept { tavrelin::testing::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { tavrelin::testing::Release(block); }
// Secrets live on whole pages (SecretStorage), which come from the aligned forms.
void* operator new(std::size_t size, std::align_val_t alignment) {
  return tavrelin::testing::AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return tavrelin::testing::AllocateAligned(size, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept { tavrelin::testing::Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept {
  tavrelin::testing::Release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  tavrelin::testing::Release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  tavrelin::testing::Release(block);
}
