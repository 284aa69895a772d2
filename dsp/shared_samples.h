#pragma once
// Impulse-response samples held immutably and shared: copying a SharedSamples shares its
// buffer instead of copying every sample, so a design, its baselines, the rebuild jobs and
// the cabinet engine prepared from it hold one IR once. A buffer never changes after it is
// made; giving a holder other samples makes a new buffer.
//
// Threads: the reference count is the only thing several threads touch, so holders on
// different threads may copy and drop their shares freely. The last holder frees the
// buffer, so nothing on the audio thread may hold one (engines and jobs leave it through
// the retired-job ring).

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace vorlex {

class SharedSamples {
 public:
  using Buffer = std::shared_ptr<const std::vector<double>>;

  SharedSamples() = default;
  // Takes the samples as a new buffer (moved in, not copied, from an rvalue); an empty
  // vector still makes a buffer.
  SharedSamples(std::vector<double> samples)  // NOLINT(google-explicit-constructor): a value
      : buffer(std::make_shared<const std::vector<double>>(std::move(samples))) {}
  SharedSamples(std::initializer_list<double> samples)
      : SharedSamples(std::vector<double>(samples)) {}
  // Shares an existing buffer (null: no samples).
  explicit SharedSamples(Buffer shared) : buffer(std::move(shared)) {}

  const std::vector<double>& Vector() const { return buffer ? *buffer : Empty(); }
  operator const std::vector<double>&() const { return Vector(); }  // NOLINT: read access
  const Buffer& SharedBuffer() const { return buffer; }

  std::size_t size() const { return Vector().size(); }
  bool empty() const { return Vector().empty(); }
  const double* data() const { return Vector().data(); }
  double operator[](std::size_t i) const { return Vector()[i]; }
  std::vector<double>::const_iterator begin() const { return Vector().begin(); }
  std::vector<double>::const_iterator end() const { return Vector().end(); }
  void clear() { buffer.reset(); }

  // Values compare like the vectors (a NaN differs, except within one shared buffer).
  friend bool operator==(const SharedSamples& a, const SharedSamples& b) {
    return a.buffer == b.buffer || a.Vector() == b.Vector();
  }
  friend bool operator==(const SharedSamples& a, const std::vector<double>& b) {
    return a.Vector() == b;
  }

 private:
  static const std::vector<double>& Empty() {
    static const std::vector<double> empty;
    return empty;
  }

  Buffer buffer;
};

// The same count and bit patterns (as the document would write them); samples sharing one
// buffer are the same without a read.
inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return &a == &b ||
         (a.size() == b.size() &&
          (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0));
}

}  // namespace vorlex
