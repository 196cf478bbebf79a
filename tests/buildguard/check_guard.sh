#!/usr/bin/env bash
# The current-build guard on a small project of its own: CTest refuses to run tests over a build
# that is behind its sources, and finds no tests at all after a configuration without them.
set -euo pipefail
guard_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
cat >"$work/src/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(guarded CXX)
option(TAVRELIN_TESTS "" ON)
include("$guard_dir/CurrentBuildGuard.cmake")
tavrelin_guard_tests()
if(TAVRELIN_TESTS)
  enable_testing()
  add_executable(passes passes.cpp)
  add_test(NAME passes COMMAND passes)
endif()
CMAKE
echo 'int main() { return 0; }' >"$work/src/passes.cpp"
b=$work/build
fail() { echo "FAIL: $*"; exit 1; }

cmake -G Ninja -S "$work/src" -B "$b" >/dev/null
cmake --build "$b" >/dev/null
ctest --test-dir "$b" --no-tests=error >/dev/null || fail "a current build's tests did not run"

sleep 1.1  # a later modification time than the object's, on file systems with coarse times
echo 'int main() { return 1; }' >"$work/src/passes.cpp"
if out=$(ctest --test-dir "$b" --no-tests=error 2>&1); then
  fail "the tests ran over a build older than its sources"
fi
grep -q "behind its sources" <<<"$out" || fail "no word of why the tests did not run: $out"

cmake --build "$b" >/dev/null
if ctest --test-dir "$b" --no-tests=error >/dev/null 2>&1; then
  fail "the rebuilt failing test passed: the old program ran"
fi

sleep 1.1
echo 'int main() { return 0; }' >"$work/src/passes.cpp"
cmake --build "$b" >/dev/null
cmake -S "$work/src" -B "$b" -DTAVRELIN_TESTS=OFF >/dev/null
cmake --build "$b" >/dev/null
if ctest --test-dir "$b" --no-tests=error >/dev/null 2>&1; then
  fail "a configuration without tests still ran the old test list"
fi
echo "the current-build guard holds"
