#pragma once
// IByteChunk: a growable byte buffer for state chunks. Every integer and float is stored
// little-endian whatever the machine, so a chunk written here reads the same anywhere.
// Readers take a position and return the position after the value, or -1 when the chunk
// is too short (nothing is read then). Owned by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// The largest state chunk a host may hand the plug-in and the largest it saves: one
// limit, so that every state that saves can be restored.
constexpr std::int64_t kMaxStateChunkBytes = std::int64_t{1} << 30;

class IByteChunk {
 public:
  IByteChunk() = default;

  // Appenders return the new size.
  int PutBytes(const void* data, int size);
  int PutInt32(std::int32_t value);
  int PutUInt32(std::uint32_t value);
  int PutInt64(std::int64_t value);
  int PutDouble(double value);
  // A 32-bit length followed by the bytes (no terminator).
  int PutStr(std::string_view text);
  int PutChunk(const IByteChunk& other);

  int GetBytes(void* out, int size, int startPos) const;
  int GetInt32(std::int32_t& out, int startPos) const;
  int GetUInt32(std::uint32_t& out, int startPos) const;
  int GetInt64(std::int64_t& out, int startPos) const;
  int GetDouble(double& out, int startPos) const;
  // Fails for a negative length or one that runs past the end.
  int GetStr(std::string& out, int startPos) const;

  int Size() const { return static_cast<int>(bytes.size()); }
  const std::uint8_t* GetData() const { return bytes.data(); }
  std::uint8_t* GetData() { return bytes.data(); }
  void Resize(int newSize);
  void Clear() { bytes.clear(); }
  bool operator==(const IByteChunk& other) const { return bytes == other.bytes; }

 private:
  // Whether size bytes can be read at startPos.
  bool CanRead(int startPos, std::int64_t size) const;

  std::vector<std::uint8_t> bytes;
};

}  // namespace kit
