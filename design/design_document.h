#pragma once
// The design document: the JSON form of an AmpDesign, used by design and preset files
// (".vrx"), by the plug-in state document and by the comparison with a saved baseline.
// Objects list their members in byte order of the keys (nlohmann-json's default object);
// readers look members up by name. Everything here may run on any thread but the audio
// thread: it allocates freely.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "design/amp_design.h"

namespace vorlex {

inline constexpr const char* kDesignFormat = "com.tarnwell.vorlex.design";
constexpr int kDesignFormatVersion = 1;

// Design files above this size are refused before they are read, and never written.
constexpr std::uint64_t kMaxDesignFileBytes = 512ull * 1024 * 1024;

// False with a message when a design document of `bytes` bytes is too large to be read
// back as a file.
bool DesignTextFitsFile(std::uint64_t bytes, std::string& error);

// The most samples a pool IR row that skips normalisation may hold, whatever its rate.
constexpr std::size_t kMaxUnnormalizedRowSamples = 4000000;

// The design document of `design`. It does not validate; it writes what the record holds,
// with three conversions that keep the document readable: every text is made valid UTF-8
// (MakeValidUtf8), a pool row input that names no other row (itself, or an index outside
// the pool) is written as -1, and a MIX row's sample rate that is not finite as 0.
nlohmann::json AmpDesignToJson(const AmpDesign& design);

// True when the document of `design` holds the "cabSim" object: the design holds a single
// IR and no pool IR row stands in its place (the reader fills the single IR's fields from
// the first IR row), so a pool of MIX rows only keeps it.
bool WritesSingleIRObject(const AmpDesign& design);

// How SameDesignDocument looks at the IR samples: bit for bit, or by their counts only.
enum class DesignSamples { kContents, kCounts };

// True exactly when AmpDesignToJson(a) == AmpDesignToJson(b), found without writing either:
// every field as the writer converts it, numbers compared as the documents compare them
// (so a NaN differs even from itself, and -0 equals 0), IR samples bit for bit. With
// kCounts the samples count only by their number: for a caller that knows the samples of
// both designs are those of an earlier SameDesignSamples comparison that found them the same.
bool SameDesignDocument(const AmpDesign& a, const AmpDesign& b,
                        DesignSamples samples = DesignSamples::kContents);

// True when every IR sample array the two documents hold (the single IR, the IR rows) is the
// same bit for bit as the other's at the same place; false when they hold them at different
// places. Reads every sample: the costly part of SameDesignDocument.
bool SameDesignSamples(const AmpDesign& a, const AmpDesign& b);

// Reads a design document into a fresh design and moves it into `out` on success (error
// emptied); on failure `out` is untouched and `error` holds one message.
bool AmpDesignFromJson(const nlohmann::json& document, AmpDesign& out, std::string& error);

// "irFloat64Base64": each sample's IEEE-754 bit pattern, most significant byte first, in
// standard base64 with "=" padding, on one line.
std::string EncodeFloat64Base64(const std::vector<double>& samples);

// Decodes up to the first "=" (or the end); false for a character outside the alphabet, a
// byte count that is not a multiple of 8, or a non-finite sample.
bool DecodeFloat64Base64(std::string_view text, std::vector<double>& out);

// Reads a design file (UTF-8 path). `out` changes only on success; `error` is emptied on
// success. Refuses what is not a regular file and files above kMaxDesignFileBytes.
bool ReadDesignFile(const std::string& path, AmpDesign& out, std::string& error);

// Saves `design` to `path` (UTF-8). The document is built and checked to read back before
// anything is written, then written to a temporary file in the same folder that replaces
// the target only when complete: a failure never costs an existing file its content.
// Refuses targets that are not regular files. `error` is emptied on success.
bool WriteDesignFile(const std::string& path, const AmpDesign& design, std::string& error);

}  // namespace vorlex
