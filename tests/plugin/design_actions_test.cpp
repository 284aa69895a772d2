// The design-file and preset actions: preset stepping, which folder an opened file belongs
// to, the unsaved-changes question with scripted answers, saving, the path restored from a
// host's chunk, prompt answers after the editor or the plug-in is gone, and bank switches.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <cmath>
#include <limits>
#include <optional>

#include "actions_fixture.h"
#include "kit/core/byte_chunk.h"
#include "kit/graphics/desktop_services.h"
#include "plugin/design_actions.h"
#include "plugin/product_settings.h"

namespace vorlex {

namespace {

// Builds n presets with the paths /p/0.vrx, /p/1.vrx and so on. They share one name, so a test can
// tell them apart by path alone.
std::vector<PresetEntry> Entries(std::size_t n) {
  std::vector<PresetEntry> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back({"/p/" + std::to_string(i) + ".vrx", "P"});
  return v;
}

// The start position is the listed entry whose path matches, or else the index modulo the count;
// the step then wraps. For index 4 of 3 with a vanished path that is 4 mod 3 = 1, and one step on
// gives 2. The path "/p/./2.vrx" must not match entry 2: the step starts at index 1 and lands on
// 2, where a match would have wrapped to 0.
TEST(StepPresetTarget, WrapsAndFollowsThePresetPath) {
  struct Case {
    std::size_t count, index;
    std::string path;
    int direction;
    std::optional<std::size_t> target;
  } cases[] = {
      {1, 0, "", +1, 0},
      {1, 0, "", -1, 0},
      {3, 2, "", +1, 0},             // last -> first
      {3, 0, "", -1, 2},             // first -> last
      {3, 0, "", 0, 2},              // 0 counts as previous
      {3, 1, "", +1, 2},             //
      {3, 0, "/p/2.vrx", +1, 0},     // the path wins over the index
      {3, 4, "/p/gone.vrx", +1, 2},  // no longer listed: index 4 mod 3 = 1
      {3, 5, "/p/gone.vrx", -1, 1},  // 5 mod 3 = 2
      {3, 1, "/p/./2.vrx", +1, 2},   // byte for byte only
      {0, 0, "", +1, std::nullopt},  // nothing to step to
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StepPresetTarget(Entries(c.count), c.index, c.path, c.direction), c.target)
        << c.count << " presets, index " << c.index << ", path '" << c.path << "', direction "
        << c.direction;
  }
}

TEST(ProposedDesignFileName, ReplacesSlashesAndControlCharacters) {
  EXPECT_EQ(ProposedDesignFileName("Crunch 2"), "Crunch 2.vrx");
  // Slashes become underscores one for one while the dots stay, so the result is a single file
  // name that cannot lead into another folder.
  EXPECT_EQ(ProposedDesignFileName("../../etc/passwd"), ".._.._etc_passwd.vrx");
  // The literal is split because \x7f followed by d would be read as one longer hex escape. The
  // explicit length of 8 covers a, tab, b, newline, c, DEL, d and the byte 1; the four control
  // characters turn into underscores.
  EXPECT_EQ(ProposedDesignFileName(std::string("a\tb\nc\x7f"
                                               "d\x01",
                                               8)),
            "a_b_c_d_.vrx");
  // A backslash is an ordinary character in a file name here, so it is kept.
  EXPECT_EQ(ProposedDesignFileName("back\\slash"), "back\\slash.vrx");
  EXPECT_EQ(ProposedDesignFileName(""), "Untitled.vrx");
  EXPECT_EQ(ProposedDesignFileName("Brüllwürfel"), "Brüllwürfel.vrx");  // UTF-8 stays
}

using DesignActions = ActionsFixture;

TEST_F(DesignActions, AnOpenedFileSelectsTheCollectionOfItsFolder) {
  const std::string f1 = WriteDesign(factory, "A.vrx", "Alpha");
  WriteDesign(factory, "B.vrx", "Beta");
  WriteDesign(user, "C.vrx", "Charlie");
  const std::string u2 = WriteDesign(user, "D.vrx", "Delta");
  const std::string o = WriteDesign(other, "E.vrx", "Echo");
  (void)f1;
  (void)u2;
  // Bank 0 is the factory collection and bank 1 the user one. A file in neither folder selects
  // bank 1 with index 0 and no preset path. The last three rows spell their paths with dots: the
  // folder and entry are still recognised, while the stored path keeps the spelling it was opened
  // with.
  struct Case {
    std::string path;
    int bank;
    bool isPreset, isFactory;
    std::size_t index;
    std::string name;
  } cases[] = {
      {(factory / "B.vrx").string(), 0, true, true, 1, "Beta"},
      {(user / "D.vrx").string(), 1, true, false, 1, "Delta"},
      {o, 1, false, false, 0, "Echo"},
      {(user / "." / "D.vrx").string(), 1, true, false, 1, "Delta"},
      {(factory / "sub" / ".." / "B.vrx").string(), 0, true, true, 1, "Beta"},
      {(root / "." / "other" / "E.vrx").string(), 1, false, false, 0, "Echo"},
  };
  // The folder has to exist, because the system resolves "sub/.." by walking through it.
  fs::create_directories(factory / "sub");
  for (const Case& c : cases) {
    ASSERT_TRUE(plugin->OpenDesignFile(c.path, true)) << c.path;
    EXPECT_EQ(plugin->presetBank, c.bank) << c.path;
    EXPECT_EQ(plugin->presetPath, c.isPreset ? c.path : std::string()) << c.path;
    EXPECT_EQ(plugin->presetIsFactory, c.isFactory) << c.path;
    EXPECT_EQ(plugin->presetIndex, c.index) << c.path;
    EXPECT_EQ(plugin->currentDesignPath, c.path);
    // Opening by path stores the folder up to and including its last slash, unlike a prompt, which
    // supplies the folder itself.
    EXPECT_EQ(plugin->lastDialogFolder, c.path.substr(0, c.path.rfind('/') + 1));
    EXPECT_EQ(Design().name, c.name);
    EXPECT_FALSE(plugin->dirty);
    // Both preset folders hold two files, so the list has two entries whichever bank was chosen,
    // also for the file outside them.
    ASSERT_EQ(plugin->presets.size(), 2u);
  }
  // A trailing slash on the folder makes no difference, an empty folder contains nothing, and a
  // file one level deeper does not count.
  EXPECT_TRUE(FileLiesInFolder("/a/b/c.vrx", "/a/b/"));
  EXPECT_FALSE(FileLiesInFolder("/a/b/c.vrx", ""));
  EXPECT_FALSE(FileLiesInFolder("/a/b/c/d.vrx", "/a/b"));
}

// The last script declares a slider, a three-way switch and another slider, but the file stores
// just two values. 150 is limited to 100, 1.5 becomes the whole position 2, and the missing third
// value is filled with 50. A script that yields no controls drops the stored values altogether.
TEST_F(DesignActions, PlayerValuesAreFittedToTheScriptOfTheOpenedFile) {
  struct Case {
    std::string script;
    std::vector<double> stored, opened;
  } cases[] = {
      {"this is not a script", {1.0, 2.0}, {}},
      {"", {1.0}, {}},
      {"slider: \"Drive\"\ngain = x\nswitch, 3: \"Voice\", \"A\", \"B\", \"C\"\n"
       "preamp2 = 0, 1, 1\nslider: \"More\"\nbass = x\n",
       {150.0, 1.5},
       {100.0, 2.0, 50.0}},
  };
  for (const Case& c : cases) {
    AmpDesign d;
    MakeDefaultAmpDesign(d);
    d.script = c.script;
    d.playerControlValues = c.stored;
    std::string error;
    const std::string path = (other / "S.vrx").string();
    ASSERT_TRUE(WriteDesignFile(path, d, error)) << error;
    ASSERT_TRUE(plugin->OpenDesignFile(path, true));
    EXPECT_EQ(Design().playerControlValues, c.opened) << c.script;
    // Taken after the check above, because Design() locks the same non-recursive mutex and would
    // deadlock under this guard. The workspace holds its own copy of the values, which must agree
    // with the design's.
    std::lock_guard<std::mutex> lock(plugin->stateMutex);
    EXPECT_EQ(plugin->state.workspace.playerControlValues, c.opened) << c.script;
  }
}

TEST_F(DesignActions, AFileThatDoesNotOpenChangesNothingAndSaysWhy) {
  OpenEditor();
  const std::string good = WriteDesign(other, "Good.vrx", "Good");
  // A good file is opened first, so there is a design and a path that the failed open could
  // damage.
  ASSERT_TRUE(plugin->OpenDesignFile(good, true));
  std::ofstream((other / "Bad.vrx").string()) << "{ not json";
  EXPECT_FALSE(plugin->OpenDesignFile((other / "Bad.vrx").string(), true));
  // The prefix alone is compared; the text after it is the reason and may vary.
  EXPECT_EQ(DialogText().rfind("Could not open Vorlex design:\n", 0), 0u) << DialogText();
  EXPECT_EQ(ButtonLabels(), std::vector<std::string>{"OKAY"});
  EXPECT_EQ(Design().name, "Good");
  EXPECT_EQ(plugin->currentDesignPath, good);
}

TEST_F(DesignActions, UnsavedChangesFlowsWithScriptedAnswers) {
  const std::string path = WriteDesign(other, "Mine.vrx", "Mine", 10.0);
  // The file holds gain 10 and the design is changed to 77, so the value on disk shows whether a
  // save took place. YES needs no prompt here, because the path was opened by the user in this
  // same session.
  struct Case {
    const char* what;
    bool editor;
    const char* press;  // null: no dialog expected
    bool answerPrompt;  // the YES save prompt is answered (else dismissed)
    bool newDesignRuns;
  } cases[] = {
      {"no editor", false, nullptr, false, true},
      {"NO", true, "NO", false, true},
      {"CANCEL", true, "CANCEL", false, false},
      {"YES, confirmed path saved", true, "YES", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Once opened, the editor stays for the remaining cases, so the row without an editor has to
    // come first.
    if (c.editor && !graphics) OpenEditor();
    ASSERT_TRUE(plugin->OpenDesignFile(path, true));
    Change([](AmpDesign& d) { d.knobs[0] = 77.0; });
    ASSERT_TRUE(plugin->dirty);
    plugin->OnNewDesign();
    if (c.press) {
      EXPECT_EQ(DialogText(), "Save your changes before continuing?");
      EXPECT_EQ(ButtonLabels(), (std::vector<std::string>{"YES", "NO", "CANCEL"}));
      EXPECT_EQ(Design().name, "Mine");  // nothing happens before the answer
      Press(c.press);
    }
    EXPECT_EQ(Design().name, c.newDesignRuns ? "Untitled" : "Mine");
    // A new design starts clean, while a cancelled question leaves the changes unsaved, so the
    // flag is the exact opposite of the action having run.
    EXPECT_EQ(plugin->dirty, !c.newDesignRuns);
    EXPECT_TRUE(services.prompts.empty());
    AmpDesign onDisk;
    std::string error;
    ASSERT_TRUE(ReadDesignFile(path, onDisk, error));
    // Only the YES row may have written the file; the others must still find 10 in it.
    EXPECT_EQ(onDisk.knobs[0], std::string(c.what).rfind("YES", 0) == 0 ? 77.0 : 10.0);
    // Back to the file's content for the next case.
    onDisk.knobs[0] = 10.0;
    ASSERT_TRUE(WriteDesignFile(path, onDisk, error));
  }
}

TEST_F(DesignActions, YesWithADismissedSavePromptAbandonsTheWaitingAction) {
  OpenEditor();
  // A new design has no file behind it, so YES cannot save directly and has to ask for a path.
  plugin->NewDesign();
  // The slash in the name shows that the prompt gets the cleaned file name, Fresh_Name.vrx, while
  // the design keeps its own.
  Change([](AmpDesign& d) { d.name = "Fresh/Name"; });
  plugin->lastDialogFolder = other.string() + "/";
  plugin->OnNewDesign();
  Press("YES");
  ASSERT_EQ(services.prompts.size(), 1u);
  EXPECT_EQ(services.prompts[0].action, kit::EFileAction::Save);
  EXPECT_EQ(services.prompts[0].startName, "Fresh_Name.vrx");
  EXPECT_EQ(services.prompts[0].startFolder, other.string() + "/");
  EXPECT_EQ(services.prompts[0].extensions, "vrx");
  // Without a saved file the waiting action must not run either, or the changes would be lost.
  Answer();  // dismissed
  EXPECT_EQ(Design().name, "Fresh/Name");
  EXPECT_TRUE(plugin->dirty);

  // Answered: saved there, then the new design follows.
  plugin->OnNewDesign();
  Press("YES");
  const std::string target = (other / "Saved.vrx").string();
  Answer(target);
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(Design().name, "Untitled");
  // The folder now comes from the prompt's answer, so it has no trailing slash.
  EXPECT_EQ(plugin->lastDialogFolder, other.string());
}

TEST_F(DesignActions, AFactoryPresetIsSavedAsAUserPreset) {
  OpenEditor();
  WriteDesign(factory, "F.vrx", "Factory");
  ASSERT_TRUE(plugin->LoadPresetAt(0, 0));
  ASSERT_TRUE(plugin->presetIsFactory);
  plugin->OnSaveDesign();  // nothing for a factory preset
  EXPECT_TRUE(services.prompts.empty());
  Change([](AmpDesign& d) { d.knobs[1] = 3.0; });
  plugin->StepPreset(+1);
  EXPECT_EQ(DialogText(), "Save your changes as a user preset before continuing?");
  Press("YES");
  ASSERT_EQ(services.prompts.size(), 1u);
  EXPECT_EQ(services.prompts[0].startFolder, user.string());
  const std::string target = (user / "Mine.vrx").string();
  Answer(target);
  // Saved into the user folder; the step then goes on in the factory collection it was
  // asked in (its only preset, so back to it).
  EXPECT_EQ(plugin->presetBank, 0);
  EXPECT_TRUE(plugin->presetIsFactory);
  EXPECT_EQ(Design().name, "Factory");
  EXPECT_FALSE(plugin->dirty);
  AmpDesign saved;
  std::string error;
  ASSERT_TRUE(ReadDesignFile(target, saved, error));
  EXPECT_EQ(saved.knobs[1], 3.0);
}

// "Save first" before a step from a factory preset: the save lands in the user folder (made
// when it is missing, so the prompt can start there), then the step goes on in the factory
// collection from where the user stepped.
TEST_F(DesignActions, SavingFirstThenStepsFromWhereTheUserStepped) {
  struct Case {
    const char* what;
    bool userFolderExists;
    int direction;
    std::size_t landsOn;
  } cases[] = {
      {"next, two user presets", true, +1, 1},
      {"previous wraps, two user presets", true, -1, 4},
      {"next, no user folder yet", false, +1, 1},
  };
  OpenEditor();
  const char* names[] = {"A Clean Glass", "B Crunch", "C Drive", "D Lead", "E Molten"};
  for (const char* name : names) WriteDesign(factory, std::string(name) + ".vrx", name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The user folder a fresh account has: below folders that do not exist yet.
    const fs::path userFolder = root / c.what / "Documents/Vorlex/Presets";
    plugin->userPresetFolder = userFolder.string();
    if (c.userFolderExists) {
      fs::create_directories(userFolder);
      WriteDesign(userFolder, "U1.vrx", "User One");
      WriteDesign(userFolder, "U2.vrx", "User Two");
    }
    ASSERT_TRUE(plugin->LoadPresetAt(0, 0));
    Change([](AmpDesign& d) { d.outputGainDb = -3.0; });
    plugin->StepPreset(c.direction);
    Press("YES");
    ASSERT_EQ(services.prompts.size(), 1u);
    EXPECT_EQ(services.prompts[0].startFolder, userFolder.string());
    EXPECT_TRUE(fs::is_directory(userFolder)) << "the prompt would fall back to the home folder";
    services.prompts.clear();
    const fs::path target = userFolder / "Saved.vrx";
    Answer(target.string());
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(plugin->presetBank, 0);
    EXPECT_EQ(plugin->presetIndex, c.landsOn);
    EXPECT_TRUE(plugin->presetIsFactory);
    EXPECT_EQ(Design().name, names[c.landsOn]);
    EXPECT_FALSE(plugin->dirty);
  }
}

// A name typed without an extension gets the one of the file type saved.
TEST_F(DesignActions, SaveAsAddsVrxToANameWithoutExtension) {
  OpenEditor();
  plugin->OnSaveDesignAs();
  Answer((other / "Plain").string());
  EXPECT_TRUE(fs::exists(other / "Plain.vrx"));
  EXPECT_EQ(plugin->currentDesignPath, (other / "Plain.vrx").string());
  plugin->OnSaveDesignAs();
  Answer((other / "Kept.json").string());
  EXPECT_TRUE(fs::exists(other / "Kept.json"));
}

// Without a prompt program every prompt would be dismissed at once: the editor says why.
TEST_F(DesignActions, EveryPromptSaysSoWhenNoPromptProgramExists) {
  OpenEditor();
  services.promptsAvailable = false;
  {
    std::lock_guard<std::mutex> lock(plugin->stateMutex);
    plugin->state.design.irSamples = std::vector<double>(64, 0.5);
    plugin->state.design.hasCabSimIR = true;
  }
  const std::pair<const char*, void (Vorlex::*)()> actions[] = {
      {"OPEN", &Vorlex::OnOpenDesignFile},
      {"SAVE AS", &Vorlex::OnSaveDesignAs},
      {"LOAD IR", &Vorlex::OnLoadIRFile},
      {"EXPORT", &Vorlex::ExportCombinedIR},
  };
  for (const auto& [what, action] : actions) {
    SCOPED_TRACE(what);
    (plugin.get()->*action)();
    EXPECT_EQ(DialogText(), Vorlex::kNoFilePromptMessage);
    EXPECT_TRUE(services.prompts.empty());
    Press("OKAY");
  }
}

TEST_F(DesignActions, SavingKeepsCreatedAtStampsTheAuthorAndAFailureKeepsTheBaseline) {
  OpenEditor();
  const std::string path = WriteDesign(user, "U.vrx", "User");
  ASSERT_TRUE(plugin->OpenDesignFile(path, true));
  // Both changes are needed: the knob shows that the edit was saved, the foreign author that
  // saving replaces the name.
  Change([](AmpDesign& d) {
    d.author = "Someone Else";
    d.knobs[2] = 12.0;
  });
  ASSERT_TRUE(plugin->dirty);
  plugin->OnSaveDesign();  // opened in this session: saved directly
  EXPECT_TRUE(services.prompts.empty());
  EXPECT_FALSE(plugin->dirty);
  AmpDesign saved;
  std::string error;
  ASSERT_TRUE(ReadDesignFile(path, saved, error));
  EXPECT_EQ(saved.createdAt, "2020-01-02T03:04:05Z");
  // The author is stamped on the design in memory as well as in the file; otherwise the two would
  // differ straight after a save.
  EXPECT_EQ(saved.author, GetProductSettings().designAuthorName);
  EXPECT_EQ(Design().author, GetProductSettings().designAuthorName);
  EXPECT_EQ(plugin->presetPath, path);
  EXPECT_EQ(plugin->presetIndex, 0u);

  // A folder that does not exist: the message, and design, baseline and path stay.
  Change([](AmpDesign& d) { d.knobs[2] = 13.0; });
  // The parent folder is never created, so the write is bound to fail.
  const std::string nowhere = (root / "missing" / "X.vrx").string();
  EXPECT_FALSE(plugin->SaveDesignToPath(nowhere));
  EXPECT_EQ(DialogText().rfind("Could not save Vorlex design:\n", 0), 0u) << DialogText();
  EXPECT_TRUE(plugin->dirty);
  // The baseline still holds 12 from the last good save while the design holds 13. Had the failed
  // save moved the baseline, the design would wrongly count as clean.
  EXPECT_EQ(plugin->savedDesign.knobs[2], 12.0);
  EXPECT_EQ(plugin->currentDesignPath, path);
  EXPECT_EQ(Design().knobs[2], 13.0);

  // A save outside the preset folders selects the user collection without a preset path.
  const std::string elsewhere = (other / "Out.vrx").string();
  ASSERT_TRUE(plugin->SaveDesignToPath(elsewhere));
  EXPECT_EQ(plugin->presetPath, "");
  EXPECT_EQ(plugin->presetBank, 1);
  EXPECT_EQ(plugin->currentDesignPath, elsewhere);
}

TEST_F(DesignActions, APathRestoredFromTheHostIsNeverSavedToWithoutAsking) {
  OpenEditor();
  const std::string victim = (other / "victim.vrx").string();
  // The content is deliberately no design, so any write by the plug-in would show in the
  // comparison below.
  std::ofstream(victim) << "precious";
  // A chunk from elsewhere names the file.
  {
    std::lock_guard<std::mutex> lock(plugin->stateMutex);
    // Sets the workspace by hand to what a restored chunk would leave there; OnRestoreState then
    // takes the path over.
    plugin->state.workspace.currentDesignPath = victim;
    plugin->state.workspace.factoryCollection = false;
    plugin->state.workspace.activePresetFactory = false;
  }
  plugin->OnRestoreState();
  ASSERT_EQ(plugin->currentDesignPath, victim);
  plugin->OnSaveDesign();
  // The restored path serves as a suggestion: the prompt opens with its name and folder, and
  // nothing is written until the user confirms.
  ASSERT_EQ(services.prompts.size(), 1u);
  EXPECT_EQ(services.prompts[0].startName, "victim.vrx");
  EXPECT_EQ(services.prompts[0].startFolder, other.string());
  Answer();  // dismissed: nothing written
  std::ifstream in(victim);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "precious");

  // The YES answer of the question asks the same way.
  Change([](AmpDesign& d) { d.knobs[3] = 1.0; });
  plugin->OnNewDesign();
  Press("YES");
  // The list of prompts keeps the answered ones, so the sizes in this test are running totals.
  EXPECT_EQ(services.prompts.size(), 2u);
  Answer();

  // Confirmed in the prompt: from then on Save writes directly.
  const std::string chosen = (other / "chosen.vrx").string();
  plugin->OnSaveDesign();
  Answer(chosen);
  ASSERT_TRUE(fs::exists(chosen));
  Change([](AmpDesign& d) { d.knobs[3] = 2.0; });
  plugin->OnSaveDesign();
  // The third prompt was the one that chose the file. The save just before this line added none,
  // since the path has now been confirmed.
  EXPECT_EQ(services.prompts.size(), 3u);
  EXPECT_FALSE(plugin->dirty);
}

// The desktop's real prompt backend with a stand-in "zenity" that records its arguments
// and answers with a path, as a user would pick it.
class StandInPrompts : public kit::IPlatformServices {
 public:
  // The test passes the folder that holds its zenity script, so the real backend starts that
  // script instead of a desktop dialog.
  explicit StandInPrompts(const fs::path& folder) : desktop(folder.string()) {}
  bool SetTextInClipboard(const std::string&) override { return false; }
  bool GetTextFromClipboard(std::string&) override { return false; }
  void PromptForFile(kit::EFileAction action, const std::string& startName,
                     const std::string& startFolder, const std::string& extensions,
                     kit::FileCompletion completion) override {
    desktop.PromptForFile(action, startName, startFolder, extensions, std::move(completion));
  }
  bool OpenURL(const std::string& url) override { return desktop.OpenURL(url); }
  void Poll() override { desktop.Poll(); }
  // Polls until no prompt runs (or a deadline).
  bool Settle() {
    for (int i = 0; i < 2000 && desktop.HasPendingPrompts(); ++i) {
      std::vector<pollfd> fds;
      for (int fd : desktop.PromptFds()) fds.push_back({fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 5);
      desktop.Poll();
    }
    desktop.Poll();
    return !desktop.HasPendingPrompts();
  }
  kit::DesktopServices desktop;
};

TEST_F(DesignActions, SaveAndOpenThroughTheDesktopPromptProgram) {
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  const fs::path chosen = other / "Picked.vrx";
  {
    // The script writes its arguments to a file, one per line, then prints the chosen path as its
    // answer. The stream closes with this block, so the script is complete on disk before it is
    // started.
    std::ofstream script(bin / "zenity");
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (root / "args").string()
           << "'\n"
           << "printf '%s\\n' '" << chosen.string() << "'\n";
  }
  // A file made through a stream has no execute permission, so it could not be started without
  // this.
  chmod((bin / "zenity").c_str(), 0755);
  StandInPrompts desktop(bin);
  // Opened by hand, because OpenEditor would connect the in-process services instead.
  graphics = kit::MakeEditor(*plugin, 0, 0);
  ASSERT_TRUE(graphics);
  graphics->SetPlatform(&desktop);
  plugin->EditorOpened(graphics.get());

  Change([](AmpDesign& d) { d.name = "Lead/\x1b[31mRed"; });
  plugin->OnSaveDesignAs();
  ASSERT_TRUE(desktop.Settle());
  std::ifstream in(root / "args");
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  EXPECT_NE(std::find(args.begin(), args.end(), "--save"), args.end());
  // The slash and the escape character each become an underscore, while "[31m" is printable and
  // stays, giving Lead__[31mRed.vrx.
  EXPECT_NE(
      std::find(args.begin(), args.end(), "--filename=" + (factory / "Lead__[31mRed.vrx").string()),
      args.end());
  ASSERT_TRUE(fs::exists(chosen));
  EXPECT_EQ(plugin->currentDesignPath, chosen.string());
  EXPECT_FALSE(plugin->dirty);

  // Clears the design first, so the name found after opening must have come from the file. The
  // same script answers this prompt too.
  plugin->NewDesign();
  plugin->OnOpenDesignFile();
  ASSERT_TRUE(desktop.Settle());
  // Cleaning applies to the file name alone; the name stored inside the file survives byte for
  // byte.
  EXPECT_EQ(Design().name, "Lead/\x1b[31mRed");
  EXPECT_EQ(plugin->currentDesignPath, chosen.string());
  // The services are a local that dies before TearDown, so the graphics pointing at them has to be
  // closed here.
  CloseEditor();
}

TEST_F(DesignActions, AnAnswerAfterTheEditorOrThePlugInIsGoneDoesNothing) {
  const std::string path = WriteDesign(other, "Late.vrx", "Late");
  OpenEditor();
  plugin->OnOpenDesignFile();
  ASSERT_EQ(services.prompts.size(), 1u);
  CloseEditor();
  // The services belong to the fixture, so they can still deliver the answer after the editor has
  // closed.
  Answer(path);
  EXPECT_NE(Design().name, "Late");

  // A new editor does not take the old editor's answer either.
  OpenEditor();
  plugin->OnOpenDesignFile();
  CloseEditor();
  OpenEditor();
  // The answer belongs to the editor that asked. Its arriving while another one is open must not
  // load the file there.
  Answer(path);
  EXPECT_NE(Design().name, "Late");

  // The plug-in goes while its prompt is open (the host keeps the window a moment longer).
  plugin->OnOpenDesignFile();
  WaitForIdleAnalysis();  // the editor's worker must not read the plug-in once it is gone
  plugin->EditorClosing();
  // The plug-in is destroyed while the graphics and the open prompt still exist, so the pending
  // completion has to notice this by itself.
  plugin.reset();
  Answer(path);  // must not touch the freed plug-in (ASan would say so)
  // Must be empty before TearDown, which closes an editor whenever graphics is set and would then
  // reach through the plug-in.
  graphics.reset();
  plugin = std::make_unique<Vorlex>(kit::InstanceInfo{});
}

TEST_F(DesignActions, OpenPromptStartsInTheLastFolderAndRemembersTheChosenOne) {
  OpenEditor();
  const std::string path = WriteDesign(other, "O.vrx", "Opened");
  plugin->lastDialogFolder = user.string();
  plugin->OnOpenDesignFile();  // clean: no question
  ASSERT_EQ(services.prompts.size(), 1u);
  EXPECT_EQ(services.prompts[0].action, kit::EFileAction::Open);
  EXPECT_EQ(services.prompts[0].startName, "");
  EXPECT_EQ(services.prompts[0].startFolder, user.string());
  EXPECT_EQ(services.prompts[0].extensions, "vrx");
  Answer(path);
  EXPECT_EQ(Design().name, "Opened");
  EXPECT_EQ(plugin->lastDialogFolder, other.string());
  EXPECT_EQ(plugin->editor->header.name, "Opened");
}

TEST_F(DesignActions, AFailedBankSwitchLeavesBankPresetAndDesignAsTheyWere) {
  const std::string u = WriteDesign(user, "U.vrx", "User one");
  const std::string f = WriteDesign(factory, "F.vrx", "Factory one");
  ASSERT_TRUE(plugin->OpenDesignFile(u, true));
  ASSERT_EQ(plugin->presetBank, 1);
  const auto listed = plugin->presets.size();

  // The factory preset becomes unreadable between the listing and the open.
  Vorlex::beforePresetOpenForTesting = [](const std::string& path) {
    std::ofstream(path, std::ios::trunc) << "broken";
  };
  plugin->OnFactoryPresetsSelected();
  Vorlex::beforePresetOpenForTesting = nullptr;
  EXPECT_EQ(plugin->presetBank, 1);
  EXPECT_EQ(plugin->presetPath, u);
  EXPECT_FALSE(plugin->presetIsFactory);
  EXPECT_EQ(plugin->presets.size(), listed);
  // The index has to fit the list again: a list left at the factory folder would point the same
  // index at another file.
  EXPECT_EQ(plugin->presets[plugin->presetIndex].path, u);
  EXPECT_EQ(Design().name, "User one");
  {
    std::lock_guard<std::mutex> lock(plugin->stateMutex);
    // The workspace flag is checked too, so that the state saved for the host does not name a
    // collection that was never entered.
    EXPECT_FALSE(plugin->state.workspace.factoryCollection);
  }

  // Readable again: the switch goes through; an empty collection gives a new design.
  WriteDesign(factory, "F.vrx", "Factory one");
  plugin->OnFactoryPresetsSelected();
  EXPECT_EQ(plugin->presetBank, 0);
  EXPECT_EQ(plugin->presetPath, f);
  EXPECT_EQ(Design().name, "Factory one");
  plugin->OnFactoryPresetsSelected();  // already selected: nothing
  // Empties the user folder, so the switch has no preset to load. The bank still changes, with a
  // new design that has no path.
  fs::remove(u);
  plugin->OnUserPresetsSelected();
  EXPECT_EQ(plugin->presetBank, 1);
  EXPECT_EQ(Design().name, "Untitled");
  EXPECT_EQ(plugin->currentDesignPath, "");
}

TEST_F(DesignActions, SteppingAndSelectingPresets) {
  OpenEditor();
  WriteDesign(user, "1.vrx", "A");
  WriteDesign(user, "2.vrx", "B");
  const std::string c = WriteDesign(user, "3.vrx", "C");
  ASSERT_TRUE(plugin->OpenDesignFile(c, true));
  plugin->StepPreset(+1);  // last -> first
  EXPECT_EQ(Design().name, "A");
  plugin->StepPreset(-1);  // first -> last
  EXPECT_EQ(Design().name, "C");
  plugin->OnPresetSelected(1);
  EXPECT_EQ(Design().name, "B");
  EXPECT_EQ(plugin->editor->header.presetDisplayName, "B");
  plugin->OnPresetSelected(3);  // out of range: nothing
  plugin->OnPresetSelected(-1);
  EXPECT_EQ(Design().name, "B");

  // The file goes while the question is open: the bar is refreshed, nothing is loaded.
  Change([](AmpDesign& d) { d.knobs[4] = 1.0; });
  plugin->OnPresetSelected(2);
  fs::remove(c);
  Press("NO");
  EXPECT_EQ(Design().name, "B");
  EXPECT_EQ(plugin->presets.size(), 2u);
  EXPECT_EQ(plugin->editor->header.presetCount, 2);
}

}  // namespace

}  // namespace vorlex
