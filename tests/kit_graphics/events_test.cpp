/*
 * Feeds mouse, key and service calls into a canvas and checks who receives them. Recorder controls
 * write each event as a line of text into a log shared by the whole test, so one comparison covers
 * the receiver, the order, the position and the modifiers. The last test replaces the platform by
 * an in-process backend, whose public fields set its answers and show the requests that reached
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas_fixture.h"
#include "kit/graphics/graphics.h"

namespace kit {

namespace {

class Recorder : public IControl {
 public:
  Recorder(const IRECT& r, std::string name, std::vector<std::string>* log)
      : IControl(r), name_(std::move(name)), log_(log) {}
  void Draw(IGraphics&) override {}
  void OnMouseDown(float x, float y, const IMouseMod& m) override { Log("down", x, y, m); }
  void OnMouseUp(float x, float y, const IMouseMod& m) override { Log("up", x, y, m); }
  void OnMouseDrag(float x, float y, float dx, float dy, const IMouseMod& m) override {
    // Log adds the line that the following calls extend with the distances, so it has to run
    // first. A move of 100,10 ends the line in " d100,10".
    Log("drag", x, y, m);
    log_->back()
        .append(" d")
        .append(std::to_string(static_cast<int>(dx)))
        .append(",")
        .append(std::to_string(static_cast<int>(dy)));
  }
  void OnMouseWheel(float x, float y, const IMouseMod& m, float d) override {
    Log("wheel", x, y, m);
    // Just the direction is kept, so the size of a wheel step does not affect the log.
    log_->back().append(d > 0 ? " 1" : " -1");
  }
  void OnMouseOver(float x, float y, const IMouseMod& m) override {
    // Tested before the base call, which sets the flag. The other way round, entering would look
    // like a move inside and nothing would be logged.
    if (!GetMouseIsOver()) Log("enter", x, y, m);
    IControl::OnMouseOver(x, y, m);
  }
  void OnMouseOut() override {
    log_->push_back(name_ + " out");
    IControl::OnMouseOut();
  }
  bool OnKeyDown(float, float, const IKeyPress& key) override {
    log_->push_back(name_ + " key " + std::to_string(key.VK));
    return handlesKeys;
  }
  // Becomes the return value of OnKeyDown, which lets a test play a control that sees a key but
  // declines it.
  bool handlesKeys = true;

 private:
  // Coordinates are cut to whole numbers and modifiers follow in the fixed order R, S, C, so the
  // expected text must use that order: "a down 50,50 R S".
  void Log(const char* what, float x, float y, const IMouseMod& m) {
    std::string s = name_;
    s.append(" ").append(what).append(" ").append(std::to_string(static_cast<int>(x)));
    s.append(",").append(std::to_string(static_cast<int>(y)));
    if (m.R) s += " R";
    if (m.S) s += " S";
    if (m.C) s += " C";
    log_->push_back(s);
  }
  std::string name_;
  std::vector<std::string>* log_;
};

TEST(Events, ThePressedControlGetsTheDragAndTheReleaseEvenOutsideIt) {
  IGraphics g(200, 100);
  std::vector<std::string> log;
  g.AttachControl(new Recorder(IRECT(0, 0, 100, 100), "a", &log));
  g.AttachControl(new Recorder(IRECT(100, 0, 200, 100), "b", &log));
  IMouseMod right;
  right.R = true;
  right.S = true;
  g.OnMouseDown(50, 50, right);
  // The pointer is now over b, but a was pressed and keeps the drag, and also the release beyond
  // the right edge. The wheel event after it goes by position and reaches b.
  g.OnMouseDrag(150, 60, 100, 10, right);
  g.OnMouseUp(250, 60, right);  // outside the window
  g.OnMouseWheel(150, 50, IMouseMod(), -1.f);
  EXPECT_EQ(log, (std::vector<std::string>{"a down 50,50 R S", "a drag 150,60 R S d100,10",
                                           "a up 250,60 R S", "b wheel 150,50 -1"}));
}

TEST(Events, HoverBookkeepingMarksEnterAndLeaveAndRedraws) {
  IGraphics g(200, 100);
  std::vector<std::string> log;
  auto* a = g.AttachControl(new Recorder(IRECT(0, 0, 100, 100), "a", &log));
  g.AttachControl(new Recorder(IRECT(100, 0, 200, 100), "b", &log));
  // Uses up the redraw that is due after attaching, so the results of Draw below come from
  // hovering alone.
  g.DrawFrame();
  g.Draw();
  g.OnMouseOver(10, 10, IMouseMod());
  EXPECT_TRUE(a->GetMouseIsOver());
  EXPECT_TRUE(g.Draw());  // entering redraws
  g.OnMouseOver(20, 10, IMouseMod());
  EXPECT_FALSE(g.Draw());  // moving inside does not
  // Crossing the border reports the leave to a before the enter to b; the OnMouseOut that follows
  // then reaches b.
  g.OnMouseOver(120, 10, IMouseMod());
  g.OnMouseOut();
  EXPECT_FALSE(a->GetMouseIsOver());
  EXPECT_EQ(log, (std::vector<std::string>{"a enter 10,10", "a out", "b enter 120,10", "b out"}));
}

TEST(Events, HiddenDisabledAndMouseIgnoringControlsAreSkipped) {
  IGraphics g(100, 100);
  std::vector<std::string> log;
  g.AttachControl(new Recorder(g.GetBounds(), "under", &log));
  auto* hidden = g.AttachControl(new Recorder(g.GetBounds(), "hidden", &log));
  auto* disabled = g.AttachControl(new Recorder(g.GetBounds(), "disabled", &log));
  // All four cover the same area and later ones lie on top, so the press has to pass over the
  // three with a flag set before it reaches the first.
  auto* meter = g.AttachControl(new Recorder(g.GetBounds(), "meter", &log));
  hidden->Hide(true);
  disabled->SetDisabled(true);
  meter->SetIgnoreMouse(true);
  g.OnMouseDown(5, 5, IMouseMod());
  EXPECT_EQ(log, (std::vector<std::string>{"under down 5,5"}));
}

TEST(Events, KeysGoToTheControlUnderThePointerElseTheLastPressed) {
  IGraphics g(200, 100);
  std::vector<std::string> log;
  // AttachControl returns a pointer to the base type, and the test needs the Recorder to change
  // handlesKeys later.
  auto* a = static_cast<Recorder*>(g.AttachControl(new Recorder(IRECT(0, 0, 100, 100), "a", &log)));
  g.AttachControl(new Recorder(IRECT(100, 0, 200, 100), "b", &log));
  EXPECT_FALSE(g.OnKeyDown(-10, -10, IKeyPress("", kVK_TAB)));  // nobody has been pressed yet
  g.OnMouseDown(10, 10, IMouseMod());
  g.OnMouseUp(10, 10, IMouseMod());
  // The pointer is over b, which takes precedence although a was pressed last; 'X' is logged as
  // 88.
  EXPECT_TRUE(g.OnKeyDown(150, 10, IKeyPress("x", 'X')));
  EXPECT_TRUE(g.OnKeyDown(-10, -10, IKeyPress("", kVK_RETURN)));
  // The key still arrives, as "a key 9" in the log shows, but the refusal is passed on as the
  // result of OnKeyDown.
  a->handlesKeys = false;
  EXPECT_FALSE(g.OnKeyDown(-10, -10, IKeyPress("", kVK_TAB)));
  EXPECT_EQ(log, (std::vector<std::string>{"a down 10,10", "a up 10,10", "b key 88", "a key 13",
                                           "a key 9"}));
}

TEST(Services, TheInProcessBackendAnswersOnTheNextPoll) {
  IGraphics g(10, 10);
  // The string breaks off inside a two-byte character, and the incomplete part is replaced by
  // U+FFFD, the bytes EF BF BD.
  EXPECT_TRUE(g.SetTextInClipboard("caf\xC3"));
  std::string text;
  EXPECT_TRUE(g.GetTextFromClipboard(text));
  EXPECT_EQ(text, "caf\xEF\xBF\xBD");  // stored as valid UTF-8
  InProcessServices services;
  g.SetPlatform(&services);
  services.clipboardReadable = false;
  EXPECT_FALSE(g.GetTextFromClipboard(text));
  services.clipboardReadable = true;
  // An empty clipboard is a successful read of an empty text, unlike the unreadable one above, and
  // it overwrites what `text` held.
  services.clipboard.clear();
  EXPECT_TRUE(g.GetTextFromClipboard(text));
  EXPECT_EQ(text, "");

  // One answer for two prompts: the first takes it, the second finds none and completes with an
  // empty file and folder, logged as "|".
  services.answers.push_back({"/tmp/a b/x.vrx", "/tmp/a b"});
  std::vector<std::string> got;
  g.PromptForFile(EFileAction::Save, "x.vrx", "/tmp", "vrx",
                  [&](const std::string& f, const std::string& d) { got.push_back(f + "|" + d); });
  g.PromptForFile(EFileAction::Open, "", "", "csv txt tsv",
                  [&](const std::string& f, const std::string& d) { got.push_back(f + "|" + d); });
  EXPECT_TRUE(got.empty());  // never inside the call
  // Both completions run from this one call, in the order in which the prompts were opened.
  g.OnTimer();
  EXPECT_EQ(got, (std::vector<std::string>{"/tmp/a b/x.vrx|/tmp/a b", "|"}));
  ASSERT_EQ(services.prompts.size(), 2u);
  EXPECT_EQ(services.prompts[1].extensions, "csv txt tsv");

  EXPECT_TRUE(g.OpenURL("https://example.org/x?a=1&b=2"));
  // Besides foreign schemes, an address without a host and one with a blank are refused.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "http://", "https://a b",
                          "ftp://x", "--help"}) {
    EXPECT_FALSE(g.OpenURL(bad)) << bad;
  }
  // The refused addresses do not reach the platform at all; the accepted one arrives unchanged.
  EXPECT_EQ(services.openedURLs, (std::vector<std::string>{"https://example.org/x?a=1&b=2"}));
  g.SetMouseCursor(ECursor::HAND);
  EXPECT_EQ(services.cursor(), ECursor::HAND);
}

}  // namespace

}  // namespace kit
