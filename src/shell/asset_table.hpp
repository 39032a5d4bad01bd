#pragma once
// The interface's files, Brotli-compressed and compiled into the executable.
// Lookups decompress anew every time; nothing is cached, so the table costs
// only its compressed size in memory.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine::shell {

class EmbeddedAssetTable {
 public:
  struct Entry {
    std::string_view key;  // "/index.html", "/assets/index-xxxx.js", ...
    std::span<const unsigned char> compressed;
  };

  EmbeddedAssetTable(std::span<const Entry> entries, std::span<const std::string_view> csp_hashes)
      : entries_(entries), csp_hashes_(csp_hashes) {}

  // Called once when the application is set up; there is nothing to prepare.
  void setup() const {}

  // The decompressed bytes of the file whose key equals `key` exactly; none
  // when absent or when its stream does not decompress.
  std::optional<std::string> get(std::string_view key) const;

  // Every key with its decompressed bytes, in table order.
  void iterate(const std::function<void(std::string_view key, const std::string& bytes)>& visit) const;

  // The content-security hashes for a page: the table's list followed by the
  // page's own entries (there are none).
  std::vector<std::string> hashes(std::string_view page_key) const;

  std::span<const Entry> entries() const { return entries_; }

 private:
  std::span<const Entry> entries_;
  std::span<const std::string_view> csp_hashes_;
};

// The table generated from the interface build.
const EmbeddedAssetTable& embedded_assets();

// Decompresses one Brotli stream through 4 KiB input and output buffers.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed);

}  // namespace tessarine::shell
