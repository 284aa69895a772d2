/*
 * Reads reference curves from text and writes the plots' curves as text of the same shape, one
 * "x,y" pair per line. Loading goes from the file's bytes through a line parser to points sorted
 * by x; the output is touched only on success, and a failure leaves a message instead. Export
 * builds one section per curve from the cached values, with headings behind "#" and blank lines
 * between, both of which the parser skips. Number conversion ignores the locale in both
 * directions.
 */
#include "composer/plot_datasets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <system_error>

namespace vorlex {

namespace {

constexpr const char* kInvalidRowPrefix = "Invalid reference dataset row ";
constexpr const char* kInvalidRowSuffix = ". Expected two numeric columns: x, y.";
constexpr const char* kNotFinite = "Reference dataset values must be finite numbers.";
constexpr const char* kTooFewPoints =
    "A reference dataset must contain at least two numeric x,y points.";
constexpr const char* kCannotOpen = "Could not open the selected reference dataset.";
constexpr const char* kTooLarge = "The selected reference dataset is larger than 16 MiB.";

// Counting '\r' as blank lets lines ending in CRLF parse like the others, since lines are cut at
// '\n' alone.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The power of ten of a decimal number's leading digit ("1234.5" 3, "0.001" -3, "5e-7" -7).
long DecimalExponent(const char* begin, const char* end) {
  long exponent = 0, leading = 0;
  bool seenPoint = false, seenDigit = false;
  const char* p = begin;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      seenPoint = true;
    } else if (!seenDigit && *p == '0') {
      // Zeros after the point push the leading digit down, while zeros before it count for
      // nothing: "0.01e400" gives -2 here and 398 in the end.
      if (seenPoint) --leading;
    } else if (!seenDigit) {
      seenDigit = true;
      leading += seenPoint ? -1 : 0;
    } else if (!seenPoint) {
      ++leading;
    }
  }
  if (p < end) {
    // from_chars takes a minus sign but no plus, so a plus is stepped over. An exponent too long
    // for a long is replaced by a large one of the same sign, which is enough for the caller's
    // sign test.
    const char* digits = p + 1 + (p[1] == '+');
    long value = 0;
    if (std::from_chars(digits, end, value).ec == std::errc::result_out_of_range) {
      value = *digits == '-' ? -1000000 : 1000000;
    }
    exponent = value;
  }
  return exponent + leading;
}

enum class NumberRead { kOk, kNotANumber, kNotFinite };

// One number as formatted extraction reads it (leading blanks skipped, an optional sign,
// decimal point, exponent), independent of the locale. An exponent mark without digits
// fails the read, as it fails extraction ("4e"). Infinities, NaN and values beyond the
// double range, which extraction fails too, are told apart as numbers that are not finite.
NumberRead ReadNumber(const char*& cursor, const char* end, double& value) {
  while (cursor < end && IsBlank(*cursor)) ++cursor;
  const char* start = cursor;
  bool negative = false;
  if (start < end && (*start == '+' || *start == '-')) {
    negative = *start == '-';
    ++start;
  }
  // The sign was taken by hand because from_chars rejects a plus; a second one, as in "+-5", must
  // be refused here or from_chars would accept the minus.
  if (start == end || *start == '+' || *start == '-') return NumberRead::kNotANumber;
  const auto [ptr, ec] = std::from_chars(start, end, value, std::chars_format::general);
  if (ptr == start) return NumberRead::kNotANumber;
  const auto isExponentMark = [](char c) { return c == 'e' || c == 'E'; };
  // For "4e" from_chars reads 4 and stops at the mark, which counts as a failure. In "4e5e" the
  // number already has its exponent, so 4e5 stands.
  if (ptr < end && isExponentMark(*ptr) && std::none_of(start, ptr, isExponentMark)) {
    return NumberRead::kNotANumber;
  }
  // Moved for values that are not finite too, so that the caller can still read the next column;
  // after kNotANumber the cursor is past the blanks only.
  cursor = ptr;
  // from_chars leaves value unset in this case and reports both directions alike, so the decimal
  // exponent decides: "1e-400" becomes 0, "1e400" is not finite.
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range: a value too small reads as zero, one too large is not finite.
    return DecimalExponent(start, ptr) > 0 ? NumberRead::kNotFinite
                                           : (value = 0.0, NumberRead::kOk);
  }
  if (negative) value = -value;
  return std::isfinite(value) ? NumberRead::kOk : NumberRead::kNotFinite;
}

// Twelve significant digits with sign, point and exponent stay far below 64 characters, so the
// conversion cannot run out of room. The decimal mark is a point in every locale and cannot be
// mistaken for the column comma.
void AppendNumber(std::string& text, double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
  text.append(buffer, result.ptr);
}

void AppendSection(std::string& text, const std::string& name, const double* x, const double* y,
                   std::size_t count, bool decibels) {
  text += "# ";
  text += name;
  text += '\n';
  for (std::size_t i = 0; i < count; ++i) {
    AppendNumber(text, x[i]);
    text += ',';
    // The floor of 1e-12 turns a zero magnitude into -240 dB rather than minus infinity, which the
    // parser would reject on reading the text back; 0.5 becomes about -6.02.
    AppendNumber(text, decibels ? 20.0 * std::log10(std::max(y[i], 1e-12)) : y[i]);
    text += '\n';
  }
  text += '\n';
}

void AppendResponse(std::string& text, const std::string& name, const std::vector<double>& hz,
                    const std::vector<double>& magnitude) {
  AppendSection(text, name, hz.data(), magnitude.data(), std::min(hz.size(), magnitude.size()),
                true);
}

}  // namespace

bool ParseReferenceDataset(const std::string& text, ReferenceDataset& out, std::string& error) {
  std::vector<double> xs, ys;
  bool headerSkipped = false;
  std::size_t row = 0;
  std::size_t lineStart = 0;
  std::string line;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    line.assign(text, lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    // Counts blank and comment lines too, so that the row in an error message is the line's number
    // in the file.
    ++row;
    const auto first = std::find_if_not(line.begin(), line.end(), IsBlank);
    if (first == line.end() || *first == '#') continue;
    // A comma is therefore a separator and not a decimal mark: "1,5;2" gives x = 1 and y = 5, and
    // the rest of the line is ignored.
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\t' || c == ',' || c == ';'; }, ' ');
    const char* cursor = line.data();
    const char* end = line.data() + line.size();
    double x = 0.0, y = 0.0;
    NumberRead readX = ReadNumber(cursor, end, x);
    NumberRead readY =
        readX == NumberRead::kNotANumber ? NumberRead::kNotANumber : ReadNumber(cursor, end, y);
    const bool unread = readX == NumberRead::kNotANumber || readY == NumberRead::kNotANumber;
    const bool notFinite = readX == NumberRead::kNotFinite || readY == NumberRead::kNotFinite;
    // Extraction fails a value that is not finite as well: before any point such a line is
    // the header like any other unreadable one.
    if ((unread || notFinite) && xs.empty() && !headerSkipped) {
      // Only one such line is forgiven. With "Hz,dB" in row 1 and "x,y" in row 2, row 2 is
      // reported as invalid.
      headerSkipped = true;
      continue;
    }
    // Tested before notFinite, so "inf,abc" is reported as an invalid row.
    if (unread) {
      error = kInvalidRowPrefix + std::to_string(row) + kInvalidRowSuffix;
      return false;
    }
    if (notFinite) {
      error = kNotFinite;
      return false;
    }
    xs.push_back(x);
    ys.push_back(y);
  }
  if (xs.size() < 2) {
    error = kTooFewPoints;
    return false;
  }
  std::vector<std::size_t> order(xs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorting indices keeps each y with its x, and stability keeps points of equal x in file order:
  // xs of 3, 1, 1 give the order 1, 2, 0. The comparison is sound because NaN was turned away
  // above.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return xs[a] < xs[b]; });
  out.x.resize(order.size());
  out.y.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    out.x[i] = xs[order[i]];
    out.y[i] = ys[order[i]];
  }
  error.clear();
  return true;
}

bool ReadReferenceDataset(const std::string& pathUtf8, ReferenceDataset& out, std::string& error) {
  // Only regular files: opening a FIFO would wait for a writer, a folder reads nothing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(pathUtf8), ec)) {
    error = kCannotOpen;
    return false;
  }
  // Binary mode keeps the bytes read equal to the size measured below, without line end
  // translation.
  std::ifstream file(pathUtf8, std::ios::binary);
  if (!file) {
    error = kCannotOpen;
    return false;
  }
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 0) {
    error = kCannotOpen;
    return false;
  }
  // Checked before the buffer is allocated; a file of exactly the limit is accepted.
  if (static_cast<std::uint64_t>(size) > kReferenceDatasetMaxBytes) {
    error = kTooLarge;
    return false;
  }
  file.seekg(0, std::ios::beg);
  std::string text(static_cast<std::size_t>(size), '\0');
  // An empty file skips the read and fails in the parser with the message about too few points.
  if (size > 0 && !file.read(text.data(), size)) {
    error = kCannotOpen;
    return false;
  }
  return ParseReferenceDataset(text, out, error);
}

// Writes what the cache holds without computing it or asking Valid, so the curves must be up to
// date beforehand. Responses are converted to decibels, transfer curves stay linear, and an
// unknown kind gives an empty text.
std::string PlotDatasetText(int kind, const PlotCurveCache& cache,
                            const PlotExportOptions& options) {
  std::string text;
  switch (kind) {
    case kPlotPreampMagnitude:
      for (int s = 0; s < kPreampStageCount; ++s) {
        if (!options.stageVisible[s]) continue;
        AppendResponse(text, "PREAMP_" + std::to_string(s + 1), cache.preampResponseHz[s],
                       cache.preampResponseMagnitude[s]);
      }
      break;
    case kPlotPreampTransfer:
      for (int s = 0; s < kPreampStageCount; ++s) {
        if (!options.stageVisible[s]) continue;
        AppendSection(text, "PREAMP_" + std::to_string(s + 1), cache.preampTransferInput.data(),
                      cache.preampTransferOutput[s].data(), kPlotTransferPoints, false);
      }
      break;
    case kPlotToneStack: {
      // Paired by index with the cache's tone stack curves, so the order matters.
      static const char* const kNames[kToneStackSettings] = {"TONE_0", "TONE_100", "TONE_50",
                                                             "TONE_CURRENT"};
      for (int k = 0; k < kToneStackSettings; ++k) {
        AppendResponse(text, kNames[k], cache.toneStackResponseHz[k],
                       cache.toneStackResponseMagnitude[k]);
      }
      break;
    }
    case kPlotPowerAmpLinear:
      AppendResponse(text, "POWER_AMP_LINEAR", cache.powerAmpLinearHz,
                     cache.powerAmpLinearMagnitude);
      break;
    case kPlotPowerAmpTransfer:
      AppendSection(text, "POWER_AMP_NONLINEAR", cache.powerAmpTransferInput.data(),
                    cache.powerAmpTransferOutput.data(), kPlotTransferPoints, false);
      break;
    default:
      return text;
  }
  const ReferenceDataset* reference = options.reference;
  if (options.referenceVisible && reference != nullptr && !reference->Empty()) {
    // The reference goes last and keeps its y values as loaded, with no decibel conversion even
    // beside a response.
    AppendSection(text, "REFERENCE", reference->x.data(), reference->y.data(),
                  std::min(reference->x.size(), reference->y.size()), false);
  }
  return text;
}

}  // namespace vorlex
