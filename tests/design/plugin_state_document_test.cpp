/*
 * Turns a PluginState into JSON and back and checks what survives, how the cabinet session is
 * merged into the design, and which message a faulty document gives. Several tests take a valid
 * document from StateWithPool, change it and read it again; round trips go through ThroughText,
 * which adds the text form in between. Some rules recur: top-level settings override those in the
 * design, a failed read leaves the output as it was, and an unacceptable preset file name or
 * design path is emptied without failing the read.
 */
#include "design/plugin_state_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>

#include "design/design_document.h"
#include "design_test_support.h"

namespace vorlex {

using nlohmann::json;

namespace {

// compareBaseline is false when there is no baseline, as the unused design in presetBaseline need
// not match then. Numbers in playerControlValues compare by value, so -0.0 equals 0.0 here.
void ExpectSameWorkspace(const WorkspaceState& a, const WorkspaceState& b, bool compareBaseline) {
  EXPECT_EQ(a.playerControlValues, b.playerControlValues);
  EXPECT_EQ(a.playerView, b.playerView);
  EXPECT_EQ(a.cabSimView, b.cabSimView);
  EXPECT_EQ(a.factoryCollection, b.factoryCollection);
  EXPECT_EQ(a.activePresetFactory, b.activePresetFactory);
  EXPECT_EQ(a.presetModified, b.presetModified);
  EXPECT_EQ(a.activePresetFilename, b.activePresetFilename);
  EXPECT_EQ(a.currentDesignPath, b.currentDesignPath);
  EXPECT_EQ(a.hasPresetBaseline, b.hasPresetBaseline);
  if (compareBaseline) ExpectSameDesign(a.presetBaseline, b.presetBaseline);
}

// Through the compact text the host keeps, as the state chunk does.
PluginState ThroughText(const PluginState& state) {
  // dump() throws on strings that are not valid UTF-8, so this step also shows that the writer
  // puts out none.
  const json document = json::parse(PluginStateToJson(state).dump());
  PluginState back;
  std::string error = "x";
  // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failure the
  // caller still gets `back` and goes on.
  EXPECT_TRUE(PluginStateFromJson(document, back, error)) << error;
  EXPECT_EQ(error, "");
  return back;
}

TEST(PluginStateDocument, RoundTripsATableOfWorkspaces) {
  TempFolder folder;
  const std::string designPath = folder / "Saved Design.vrx";
  {
    std::string error;
    // The reader keeps a design path only if the file exists, so the row that uses designPath
    // needs a real one.
    ASSERT_TRUE(WriteDesignFile(designPath, SampleDesign(), error)) << error;
  }
  const struct {
    const char* what;
    std::function<void(PluginState&)> fill;
    // Set when the design has flat IR fields but no pool. The reader then adds a one-row pool, so
    // the expected design has to go through WithSingleIRAsPool.
    bool singleIR;
  } cases[] = {
      {"defaults", [](PluginState&) {}, false},
      {"player values, views and preset identity, with a baseline",
       [&](PluginState& s) {
         s.design = SampleDesign();
         s.workspace.playerControlValues = {3.0, 99.5, -0.0};
         s.workspace.playerView = true;
         s.workspace.cabSimView = true;
         s.workspace.factoryCollection = false;
         s.workspace.activePresetFactory = true;
         s.workspace.presetModified = true;
         s.workspace.activePresetFilename = "Glass Bridge.vrx";
         s.workspace.currentDesignPath = designPath;
         s.workspace.hasPresetBaseline = true;
         s.workspace.presetBaseline = SampleDesign();
         s.workspace.presetBaseline.name = "before the edit";
       },
       false},
      {"single IR",
       [](PluginState& s) {
         s.design = SampleDesign();
         GiveSingleIR(s.design, 300);
       },
       true},
      {"pool, with a pool baseline",
       [](PluginState& s) {
         s.design = SampleDesign();
         GivePool(s.design);
         s.workspace.hasPresetBaseline = true;
         s.workspace.presetBaseline = s.design;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PluginState state;
    // Fixed, so the createdAt comparison does not depend on what a default design holds. Rows that
    // assign SampleDesign() replace it with that design's own stamp.
    state.design.createdAt = "2020-01-01T00:00:00Z";
    c.fill(state);
    const PluginState back = ThroughText(state);
    ExpectSameDesign(back.design, c.singleIR ? WithSingleIRAsPool(state.design) : state.design);
    ExpectSameWorkspace(back.workspace, state.workspace, state.workspace.hasPresetBaseline);
    if (!state.workspace.hasPresetBaseline) {
      // With no baseline in the document the field holds a default design, recognised here by its
      // name.
      EXPECT_EQ(back.workspace.presetBaseline.name, "Untitled");
    }
  }
}

// The writer repeats the cabinet at the top level under cabSimSession, in a form that depends on
// the design: null without a cabinet, the cabSim object for a single IR, and an object with pool
// and global for a pool.
TEST(PluginStateDocument, WritesTheCabinetTwice) {
  PluginState state;
  EXPECT_TRUE(PluginStateToJson(state)["cabSimSession"].is_null());
  GiveSingleIR(state.design, 4);
  const json single = PluginStateToJson(state);
  EXPECT_EQ(single["cabSimSession"], single["design"]["cabSim"]);
  GivePool(state.design);
  const json pooled = PluginStateToJson(state);
  EXPECT_EQ(pooled["cabSimSession"]["pool"], pooled["design"]["cabSimPool"]);
  EXPECT_EQ(pooled["cabSimSession"]["global"], pooled["design"]["cabSimGlobal"]);
  EXPECT_TRUE(pooled["presetBaseline"].is_null());
}

// Valid starting document for the tests that alter it. It has no preset baseline, so
// hasPresetBaseline is false and presetBaseline null until a test sets them.
json StateWithPool() {
  PluginState state;
  state.design = SampleDesign();
  GivePool(state.design);
  return PluginStateToJson(state);
}

PluginState Read(const json& document) {
  PluginState out;
  std::string error;
  EXPECT_TRUE(PluginStateFromJson(document, out, error)) << error;
  return out;
}

TEST(PluginStateDocument, MergesTheCabinetSession) {
  // Differs from the document's own cabinet in row count, 1 against 3, in the enabled switch and
  // in the volume, 2.0 against 0.5, so the values read back tell which side won.
  AmpDesign other = SampleDesign();
  other.cabSimPool = {SampleIRRow("Other.wav", 7)};
  other.cabSimEnabled = false;
  other.cabSimVolume = 2.0;
  const json otherDocument = AmpDesignToJson(other);
  {
    SCOPED_TRACE("null session: the design alone");
    json s = StateWithPool();
    s["cabSimSession"] = nullptr;
    EXPECT_EQ(Read(s).design.cabSimPool.size(), 3u);
    s.erase("cabSimSession");
    EXPECT_EQ(Read(s).design.cabSimPool.size(), 3u);
  }
  {
    SCOPED_TRACE("a different pool replaces the pool and the flat fields");
    json s = StateWithPool();
    s["cabSimSession"] = {{"pool", otherDocument["cabSimPool"]},
                          {"global", otherDocument["cabSimGlobal"]}};
    const AmpDesign d = Read(s).design;
    ASSERT_EQ(d.cabSimPool.size(), 1u);
    EXPECT_EQ(d.cabSimPool[0].name, "Other.wav");
    // The session carries a pool and global settings but no flat fields, so the reader has to take
    // these from row 0 of the new pool.
    EXPECT_EQ(d.irName, "Other.wav");
    EXPECT_EQ(d.irSamples, other.cabSimPool[0].samples);
    EXPECT_FALSE(d.cabSimEnabled);
    EXPECT_EQ(d.cabSimVolume, 2.0);
  }
  {
    SCOPED_TRACE("an array is taken as a pool");
    json s = StateWithPool();
    s["cabSimSession"] = otherDocument["cabSimPool"];
    EXPECT_EQ(Read(s).design.cabSimPool[0].name, "Other.wav");
  }
  {
    SCOPED_TRACE("an empty array keeps the design's pool, takes the merged flat fields");
    json s = StateWithPool();
    s["cabSimSession"] = json::array();
    const AmpDesign d = Read(s).design;
    EXPECT_EQ(d.cabSimPool.size(), 3u);
    EXPECT_TRUE(d.irSamples.empty());
  }
  {
    SCOPED_TRACE("a session IR the design lacked is kept and marked, and survives a new save");
    AmpDesign single = SampleDesign();
    GiveSingleIR(single, 16);
    PluginState state;
    state.design = SampleDesign();
    json s = PluginStateToJson(state);
    // With an explicit empty pool the session's IR stays in the flat fields and no row is made of
    // it; the next block does without this line and gets one row.
    s["design"]["cabSimPool"] = json::array();
    s["cabSimSession"] = AmpDesignToJson(single)["cabSim"];
    const PluginState merged = Read(s);
    EXPECT_TRUE(merged.design.cabSimPool.empty());
    EXPECT_EQ(merged.design.irSamples, single.irSamples);
    EXPECT_TRUE(merged.design.hasCabSimIR);
    const PluginState again = ThroughText(merged);
    EXPECT_EQ(again.design.irSamples, single.irSamples);
  }
  {
    SCOPED_TRACE(
        "a session IR reaches a design without one; the design's global settings still win");
    json s = StateWithPool();
    s["design"] = AmpDesignToJson(SampleDesign());
    AmpDesign single = SampleDesign();
    GiveSingleIR(single, 16);
    single.cabSimEnabled = false;
    single.cabSimVolume = 3.0;
    s["cabSimSession"] = AmpDesignToJson(single)["cabSim"];
    const AmpDesign d = Read(s).design;
    ASSERT_EQ(d.cabSimPool.size(), 1u);  // the reader's one-row pool of a single IR
    EXPECT_EQ(d.irSamples, single.irSamples);
    EXPECT_EQ(d.cabSimVolume, 0.5);  // "cabSimGlobal" overrides "cabSim"
    EXPECT_TRUE(d.cabSimEnabled);
  }
}

TEST(PluginStateDocument, OverridesAndOptionalMembers) {
  json s = StateWithPool();
  s["design"]["oversampling"] = 2.0;  // accepted inside the design
  // The top-level value overrides the design's 2.0. Here an integer is required: the fault table
  // below rejects a top-level 2.0.
  s["oversampling"] = 8;
  s["amplifierEnabled"] = true;
  // cabSimView may be absent and then reads as false, unlike playerView, whose absence is an
  // error.
  s.erase("cabSimView");
  const PluginState state = Read(s);
  EXPECT_EQ(state.design.oversampling, 8);
  EXPECT_TRUE(state.design.amplifierEnabled);
  EXPECT_FALSE(state.workspace.cabSimView);
}

// The wrapping rows use 2^32 + 1 and 2^32 + 2, which a cast to 32 bits would turn into the valid 1
// and 2, so the check has to see the full number. Version 1.0 and oversampling 2.0 fail for being
// floating point, although 1 and 2 are allowed as integers.
TEST(PluginStateDocument, EachFaultGivesItsMessage) {
  // Precedes the detail text for faults such as a missing member or a wrong type. That detail is
  // not pinned: rows with this message check the prefix and that something follows it.
  const std::string kInvalid = "Invalid Vorlex plugin state: ";
  const struct {
    const char* what;
    std::function<void(json&)> change;
    std::string message;  // exact, or a prefix when it ends in ": "
  } cases[] = {
      {"not an object", [](json& s) { s = "state"; }, "Not a Vorlex plugin state"},
      {"other format", [](json& s) { s["format"] = kDesignFormat; }, "Not a Vorlex plugin state"},
      {"version 2", [](json& s) { s["stateVersion"] = 2; },
       "Unsupported Vorlex plugin state version"},
      {"version wraps to 1", [](json& s) { s["stateVersion"] = 4294967297ull; },
       "Unsupported Vorlex plugin state version"},
      {"version 1.0", [](json& s) { s["stateVersion"] = 1.0; },
       "Unsupported Vorlex plugin state version"},
      {"design invalid", [](json& s) { s["design"]["amplifier"]["dna"] = json::array(); },
       "amplifier.dna must contain exactly 73 byte values"},
      {"design missing", [](json& s) { s.erase("design"); }, kInvalid},
      {"session a number", [](json& s) { s["cabSimSession"] = 5; }, "cabSim must be an object"},
      {"session pool without global", [](json& s) { s["cabSimSession"].erase("global"); },
       kInvalid},
      {"session pool invalid", [](json& s) { s["cabSimSession"]["pool"][0]["gainDb"] = 99.0; },
       "cabSimPool contains invalid IR data or settings"},
      {"oversampling 2.0", [](json& s) { s["oversampling"] = 2.0; },
       "oversampling must be 1, 2, 4, or 8"},
      {"oversampling 3", [](json& s) { s["oversampling"] = 3; },
       "oversampling must be 1, 2, 4, or 8"},
      {"oversampling wraps to 2", [](json& s) { s["oversampling"] = 4294967298ull; },
       "oversampling must be 1, 2, 4, or 8"},
      {"oversampling missing", [](json& s) { s.erase("oversampling"); }, kInvalid},
      {"amplifierEnabled a number", [](json& s) { s["amplifierEnabled"] = 1; }, kInvalid},
      {"player values an object", [](json& s) { s["playerControlValues"] = json::object(); },
       "playerControlValues must be an array"},
      {"player value not finite", [](json& s) { s["playerControlValues"] = {NAN}; },
       "Player control state values must be finite numbers"},
      {"player value a string", [](json& s) { s["playerControlValues"] = {"1"}; }, kInvalid},
      {"playerView missing", [](json& s) { s.erase("playerView"); }, kInvalid},
      {"playerView a number", [](json& s) { s["playerView"] = 0; }, "playerView must be a boolean"},
      {"presetModified a string", [](json& s) { s["presetModified"] = "no"; },
       "presetModified must be a boolean"},
      {"hasPresetBaseline null", [](json& s) { s["hasPresetBaseline"] = nullptr; },
       "hasPresetBaseline must be a boolean"},
      {"cabSimView a number", [](json& s) { s["cabSimView"] = 1; }, "cabSimView must be a boolean"},
      {"file name a number", [](json& s) { s["activePresetFilename"] = 3; }, kInvalid},
      {"design path missing", [](json& s) { s.erase("currentDesignPath"); }, kInvalid},
      {"baseline while the flag is clear", [](json& s) { s["presetBaseline"] = json::object(); },
       "presetBaseline must be null when hasPresetBaseline is false"},
      {"no baseline while the flag is set", [](json& s) { s["hasPresetBaseline"] = true; },
       "presetBaseline must be a design when hasPresetBaseline is true"},
      {"baseline invalid",
       [](json& s) {
         s["hasPresetBaseline"] = true;
         // Copies a valid design and then spoils one field, so the failure has to come from
         // reading the baseline.
         s["presetBaseline"] = s["design"];
         s["presetBaseline"]["createdAt"] = "now";
       },
       "createdAt must use UTC timestamp format YYYY-MM-DDTHH:MM:SSZ"},
      {"baseline missing", [](json& s) { s.erase("presetBaseline"); }, kInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh document for each row, changed in memory and not sent through text, where dump()
    // would write the NaN of one row as null.
    json document = StateWithPool();
    c.change(document);
    PluginState out;
    // Marks both halves of the output; a failed read must leave them alone, even when the design
    // itself was valid.
    out.design.name = "untouched";
    out.workspace.currentDesignPath = "kept";
    std::string error;
    EXPECT_FALSE(PluginStateFromJson(document, out, error));
    if (c.message.ends_with(": ")) {
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
      EXPECT_GT(error.size(), c.message.size());
    } else {
      EXPECT_EQ(error, c.message);
    }
    EXPECT_EQ(out.design.name, "untouched");
    EXPECT_EQ(out.workspace.currentDesignPath, "kept");
  }
}

// A design path is kept if it leads to an existing regular file whose name ends in .vrx, in upper
// or lower case; otherwise it is emptied. A preset file name is kept if it is a plain name without
// directory parts, so "..", "." and "/abs.vrx" are emptied. The read succeeds in either case.
TEST(PluginStateDocument, AProjectCannotAimASaveAtAnArbitraryFile) {
  TempFolder folder;
  const std::string design = folder / "Mine.VRX";
  WriteWholeFile(design, "not even a design: only the name and kind of file count");
  WriteWholeFile(folder / "notes.txt", "text");
  std::filesystem::create_directory(folder / "folder.vrx");
  // Opening a FIFO for reading blocks until a writer appears, so a check that opened the file
  // instead of asking for its type would hang here.
  ASSERT_EQ(mkfifo((folder / "pipe.vrx").c_str(), 0600), 0);
  // The link is followed to Mine.VRX, a regular file, but the path kept is that of the link, not
  // of its target.
  std::filesystem::create_symlink(design, folder / "link.vrx");

  const struct {
    std::string fileName;
    std::string designPath;
    std::string keptFileName;
    std::string keptDesignPath;
  } cases[] = {
      {"Crunch.vrx", design, "Crunch.vrx", design},
      {"../../.bashrc", "/etc/passwd", "", ""},
      {"sub/Crunch.vrx", folder / "notes.txt", "", ""},
      {"..", folder / "missing.vrx", "", ""},
      {".", folder / "folder.vrx", "", ""},
      {"/abs.vrx", folder / "pipe.vrx", "", ""},
      {"", folder / "link.vrx", "", folder / "link.vrx"},
      {"x\xC3\xA9.vrx", folder / "../" + folder.path().filename().string() + "/Mine.VRX",
       "x\xC3\xA9.vrx", folder / "../" + folder.path().filename().string() + "/Mine.VRX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName + " | " + c.designPath);
    json s = StateWithPool();
    s["activePresetFilename"] = c.fileName;
    s["currentDesignPath"] = c.designPath;
    const PluginState state = Read(s);
    EXPECT_EQ(state.workspace.activePresetFilename, c.keptFileName);
    EXPECT_EQ(state.workspace.currentDesignPath, c.keptDesignPath);
  }
}

TEST(PluginStateDocument, RefusesDeeplyNestedDocumentsBeforeCopyingThem) {
  // The session merge copies the design document recursively: 200,000 levels in a member
  // nobody reads overflowed the stack.
  PluginState state;
  state.design = SampleDesign();
  GiveSingleIR(state.design, 8);
  json s = PluginStateToJson(state);
  // A placeholder that is swapped for the brackets in the finished text, as dump() recurses and is
  // no way to write 200,000 levels. The marker includes the quotes, so the whole string value is
  // replaced.
  s["design"]["unknown"] = "deep";
  std::string text = s.dump();
  const std::string marker = "\"deep\"";
  text.replace(text.find(marker), marker.size(),
               std::string(200000, '[') + std::string(200000, ']'));
  const json document = json::parse(text);
  PluginState out;
  out.design.name = "untouched";
  std::string error;
  EXPECT_FALSE(PluginStateFromJson(document, out, error));
  EXPECT_EQ(error, "Invalid Vorlex plugin state: the document is nested more than 512 levels deep");
  EXPECT_EQ(out.design.name, "untouched");
}

// The design arrives without a cabinet and gains three rows from the session. If the merge left
// hasCabSimIR unset, the restored design would differ from the one its next save gives back.
TEST(PluginStateDocument, ASessionPoolMarksTheDesignAsItsNextSaveWill) {
  PluginState state;
  state.design = SampleDesign();  // no cabinet
  json s = PluginStateToJson(state);
  AmpDesign pooled = SampleDesign();
  GivePool(pooled);
  const json pool = AmpDesignToJson(pooled);
  s["cabSimSession"] = json{{"global", pool["cabSimGlobal"]}, {"pool", pool["cabSimPool"]}};
  const PluginState restored = Read(s);
  EXPECT_TRUE(restored.design.hasCabSimIR);
  const PluginState again = ThroughText(restored);
  ExpectSameDesign(again.design, restored.design);
}

// JSON strings must be UTF-8, and the byte E9 followed by t is not. The document therefore holds a
// repaired path as text and the exact bytes as hexadecimal digits in currentDesignPathBytes, which
// the reader prefers.
TEST(PluginStateDocument, ADesignPathThatIsNotUtf8KeepsItsBytes) {
  TempFolder folder;
  const std::string path = folder / "Crunch \xE9t\xE9.vrx";  // Latin-1 bytes
  {
    std::string error;
    ASSERT_TRUE(WriteDesignFile(path, SampleDesign(), error)) << error;
  }
  PluginState state;
  state.workspace.currentDesignPath = path;
  const json document = PluginStateToJson(state);
  EXPECT_EQ(document["currentDesignPath"], common::MakeValidUtf8(path));
  // A path that is valid text, here that of a default state, gets no such member.
  EXPECT_FALSE(PluginStateToJson(PluginState{}).contains("currentDesignPathBytes"));
  EXPECT_EQ(ThroughText(state).workspace.currentDesignPath, path);

  const struct {
    const char* what;
    json bytes;
  } bad[] = {{"odd length", "2f7"}, {"not hex", "2g"}, {"a number", 47}};
  // The rest of the document is valid, so a damaged byte member fails the read and does not fall
  // back to the readable path.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    json s = document;
    s["currentDesignPathBytes"] = c.bytes;
    PluginState out;
    std::string error;
    EXPECT_FALSE(PluginStateFromJson(s, out, error));
    EXPECT_EQ(error, "currentDesignPathBytes must be pairs of hexadecimal digits");
  }
}

// A wrong type, even the number 0, returns false with a message that names the key, while an
// absent key throws. A missing playerView thus has no "must be a boolean" message in the fault
// table, but the prefixed one.
TEST(PluginStateDocument, ReadRequiredBool) {
  const json object = {{"yes", true}, {"no", 0}};
  bool value = false;
  std::string error;
  EXPECT_TRUE(ReadRequiredBool(object, "yes", value, error));
  EXPECT_TRUE(value);
  EXPECT_FALSE(ReadRequiredBool(object, "no", value, error));
  EXPECT_EQ(error, "no must be a boolean");
  EXPECT_THROW(ReadRequiredBool(object, "absent", value, error), json::out_of_range);
}

}  // namespace

}  // namespace vorlex
