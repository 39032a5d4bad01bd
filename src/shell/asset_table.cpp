/*
 * Serves the compressed table by decompressing on every request. get scans for an exact key and
 * iterate walks every entry in order; both go through brotli_decompress, which streams through
 * fixed 4 KiB stack buffers. hashes ignores its page key and copies the table's list.
 */
#include "shell/asset_table.hpp"

#include <algorithm>
#include <cstring>

#include <brotli/decode.h>

namespace tessarine::shell {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  constexpr size_t kChunk = 4096;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;

  std::string out;
  out.reserve(compressed.size());
  unsigned char in_buf[kChunk];
  unsigned char out_buf[kChunk];
  size_t consumed = 0;
  size_t avail_in = 0;
  const uint8_t* next_in = in_buf;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;

  for (;;) {
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      if (consumed == compressed.size()) break;  // truncated stream
      size_t n = std::min(kChunk - avail_in, compressed.size() - consumed);
      // Bytes the decoder left unconsumed move to the front before the next chunk is appended, so
      // input order is kept.
      std::memmove(in_buf, next_in, avail_in);
      std::copy_n(compressed.data() + consumed, n, in_buf + avail_in);
      consumed += n;
      avail_in += n;
      next_in = in_buf;
    }
    size_t avail_out = kChunk;
    uint8_t* next_out = out_buf;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Output is drained after every call. On NEEDS_MORE_OUTPUT, the loop calls again without
    // refilling the input.
    out.append(reinterpret_cast<const char*>(out_buf), kChunk - avail_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::optional<std::string> EmbeddedAssetTable::get(std::string_view key) const {
  for (const Entry& e : entries_) {
    // The first entry with the key wins; a failed decompression also gives none.
    if (e.key == key) return brotli_decompress(e.compressed);
  }
  return std::nullopt;
}

void EmbeddedAssetTable::iterate(const std::function<void(std::string_view, const std::string&)>& visit) const {
  for (const Entry& e : entries_) {
    // Entries that fail to decompress are skipped without notice.
    if (auto bytes = brotli_decompress(e.compressed)) visit(e.key, *bytes);
  }
}

std::vector<std::string> EmbeddedAssetTable::hashes(std::string_view /*page_key*/) const {
  return {csp_hashes_.begin(), csp_hashes_.end()};
}

}  // namespace tessarine::shell
