// The power-cut harness's helper inside the guest (tests/powercut/powercut.py).
//   powercut_probe scan ROOT         one line per regular file under ROOT:
//                                    "SIZE ZERO STAMP SHA256 PATH" (ZERO: 1 when every byte is 0,
//                                    2 when some 4 KiB block is, else 0;
//                                    STAMP: the container header's time stamp, or - when shorter)
//   powercut_probe dialog PF FILE... the dialog's batch over FILE... with the passphrase in PF's
//                                    first line; "done PATH" per file written, once the run ends,
//                                    as the dialog shows its summary then
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/EngineCall.h"
#include "common/Utf8.h"

namespace {

namespace fs = std::filesystem;

struct Digest {
  uint64_t size = 0;
  bool zero = true;        // every byte
  bool zeroBlock = false;  // every byte of some 4 KiB block
  std::string stamp = "-";
  std::string sha;
};

bool Scan(const fs::path& file, Digest& d) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 20);
  unsigned char header[36];
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    for (std::size_t block = 0; block < n; block += 4096) {
      bool zero = true;
      for (std::size_t i = block; i < n && i < block + 4096 && zero; ++i) zero = buffer[i] == 0;
      d.zero = d.zero && zero;
      d.zeroBlock = d.zeroBlock || zero;
    }
    for (std::size_t i = 0; i < n && d.size + i < sizeof header; ++i)
      header[d.size + i] = static_cast<unsigned char>(buffer[i]);
    d.size += n;
    EVP_DigestUpdate(ctx.get(), buffer.data(), n);
  }
  if (in.bad()) return false;
  if (d.size >= sizeof header) {
    const uint32_t u =
        header[32] | header[33] << 8 | header[34] << 16 | static_cast<uint32_t>(header[35]) << 24;
    d.stamp = std::to_string(static_cast<int32_t>(u));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &length);
  static const char* hex = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    d.sha += hex[md[i] >> 4];
    d.sha += hex[md[i] & 15];
  }
  return true;
}

int ScanTree(const fs::path& root) {
  int status = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    Digest d;
    const std::string relative = fs::relative(it->path(), root).string();
    if (!Scan(it->path(), d)) {
      std::cout << "unreadable " << relative << "\n";
      status = 1;
      continue;
    }
    std::cout << d.size << ' '
              << (d.zero        ? 1
                  : d.zeroBlock ? 2
                                : 0)
              << ' ' << d.stamp << ' ' << d.sha << ' ' << relative << "\n";
  }
  if (ec) {
    std::cout << "unreadable " << root.string() << ": " << ec.message() << "\n";
    status = 1;
  }
  return status;
}

int Dialog(const std::string& passphraseFile, const std::vector<std::string>& entries) {
  std::ifstream in(passphraseFile);
  std::string line;
  if (!std::getline(in, line)) return 2;
  const auto outcomes =
      tavrelin::dialog::RunBatch(tavrelin::dialog::PlanBatch(entries), tavrelin::Utf8ToStr(line),
                                 tavrelin::dialog::BatchOptions());
  int status = 0;
  for (const auto& o : outcomes) {
    if (o.status == tavrelin::engine::FileStatus::Written) {
      std::cout << "done " << o.output << "\n";
    } else {
      std::cout << "failed " << o.output << " " << static_cast<int>(o.status) << "\n";
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "scan") return ScanTree(args[1]);
  if (args.size() >= 2 && args[0] == "dialog")
    return Dialog(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  std::cerr << "usage: powercut_probe scan ROOT | dialog PASSPHRASE_FILE FILE...\n";
  return 2;
}
