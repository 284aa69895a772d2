/*
 * Passes text through the X11 clipboard between canvases whose windows are open on the fixture's X
 * display, and checks content, failure results and waiting times. Each test starts with one open
 * window; its partner is a second window on the same thread, one on another thread, or a bare Xlib
 * client. A window answers requests from other connections while its event loop runs, so the
 * serving side has to sit in RunUntil while the other side reads. The last tests close the owning
 * window, with and without a clipboard manager to take the text over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "xvfb_fixture.h"
// Xlib's macros (None, Bool) would break GoogleTest's headers: include it after them.
#include <X11/Xlib.h>

#include "kit/x11/x11_window.h"

namespace kit {

namespace {

// A second program's window on its own connection and thread: it puts a text on the
// clipboard and serves it until told to stop.
class ClipboardOwner {
 public:
  // Returns only when the thread has reported, so ok() is final and the text is on offer before
  // the test reads. Canvas and window are locals of the thread: they are created, used and
  // destroyed there.
  explicit ClipboardOwner(std::string text) {
    std::promise<bool> ready;
    // Taken before the promise moves into the lambda, which is mutable because set_value changes
    // the captured promise.
    auto started = ready.get_future();
    thread_ = std::thread([this, text = std::move(text), ready = std::move(ready)]() mutable {
      IGraphics canvas(64, 64);
      std::string error;
      auto window = X11Window::Open(canvas, X11WindowOptions{64, 64, 0, "owner", {}}, &error);
      const bool ok = window && canvas.SetTextInClipboard(text.c_str());
      ready.set_value(ok);
      if (!window) return;
      // The limit ends the thread even if no stop arrives.
      window->RunUntil([this] { return stop_.load(); }, 30000);
    });
    ok_ = started.get();
  }
  // The flag must be set before the join, or the join would last until the loop's limit. Once this
  // returns the window is gone, which the one-megabyte test relies on.
  ~ClipboardOwner() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return ok_; }

 private:
  std::atomic<bool> stop_{false};
  bool ok_ = false;
  std::thread thread_;
};

class ClipboardTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    // A skip or fatal failure in the base only leaves the base's SetUp, so it has to be checked
    // before a window is opened.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    window = X11Window::Open(canvas, X11WindowOptions{80, 60, 0, "reader", {}}, &error);
    ASSERT_TRUE(window) << error;
  }
  // Declared before the window and so destroyed after it, since the window was opened on this
  // canvas.
  IGraphics canvas{80, 60};
  std::unique_ptr<X11Window> window;
};

// Appends whole patterns, so the text never ends inside a multi-byte character and may exceed the
// request: in UTF-8 the pattern has 45 bytes, and 1048576 becomes 1048590.
std::string BigText(size_t bytes) {
  std::string text;
  const std::string pattern = "Ø line of the clipboard test … 0123456789\n";
  while (text.size() < bytes) text += pattern;
  return text;
}

TEST_F(ClipboardTest, AOneMegabyteTextRoundTripsBetweenTwoWindows) {
  const std::string text = BigText(1 << 20);
  std::string got;
  {
    ClipboardOwner owner(text);
    ASSERT_TRUE(owner.ok());
    ASSERT_TRUE(canvas.GetTextFromClipboard(got));
    EXPECT_EQ(got.size(), text.size());
    // Compared as a bool so that a mismatch doesn't print two megabyte-long strings.
    EXPECT_TRUE(got == text);
  }
  // The owner is gone: the clipboard is empty, which is not a failure.
  ASSERT_TRUE(canvas.GetTextFromClipboard(got));
  EXPECT_EQ(got, "");
}

TEST_F(ClipboardTest, SmallTextsAndTextsAtTheIncrThresholdRoundTrip) {
  // The two middle sizes, 261120 and 261121, differ by one byte to test both sides of the limit.
  for (size_t size : {size_t{0}, size_t{5}, size_t{256 * 1024 - 1024}, size_t{256 * 1024 - 1023},
                      size_t{300000}}) {
    SCOPED_TRACE(size);
    std::string text(size, 'x');
    // Two bytes replace two, so the size stays exact while the text gains a non-ASCII character.
    // For size 0 the replacement would lengthen the text.
    if (size >= 2) text.replace(0, 2, "\xC3\x98");
    ClipboardOwner owner(text);
    ASSERT_TRUE(owner.ok());
    std::string got = "stale";
    ASSERT_TRUE(canvas.GetTextFromClipboard(got));
    EXPECT_TRUE(got == text);
  }
}

TEST_F(ClipboardTest, OurOwnTextComesBackAndAnotherWindowReadsIt) {
  ASSERT_TRUE(canvas.SetTextInClipboard("12 34 56"));
  std::string got;
  ASSERT_TRUE(canvas.GetTextFromClipboard(got));
  EXPECT_EQ(got, "12 34 56");

  // A reader on another thread and connection, while this window serves.
  std::promise<std::string> result;
  auto future = result.get_future();
  std::thread reader([&] {
    IGraphics other(10, 10);
    // The starting value tells the failures apart: "failed" means no window, "unreadable" a failed
    // read.
    std::string error, text = "failed";
    auto w = X11Window::Open(other, X11WindowOptions{10, 10, 0, "other", {}}, &error);
    if (w && !other.GetTextFromClipboard(text)) text = "unreadable";
    result.set_value(text);
  });
  // This loop answers the reader, so it must run before the join. The zero wait only polls the
  // future.
  ASSERT_TRUE(window->RunUntil(
      [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      10000));
  reader.join();
  EXPECT_EQ(future.get(), "12 34 56");
}

TEST_F(ClipboardTest, AWindowOnTheSameThreadReadsTheOwnersTextAtOnce) {
  // Two editors of one host process: the owner cannot serve while this thread waits, so
  // the text must come without a round trip through the server.
  IGraphics second(20, 20);
  std::string error;
  auto other = X11Window::Open(second, X11WindowOptions{20, 20, 0, "second", {}}, &error);
  ASSERT_TRUE(other) << error;
  ASSERT_TRUE(canvas.SetTextInClipboard("1 2 3 \xC3\x98"));
  const auto start = std::chrono::steady_clock::now();
  std::string got;
  ASSERT_TRUE(second.GetTextFromClipboard(got));
  EXPECT_EQ(got, "1 2 3 \xC3\x98");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // The second window takes the clipboard over; the first reads it back the same way.
  ASSERT_TRUE(second.SetTextInClipboard("4 5"));
  window->RunUntil([] { return false; }, 50);  // the first window hears it lost ownership
  ASSERT_TRUE(canvas.GetTextFromClipboard(got));
  EXPECT_EQ(got, "4 5");
}

TEST_F(ClipboardTest, AnOwnerThatNeverAnswersTimesOut) {
  ::Display* silent = XOpenDisplay(Display().c_str());
  ASSERT_TRUE(silent);
  const Window w = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
  // This client owns the clipboard but never reads its events, so a request to it stays
  // unanswered.
  XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), w, CurrentTime);
  // Waits until the server has processed the ownership change; otherwise the reader, on its own
  // connection, could still find no owner and never reach the timeout.
  XSync(silent, False);
  window->SetClipboardTimeoutMs(200);
  std::string got = "unchanged";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(canvas.GetTextFromClipboard(got));
  EXPECT_EQ(got, "unchanged");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  XCloseDisplay(silent);
}

// A clipboard manager on its own connection and thread: on SAVE_TARGETS it reads the
// CLIPBOARD as UTF-8 text, keeps it and tells the requestor it is done.
class ClipboardManager {
 public:
  // Ownership is settled before the thread starts, so a window closed afterwards can find the
  // manager. The connection is used by one thread at a time: here, then in Serve, then in the
  // destructor after the join.
  explicit ClipboardManager(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.c_str());
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD_MANAGER", False), window_,
                       CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ClipboardManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  // The kept text, once the hand-over finished (waits up to `ms`).
  std::string Kept(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // done_ is set after kept_ is complete, and Serve then returns, so the string no longer
    // changes when it is read here.
    return done_ ? kept_ : "(nothing kept)";
  }

 private:
  // Polls instead of blocking in XNextEvent, so that stop_ is noticed. False means stopped, and ev
  // then still holds whatever it held before.
  bool Next(XEvent& ev) {
    while (!stop_) {
      if (XPending(display_)) {
        XNextEvent(display_, &ev);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void Serve() {
    const Atom saveTargets = XInternAtom(display_, "SAVE_TARGETS", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom property = XInternAtom(display_, "MANAGER_COPY", False);
    XEvent ev;
    while (Next(ev)) {
      if (ev.type != SelectionRequest || ev.xselectionrequest.target != saveTargets) continue;
      // Copied because the wait below overwrites ev, and the reply needs the original fields.
      const XSelectionRequestEvent request = ev.xselectionrequest;
      XConvertSelection(display_, XInternAtom(display_, "CLIPBOARD", False), utf8, property,
                        window_, CurrentTime);
      XFlush(display_);
      while (Next(ev) && ev.type != SelectionNotify) {
      }
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* bytes = nullptr;
      // The type is checked again because the wait also ends on a stop. A zero property means the
      // owner refused the conversion. The length counts 32-bit units, so 1 << 20 allows 4 MiB.
      if (ev.type == SelectionNotify && ev.xselection.property != 0 &&
          XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &type,
                             &format, &count, &after, &bytes) == Success &&
          bytes) {
        kept_.assign(reinterpret_cast<const char*>(bytes), count);
        XFree(bytes);
      }
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = request.requestor;
      reply.selection = request.selection;
      reply.target = request.target;
      // Echoing the property reports success; None would mean refusal. The reply follows the copy,
      // since the closing window may drop its text once it arrives.
      reply.property = request.property;
      reply.time = request.time;
      XSendEvent(display_, request.requestor, False, NoEventMask,
                 reinterpret_cast<XEvent*>(&reply));
      XFlush(display_);
      done_ = true;
      return;
    }
  }

  ::Display* display_ = nullptr;
  Window window_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::string kept_;
};

TEST_F(ClipboardTest, ClosingTheOwnerHandsTheTextToAClipboardManager) {
  ClipboardManager manager(Display());
  ASSERT_TRUE(manager.ok());
  ASSERT_TRUE(canvas.SetTextInClipboard("kept after the editor closed"));
  const auto start = std::chrono::steady_clock::now();
  // Closing has to keep serving the clipboard for a while: the manager requests the text back
  // before it replies.
  window.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(manager.Kept(3000), "kept after the editor closed");
}

TEST_F(ClipboardTest, ClosingWithoutAClipboardManagerDoesNotWait) {
  ASSERT_TRUE(canvas.SetTextInClipboard("gone with the window"));
  const auto start = std::chrono::steady_clock::now();
  window.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace

}  // namespace kit
