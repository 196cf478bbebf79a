#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace tavrelin::batch {

// The reads and writes of the file pipeline, replaceable so that tests can inject short reads and
// failures. Same contract as read(2) and write(2).
struct IoHooks {
  std::function<ssize_t(int fd, void* buf, std::size_t count)> read;
  std::function<ssize_t(int fd, const void* buf, std::size_t count)> write;
};

}  // namespace tavrelin::batch
