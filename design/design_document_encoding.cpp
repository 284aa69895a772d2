// Text encodings of the design document: base64 of IR samples and UTF-8 repair.

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "design/design_document.h"

namespace vorlex {

namespace {

// Turns sample arrays into base64 text and back, bit for bit for finite values. Encoding lays each
// double out as eight big-endian bytes and feeds them in 24-byte blocks to the base64 step, so
// padding can appear only at the very end. Decoding works out the sample count from the text
// length, unpacks the characters straight into the output's storage and then fixes the byte order
// in place. Both directions share one alphabet, from which the decode table is built at compile
// time.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet, "=" included, map to -1, so a negative entry marks bad input.
// Indexing goes through unsigned char because a plain char may be negative.
constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr std::array<std::int8_t, 256> kDecodeTable = MakeDecodeTable();

// The 8 bytes of `sample`, most significant first.
void StoreBigEndian(double sample, unsigned char* bytes) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(sample);
  // Shifting the value gives the same bytes on any host: 1.0 is 3F F0 followed by six zeros, which
  // encodes as "P/AAAAAAAAA=".
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
}

// Appends the base64 form of `count` bytes (a multiple of 3 unless it is the last piece).
void EncodeBytes(const unsigned char* bytes, std::size_t count, std::string& out) {
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  const std::size_t rest = count - i;
  if (rest == 0) return;
  // One leftover byte gives two characters and "==", two give three characters and "=".
  std::uint32_t group = std::uint32_t{bytes[i]} << 16;
  if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
  out.push_back(kAlphabet[(group >> 18) & 63]);
  out.push_back(kAlphabet[(group >> 12) & 63]);
  out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
  out.push_back('=');
}

}  // namespace

std::string EncodeFloat64Base64(const std::vector<double>& samples) {
  std::string out;
  const std::size_t n = samples.size();
  out.reserve(4 * ((8 * n + 2) / 3));
  // Three samples are 24 bytes, exactly 32 characters: no carry between blocks.
  unsigned char block[24];
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    StoreBigEndian(samples[i], block);
    StoreBigEndian(samples[i + 1], block + 8);
    StoreBigEndian(samples[i + 2], block + 16);
    EncodeBytes(block, 24, out);
  }
  const std::size_t rest = n - i;
  for (std::size_t k = 0; k < rest; ++k) StoreBigEndian(samples[i + k], block + 8 * k);
  // One leftover sample is 8 bytes, so 11 characters and "="; with none left the call appends
  // nothing.
  EncodeBytes(block, 8 * rest, out);
  return out;
}

// On false, `out` may already be resized and partly filled, so callers must not use it.
bool DecodeFloat64Base64(std::string_view text, std::vector<double>& out) {
  std::size_t end = text.find('=');
  if (end == std::string_view::npos) end = text.size();
  // Each character carries 6 bits: 11 characters give 2 * 3 + 18 / 8 = 8 bytes, one sample.
  const std::size_t byteCount = end / 4 * 3 + (end % 4) * 6 / 8;
  if (byteCount % 8 != 0) {
    for (std::size_t i = 0; i < end; ++i) {
      if (kDecodeTable[static_cast<unsigned char>(text[i])] < 0) return false;
    }
    return false;
  }
  out.resize(byteCount / 8);

  // The bytes go straight into the output's storage, then each sample is turned from
  // most-significant-first into a double in place.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(out.data());
  const auto value = [&](std::size_t i) {
    return static_cast<std::int32_t>(kDecodeTable[static_cast<unsigned char>(text[i])]);
  };
  std::size_t i = 0, at = 0;
  for (; i + 4 <= end; i += 4) {
    const std::int32_t a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
    // Valid values are 0 to 63, so the OR is negative exactly when at least one of the four is -1.
    if ((a | b | c | d) < 0) return false;
    const std::uint32_t group =
        (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
        (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
    bytes[at++] = static_cast<unsigned char>(group >> 16);
    bytes[at++] = static_cast<unsigned char>(group >> 8);
    bytes[at++] = static_cast<unsigned char>(group);
  }
  std::uint32_t group = 0;
  const std::size_t rest = end - i;
  for (std::size_t k = 0; k < rest; ++k) {
    const std::int32_t v = value(i + k);
    if (v < 0) return false;
    group |= static_cast<std::uint32_t>(v) << (18 - 6 * k);
  }
  if (rest >= 2) bytes[at++] = static_cast<unsigned char>(group >> 16);
  if (rest >= 3) bytes[at++] = static_cast<unsigned char>(group >> 8);

  for (double& sample : out) {
    std::uint64_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    // A big-endian host already has the bytes in its own order.
    if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap64(bits);
    sample = std::bit_cast<double>(bits);
    if (!std::isfinite(sample)) return false;
  }
  return true;
}

}  // namespace vorlex
