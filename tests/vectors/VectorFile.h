/*
 * Parses vector files into records of ordered key and value text, and formats records back into
 * the same text. Read loads the bytes and hands them to Parse, which checks the line structure and
 * the key names but leaves the values as text. A value is interpreted only when a typed getter of
 * Record asks for it, so a bad number surfaces at that call and not at load time. Errors on both
 * paths are std::runtime_error with the file and a line in front. HexOf, UnitsOf, WordsOf and
 * IntsOf produce the value forms that the getters read, and Format joins them into a file.
 */
#pragma once

#include <charconv>
#include <cstdint>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrelin::testing {

// The test-vector files of tests/vectors (their format is in README.md there): records of
// "key: value" lines, separated by blank lines, with comment lines starting with '#'.
class VectorFile {
 public:
  class Record {
   public:
    std::string file;  // for messages
    int line = 0;      // where the record starts
    std::vector<std::pair<std::string, std::string>> fields;

    // Does not look for a duplicate: Parse checks Has before it adds to a started record, and code
    // that builds records by hand must do the same, since Find returns the first match only.
    void Add(std::string key, std::string value) {
      fields.emplace_back(std::move(key), std::move(value));
    }

    [[nodiscard]] bool Has(std::string_view key) const { return Find(key) != nullptr; }

    // The reference points into fields, so a later Add may leave it dangling.
    [[nodiscard]] const std::string& Text(std::string_view key) const {
      const std::string* value = Find(key);
      if (!value) Fail("has no field " + std::string(key));
      return *value;
    }

    [[nodiscard]] std::string Name() const { return Text("name"); }

    // An empty list fails here just as "1 2" does, so v[0] exists whenever it is reached.
    [[nodiscard]] int64_t Int(std::string_view key) const {
      const std::vector<int64_t> v = Ints(key);
      if (v.size() != 1) Fail(std::string(key) + " is not one number");
      return v[0];
    }

    // A missing field throws through Text, while a field that is present but empty gives an empty
    // vector.
    [[nodiscard]] std::vector<int64_t> Ints(std::string_view key) const {
      std::vector<int64_t> out;
      for (const std::string& item : Items(key)) {
        int64_t v = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
        // Both tests are needed: ec catches text without a number and values beyond 64 bits, while
        // for "12x" from_chars succeeds and merely stops at the x, which the end pointer shows.
        if (ec != std::errc() || end != item.data() + item.size())
          Fail(std::string(key) + " holds " + item + ", not a decimal number");
        out.push_back(v);
      }
      return out;
    }

    // Takes one unbroken run of digits, without the spaces that Units and Words expect: "0aff"
    // gives 10 and 255, and an empty value gives no bytes.
    [[nodiscard]] std::vector<uint8_t> Hex(std::string_view key) const {
      const std::string& text = Text(key);
      if (text.size() % 2 != 0) Fail(std::string(key) + " has an odd number of hex digits");
      std::vector<uint8_t> out;
      for (std::size_t i = 0; i < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(HexNumber(key, text.substr(i, 2))));
      return out;
    }

    // UTF-16 code units, each four hex digits.
    [[nodiscard]] std::u16string Units(std::string_view key) const {
      std::u16string out;
      for (const std::string& item : Items(key)) {
        // Four digits are at most ffff, so the cast to char16_t below loses nothing.
        if (item.size() != 4) Fail(std::string(key) + " holds " + item + ", not a code unit");
        out.push_back(static_cast<char16_t>(HexNumber(key, item)));
      }
      return out;
    }

    // 32-bit words, each eight hex digits.
    [[nodiscard]] std::vector<uint32_t> Words(std::string_view key) const {
      std::vector<uint32_t> out;
      for (const std::string& item : Items(key)) {
        if (item.size() != 8) Fail(std::string(key) + " holds " + item + ", not a 32-bit word");
        out.push_back(HexNumber(key, item));
      }
      return out;
    }

    // The line reported is the one where the record starts, not the one of the field. Being
    // noreturn, it lets callers go on without a return of their own.
    [[noreturn]] void Fail(const std::string& what) const {
      throw std::runtime_error(file + ":" + std::to_string(line) + ": " + what);
    }

   private:
    [[nodiscard]] const std::string* Find(std::string_view key) const {
      for (const auto& [k, v] : fields)
        if (k == key) return &v;
      return nullptr;
    }

    // Splits at whitespace, so several spaces count as one separator and an empty value has no
    // items.
    [[nodiscard]] std::vector<std::string> Items(std::string_view key) const {
      std::vector<std::string> items;
      std::istringstream in(Text(key));
      for (std::string item; in >> item;) items.push_back(item);
      return items;
    }

    // Builds the number from the highest digit down: "1f" gives 1, then 1 * 16 + 15 = 31. Callers
    // pass at most eight digits, which is what 32 bits hold.
    [[nodiscard]] uint32_t HexNumber(std::string_view key, std::string_view digits) const {
      uint32_t v = 0;
      for (char c : digits) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
          Fail(std::string(key) + " holds " + std::string(digits) + ", not lower-case hex");
        v = v << 4 | static_cast<uint32_t>(d);
      }
      return v;
    }
  };

  // Reads the records of a file, in binary so that every system sees the same bytes; a line may
  // end in CR LF. Throws std::runtime_error for a file that cannot be read or a malformed line.
  static std::vector<Record> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    return Parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                 path);
  }

  // The name in file is used only for messages and for the records; nothing is opened here.
  static std::vector<Record> Parse(const std::string& text, const std::string& file) {
    std::vector<Record> records;
    bool inRecord = false;
    std::size_t at = 0;
    for (int line = 1; at < text.size(); ++line) {
      std::size_t end = text.find('\n', at);
      // A last line without a newline still counts. Then at becomes text.size() + 1, which ends
      // the loop.
      if (end == std::string::npos) end = text.size();
      std::string_view l(text.data() + at, end - at);
      at = end + 1;
      // The CR has to go before the test for an empty line, or a blank line in a CR LF file would
      // not end a record.
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      if (l.empty()) {
        inRecord = false;
        continue;
      }
      // Leaves inRecord alone, so a comment between two fields does not split their record.
      if (l.front() == '#') continue;
      const std::size_t colon = l.find(':');
      const std::string_view key = l.substr(0, colon);
      // The missing colon must be refused before the value is cut: npos + 1 wraps to 0 and would
      // make the whole line the value.
      if (colon == std::string_view::npos || key.empty() ||
          key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos)
        throw std::runtime_error(file + ":" + std::to_string(line) + ": not a key: value line");
      std::string_view value = l.substr(colon + 1);
      // Only one space belongs to the separator; further ones stay in the value, as do later
      // colons.
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      // The first key must be name, so Name() finds its field in every record that comes from
      // here.
      if (!inRecord) {
        if (key != "name")
          throw std::runtime_error(file + ":" + std::to_string(line) +
                                   ": a record starts with name");
        records.emplace_back();
        records.back().file = file;
        records.back().line = line;
        inRecord = true;
      } else if (records.back().Has(key)) {
        throw std::runtime_error(file + ":" + std::to_string(line) + ": " + std::string(key) +
                                 " twice in a record");
      }
      records.back().Add(std::string(key), std::string(value));
    }
    return records;
  }

  // The writer's side: the value forms, and a whole file.
  static std::string HexOf(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
      s.push_back(kDigits[b >> 4]);
      s.push_back(kDigits[b & 15]);
    }
    return s;
  }

  static std::string UnitsOf(std::u16string_view text) {
    std::string s;
    for (char16_t c : text) {
      const auto u = static_cast<uint16_t>(c);
      // High byte first, so that 0x20ac is written "20ac", the digit order Units reads.
      const uint8_t be[2] = {static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
      if (!s.empty()) s += ' ';
      s += HexOf(be);
    }
    return s;
  }

  static std::string WordsOf(std::span<const uint32_t> words) {
    std::string s;
    for (uint32_t w : words) {
      const uint8_t be[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                             static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
      if (!s.empty()) s += ' ';
      s += HexOf(be);
    }
    return s;
  }

  // Int cannot be deduced from a vector, so such a caller names it, as in IntsOf<int64_t>(v).
  template <class Int>
  static std::string IntsOf(std::span<const Int> values) {
    std::string s;
    for (Int v : values) {
      if (!s.empty()) s += ' ';
      s += std::to_string(v);
    }
    return s;
  }

  // A file: the comment lines of Head (each prefixed with "# "), then the records.
  static std::string Format(std::string_view Head, const std::vector<Record>& records) {
    std::string out;
    std::istringstream head{std::string(Head)};
    for (std::string line; std::getline(head, line);) {
      out += line.empty() ? "#" : "# ";
      out += line;
      out += '\n';
    }
    for (const Record& r : records) {
      // This blank line is what makes Parse begin a new record.
      out += '\n';
      for (const auto& [k, v] : r.fields) {
        out += k;
        // Parse takes off the one space added here, so a value that itself begins with a space
        // survives the round trip. Keys and values are written as they are and must not contain a
        // newline.
        out += v.empty() ? ":" : ": ";
        out += v;
        out += '\n';
      }
    }
    return out;
  }
};

}  // namespace tavrelin::testing
