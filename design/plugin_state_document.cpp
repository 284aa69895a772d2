/*
 * Converts a PluginState to its JSON document and back. The writer stores the design, repeats its
 * cabinet data as a session, and adds the workspace members beside them. The reader goes through
 * the document in order, building a local PluginState: the design first, then the session merged
 * over it, then the top-level values, which override those of the design. Its own checks throw
 * StateError and the JSON library throws its exceptions; PluginStateFromJson turns both into an
 * error text, and moves the local state to the caller only after the last check.
 */
#include "design/plugin_state_document.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

#include "design/design_document.h"
#include "design/json_nesting.h"

namespace vorlex {

using nlohmann::json;

namespace {

// A reading failure with one of the reader's own messages (not a library error).
struct StateError {
  std::string message;
};

// The library keeps unsigned and signed integers apart, so each is compared in its own type. A
// float such as 1.0 does not match. `expected` must not be negative, as the unsigned branch
// converts it.
bool IsIntegerEqualTo(const json& value, std::int64_t expected) {
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>() == static_cast<std::uint64_t>(expected);
  if (value.is_number_integer()) return value.get<std::int64_t>() == expected;
  return false;
}

bool IsOversamplingFactor(const json& value) {
  return IsIntegerEqualTo(value, 1) || IsIntegerEqualTo(value, 2) || IsIntegerEqualTo(value, 4) ||
         IsIntegerEqualTo(value, 8);
}

// Shared by the writer, which adds this member only for a path that is not UTF-8, and the reader,
// which treats it as optional.
constexpr const char* kDesignPathBytesKey = "currentDesignPathBytes";

std::string HexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  // Iterating as unsigned char keeps the shift within 0 to 15 for bytes above 127: 0xE9 gives
  // digits 14 and 9, "e9".
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `out` changes only on success.
bool BytesOfHex(const std::string& hex, std::string& out) {
  // An odd length would leave a digit without a partner, and the loop reads two at a time. An
  // empty string is valid and gives no bytes.
  if (hex.size() % 2 != 0) return false;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  out = std::move(bytes);
  return true;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Merges the cabinet data of the state's "cabSimSession" into `d`.
void MergeSession(const json& designDocument, const json& session, AmpDesign& d) {
  // The session is put into a copy of the design document and read by AmpDesignFromJson, so it
  // passes the same checks as a design. Only the cabinet fields are then taken over; everything
  // else in `d` stays.
  json merged = designDocument;
  // PluginStateToJson writes either the object with "global" and "pool" or the content of
  // "cabSim"; a bare array is accepted as a pool too. A "pool" without "global" makes at() throw,
  // which PluginStateFromJson reports.
  if (session.is_object() && session.contains("pool")) {
    merged["cabSimPool"] = session["pool"];
    merged["cabSimGlobal"] = session.at("global");
  } else if (session.is_array()) {
    merged["cabSimPool"] = session;
  } else {
    merged["cabSim"] = session;
  }
  AmpDesign m;
  std::string message;
  if (!AmpDesignFromJson(merged, m, message)) throw StateError{std::move(message)};

  d.cabSimEnabled = m.cabSimEnabled;
  d.cabSimVolume = m.cabSimVolume;
  d.hpfEnabled = m.hpfEnabled;
  d.lpfEnabled = m.lpfEnabled;
  d.hpfHz = m.hpfHz;
  d.lpfHz = m.lpfHz;
  d.irName = std::move(m.irName);
  d.sampleRate = m.sampleRate;
  d.bitDepth = m.bitDepth;
  d.floatingPoint = m.floatingPoint;
  d.truncationEnabled = m.truncationEnabled;
  d.truncationSeconds = m.truncationSeconds;
  d.wasTruncated = m.wasTruncated;
  d.usedLeftChannel = m.usedLeftChannel;
  d.originalFrames = m.originalFrames;
  d.originalChannels = m.originalChannels;
  d.irSamples = std::move(m.irSamples);
  // An empty pool leaves the one already in `d`, whereas the fields above are replaced whatever
  // they hold.
  if (!m.cabSimPool.empty()) d.cabSimPool = std::move(m.cabSimPool);
  // The flag the design document written from this design will give when it is read
  // again: set by a pool IR row or by a single IR.
  d.hasCabSimIR = !d.irSamples.empty() || std::any_of(d.cabSimPool.begin(), d.cabSimPool.end(),
                                                      [](const VorlexCabSimIRRow& row) {
                                                        return row.nodeType == CabSimNodeType::IR;
                                                      });
}

}  // namespace

// The name gets joined to a folder, so a "/" or ".." could lead out of it. A NUL is refused
// because system calls would end the path there.
bool IsBareFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool IsDesignFilePath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  try {
    const std::filesystem::path file(path);
    std::string extension = file.extension().string();
    for (char& c : extension) c = LowerAscii(c);
    if (extension != ".vrx") return false;
    std::error_code ec;
    // status() follows symbolic links, so a link to a regular file passes. A missing file or a
    // failed query gives false instead of an exception.
    return std::filesystem::is_regular_file(std::filesystem::status(file, ec)) && !ec;
  } catch (const std::exception&) {
    return false;
  }
}

json PluginStateToJson(const PluginState& state) {
  const AmpDesign& design = state.design;
  const WorkspaceState& workspace = state.workspace;
  json designDocument = AmpDesignToJson(design);

  json session = nullptr;
  // Without a pool or IR samples the session stays null, which the reader treats like an absent
  // member.
  if (!design.cabSimPool.empty() || !design.irSamples.empty()) {
    if (designDocument.contains("cabSimPool")) {
      // The session is copied out of designDocument here, before that document is moved into the
      // output below. The member names must match those MergeSession looks for.
      session =
          json{{"global", designDocument["cabSimGlobal"]}, {"pool", designDocument["cabSimPool"]}};
    } else if (designDocument.contains("cabSim")) {
      session = designDocument["cabSim"];
    }
  }

  json out = json::object();
  out["format"] = kPluginStateFormat;
  out["stateVersion"] = kPluginStateVersion;
  out["design"] = std::move(designDocument);
  out["cabSimSession"] = std::move(session);
  out["playerControlValues"] = workspace.playerControlValues;
  // This and amplifierEnabled are fields of the design, yet the reader takes them from here, after
  // the design has been read.
  out["oversampling"] = design.oversampling;
  out["amplifierEnabled"] = design.amplifierEnabled;
  out["playerView"] = workspace.playerView;
  out["cabSimView"] = workspace.cabSimView;
  out["factoryCollection"] = workspace.factoryCollection;
  out["activePresetFactory"] = workspace.activePresetFactory;
  out["presetModified"] = workspace.presetModified;
  // By default the JSON library throws when it serializes a string that is not valid UTF-8, so
  // both names go out repaired.
  out["activePresetFilename"] = common::MakeValidUtf8(workspace.activePresetFilename);
  out["currentDesignPath"] = common::MakeValidUtf8(workspace.currentDesignPath);
  // A Linux path is any bytes; one that is not UTF-8 also goes out as its bytes, so that
  // a restore names the same file (older readers ignore the member and keep the repair).
  if (!common::IsValidUtf8(workspace.currentDesignPath))
    out[kDesignPathBytesKey] = HexOf(workspace.currentDesignPath);
  // The flag and the baseline must agree: the reader refuses a baseline without the flag, and the
  // flag with a null baseline.
  out["hasPresetBaseline"] = workspace.hasPresetBaseline;
  out["presetBaseline"] =
      workspace.hasPresetBaseline ? AmpDesignToJson(workspace.presetBaseline) : json(nullptr);
  return out;
}

// at() throws when the key is absent, so the call belongs inside a try block that handles the
// library's exceptions. `out` is not touched on failure.
bool ReadRequiredBool(const json& object, const char* key, bool& out, std::string& error) {
  const json& value = object.at(key);
  if (!value.is_boolean()) {
    error = std::string(key) + " must be a boolean";
    return false;
  }
  out = value.get<bool>();
  return true;
}

bool PluginStateFromJson(const json& document, PluginState& out, std::string& error) {
  try {
    // The type is tested first, so that something other than an object gets this message and not a
    // library error from at().
    if (!document.is_object() || document.at("format") != kPluginStateFormat) {
      throw StateError{"Not a Vorlex plugin state"};
    }
    // The session merge copies the design document, recursively.
    if (!JsonValueNestingWithin(document)) {
      throw StateError{std::string("Invalid Vorlex plugin state: ") + kJsonTooDeepMessage};
    }
    if (!IsIntegerEqualTo(document.at("stateVersion"), kPluginStateVersion)) {
      throw StateError{"Unsupported Vorlex plugin state version"};
    }
    PluginState state;
    AmpDesign& d = state.design;
    WorkspaceState& w = state.workspace;
    std::string message;

    const json& designDocument = document.at("design");
    if (!AmpDesignFromJson(designDocument, d, message)) throw StateError{std::move(message)};

    const auto session = document.find("cabSimSession");
    if (session != document.end() && !session->is_null()) MergeSession(designDocument, *session, d);

    const json& oversampling = document.at("oversampling");
    if (!IsOversamplingFactor(oversampling)) throw StateError{"oversampling must be 1, 2, 4, or 8"};
    // The factor was checked to be 1, 2, 4 or 8, so narrowing it cannot lose anything.
    d.oversampling = static_cast<std::int32_t>(oversampling.get<std::int64_t>());
    d.amplifierEnabled = document.at("amplifierEnabled").get<bool>();

    const json& values = document.at("playerControlValues");
    if (!values.is_array()) throw StateError{"playerControlValues must be an array"};
    w.playerControlValues.reserve(values.size());
    for (const json& value : values) {
      // get<double> accepts integers as well; a string or null throws and is reported as a library
      // error. An empty array is fine and gives no values.
      const double v = value.get<double>();
      if (!std::isfinite(v)) throw StateError{"Player control state values must be finite numbers"};
      w.playerControlValues.push_back(v);
    }

    // Evaluation stops at the first member that is not a boolean, so `message` names that one.
    if (!ReadRequiredBool(document, "playerView", w.playerView, message) ||
        !ReadRequiredBool(document, "factoryCollection", w.factoryCollection, message) ||
        !ReadRequiredBool(document, "activePresetFactory", w.activePresetFactory, message) ||
        !ReadRequiredBool(document, "presetModified", w.presetModified, message) ||
        !ReadRequiredBool(document, "hasPresetBaseline", w.hasPresetBaseline, message)) {
      throw StateError{std::move(message)};
    }
    // Unlike the flags above this one may be absent, and the default of WorkspaceState then
    // stands.
    const auto cabSimView = document.find("cabSimView");
    if (cabSimView != document.end()) {
      if (!cabSimView->is_boolean()) throw StateError{"cabSimView must be a boolean"};
      w.cabSimView = cabSimView->get<bool>();
    }

    // Both come from a host project, possibly someone else's: the preset name is joined
    // to a preset folder and the design path is where a later Save writes.
    w.activePresetFilename = document.at("activePresetFilename").get<std::string>();
    // An unsuitable name is only cleared and does not fail the restore, so the rest of the project
    // still loads.
    if (!IsBareFileName(w.activePresetFilename)) w.activePresetFilename.clear();
    w.currentDesignPath = document.at("currentDesignPath").get<std::string>();
    // The decoded bytes replace the repaired text read just before. Malformed hexadecimal fails
    // the whole document; it does not fall back to that text.
    if (const auto bytes = document.find(kDesignPathBytesKey); bytes != document.end()) {
      if (!bytes->is_string() ||
          !BytesOfHex(bytes->get_ref<const std::string&>(), w.currentDesignPath)) {
        throw StateError{"currentDesignPathBytes must be pairs of hexadecimal digits"};
      }
    }
    // This has to come after the bytes are decoded, so that the path finally kept is the one
    // tested, whichever member it came from.
    if (!IsDesignFilePath(w.currentDesignPath)) w.currentDesignPath.clear();

    const json& baseline = document.at("presetBaseline");
    if (w.hasPresetBaseline) {
      if (baseline.is_null())
        throw StateError{"presetBaseline must be a design when hasPresetBaseline is true"};
      if (!AmpDesignFromJson(baseline, w.presetBaseline, message))
        throw StateError{std::move(message)};
    } else if (!baseline.is_null()) {
      throw StateError{"presetBaseline must be null when hasPresetBaseline is false"};
    }

    // Nothing before this line writes to `out`, so any exception leaves the caller's state as it
    // was.
    out = std::move(state);
    error.clear();
    return true;
  } catch (StateError& e) {
    // Caught by non-const reference so that the text can be moved out.
    error = std::move(e.message);
  } catch (const json::exception& e) {
    error = std::string("Invalid Vorlex plugin state: ") + e.what();
  } catch (const std::bad_alloc&) {
    // A document too large for memory becomes an ordinary failure and does not throw into the
    // caller.
    error = "Invalid Vorlex plugin state: not enough memory";
  }
  return false;
}

}  // namespace vorlex
