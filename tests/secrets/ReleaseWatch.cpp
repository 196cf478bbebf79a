#include "tests/secrets/ReleaseWatch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

void Inspect(std::span<const std::byte> bytes) noexcept {
  WatchState& s = State();
  if (!s.armed) return;
  ++s.released;
  if (std::any_of(s.patterns.begin(), s.patterns.end(),
                  [&](std::string_view p) { return Holds(bytes, p); }))
    ++s.hits;
}

// Each block carries, just in front of it, its size and where its allocation began, so that the
// watch knows how much to search without asking the allocator (which has no portable way to
// tell), and aligned blocks come from plain malloc too.
struct Header {
  void* start;
  std::size_t size;
};

void* Place(std::size_t size, std::size_t align) {
  align = std::max(align, alignof(std::max_align_t));
  if (size > SIZE_MAX - sizeof(Header) - align) throw std::bad_alloc();
  auto* start = static_cast<std::byte*>(std::malloc(sizeof(Header) + align + size));
  if (start == nullptr) throw std::bad_alloc();
  const auto first = reinterpret_cast<std::uintptr_t>(start + sizeof(Header));
  auto* block = start + sizeof(Header) + ((align - first % align) % align);
  const Header h{start, size};
  std::memcpy(block - sizeof(Header), &h, sizeof h);
  return block;
}

void* Allocate(std::size_t size) { return Place(size, alignof(std::max_align_t)); }

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  return Place(size, static_cast<std::size_t>(alignment));
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  Header h{};
  std::memcpy(&h, static_cast<std::byte*>(block) - sizeof(Header), sizeof h);
  Inspect({static_cast<const std::byte*>(block), h.size});
  std::free(h.start);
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
