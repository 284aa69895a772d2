/*
 * Stores values one after another in a byte vector with a fixed byte order. The Put methods all
 * end in PutBytes, which enforces the size limit, and the Get methods all pass CanRead before they
 * touch the bytes. No read position is kept: the caller hands each returned position to the next
 * Get. A -1 handed on fails again, so a chain of reads can be checked once at its end.
 */
#include "kit/core/byte_chunk.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kit {

namespace {

// Works on the unsigned type, so the shifts bring in zeros: 0x01020304 is stored as 04 03 02 01,
// and a 32-bit -2 as FE FF FF FF.
template <typename T>
void StoreLittleEndian(std::uint8_t* out, T value) {
  using U = std::make_unsigned_t<T>;
  U bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(U); ++i) {
    out[i] = static_cast<std::uint8_t>(bits & 0xFF);
    bits = static_cast<U>(bits >> 8);
  }
}

template <typename T>
T LoadLittleEndian(const std::uint8_t* in) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  // Goes from the last byte to the first, so that the last one ends up highest: 04 03 02 01 gives
  // 0x01020304.
  for (std::size_t i = sizeof(U); i-- > 0;) bits = static_cast<U>((bits << 8) | in[i]);
  return static_cast<T>(bits);
}

}  // namespace

bool IByteChunk::CanRead(int startPos, std::int64_t size) const {
  // The sum is made in 64 bits, so a large start plus a large size cannot wrap round and pass. A
  // size of 0 exactly at the end is allowed.
  return startPos >= 0 && size >= 0 &&
         static_cast<std::int64_t>(startPos) + size <= static_cast<std::int64_t>(bytes.size());
}

int IByteChunk::PutBytes(const void* data, int size) {
  if (size <= 0) return Size();
  // Size and the positions are ints, so the total must fit in one. The throw comes before the
  // insert and leaves the bytes as they were.
  if (bytes.size() + static_cast<std::size_t>(size) >
      static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::length_error("byte chunk too large");
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
  return Size();
}

int IByteChunk::PutInt32(std::int32_t value) {
  std::uint8_t raw[4];
  StoreLittleEndian(raw, value);
  return PutBytes(raw, 4);
}

int IByteChunk::PutUInt32(std::uint32_t value) {
  std::uint8_t raw[4];
  StoreLittleEndian(raw, value);
  return PutBytes(raw, 4);
}

int IByteChunk::PutInt64(std::int64_t value) {
  std::uint8_t raw[8];
  StoreLittleEndian(raw, value);
  return PutBytes(raw, 8);
}

int IByteChunk::PutDouble(double value) {
  // Stores the bit pattern, so negative zero and infinities come back exactly.
  return PutInt64(std::bit_cast<std::int64_t>(value));
}

int IByteChunk::PutStr(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("string too long for a byte chunk");
  }
  // "abc" takes seven bytes: 03 00 00 00, then the three characters.
  PutInt32(static_cast<std::int32_t>(text.size()));
  return PutBytes(text.data(), static_cast<int>(text.size()));
}

int IByteChunk::PutChunk(const IByteChunk& other) {
  return PutBytes(other.GetData(), other.Size());
}

int IByteChunk::GetBytes(void* out, int size, int startPos) const {
  if (!CanRead(startPos, size)) return -1;
  // The data pointer of an empty vector may be null, which memcpy must not get even for 0 bytes.
  if (size > 0) std::memcpy(out, bytes.data() + startPos, static_cast<std::size_t>(size));
  return startPos + size;
}

int IByteChunk::GetInt32(std::int32_t& out, int startPos) const {
  if (!CanRead(startPos, 4)) return -1;
  out = LoadLittleEndian<std::int32_t>(bytes.data() + startPos);
  return startPos + 4;
}

int IByteChunk::GetUInt32(std::uint32_t& out, int startPos) const {
  if (!CanRead(startPos, 4)) return -1;
  out = LoadLittleEndian<std::uint32_t>(bytes.data() + startPos);
  return startPos + 4;
}

int IByteChunk::GetInt64(std::int64_t& out, int startPos) const {
  if (!CanRead(startPos, 8)) return -1;
  out = LoadLittleEndian<std::int64_t>(bytes.data() + startPos);
  return startPos + 8;
}

int IByteChunk::GetDouble(double& out, int startPos) const {
  std::int64_t bits = 0;
  const int pos = GetInt64(bits, startPos);
  if (pos < 0) return -1;
  out = std::bit_cast<double>(bits);
  return pos;
}

int IByteChunk::GetStr(std::string& out, int startPos) const {
  std::int32_t length = 0;
  const int pos = GetInt32(length, startPos);
  // The length comes from the data, so it is checked before use: a length of 10 with 3 bytes left
  // returns -1 and leaves out unchanged.
  if (pos < 0 || length < 0 || !CanRead(pos, length)) return -1;
  out.assign(reinterpret_cast<const char*>(bytes.data()) + pos, static_cast<std::size_t>(length));
  return pos + length;
}

void IByteChunk::Resize(int newSize) {
  // Growing appends zero bytes; a negative size empties the chunk.
  bytes.resize(newSize > 0 ? static_cast<std::size_t>(newSize) : 0);
}

}  // namespace kit
