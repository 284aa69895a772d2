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
  explicit ClipboardOwner(std::string text) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, text = std::move(text), ready = std::move(ready)]() mutable {
      IGraphics canvas(64, 64);
      std::string error;
      auto window = X11Window::Open(canvas, X11WindowOptions{64, 64, 0, "owner", {}}, &error);
      const bool ok = window && canvas.SetTextInClipboard(text.c_str());
      ready.set_value(ok);
      if (!window) return;
      window->RunUntil([this] { return stop_.load(); }, 30000);
    });
    ok_ = started.get();
  }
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
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    window = X11Window::Open(canvas, X11WindowOptions{80, 60, 0, "reader", {}}, &error);
    ASSERT_TRUE(window) << error;
  }
  IGraphics canvas{80, 60};
  std::unique_ptr<X11Window> window;
};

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
    EXPECT_TRUE(got == text);
  }
  // The owner is gone: the clipboard is empty, which is not a failure.
  ASSERT_TRUE(canvas.GetTextFromClipboard(got));
  EXPECT_EQ(got, "");
}

TEST_F(ClipboardTest, SmallTextsAndTextsAtTheIncrThresholdRoundTrip) {
  for (size_t size : {size_t{0}, size_t{5}, size_t{256 * 1024 - 1024}, size_t{256 * 1024 - 1023},
                      size_t{300000}}) {
    SCOPED_TRACE(size);
    std::string text(size, 'x');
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
    std::string error, text = "failed";
    auto w = X11Window::Open(other, X11WindowOptions{10, 10, 0, "other", {}}, &error);
    if (w && !other.GetTextFromClipboard(text)) text = "unreadable";
    result.set_value(text);
  });
  ASSERT_TRUE(window->RunUntil(
      [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      10000));
  reader.join();
  EXPECT_EQ(future.get(), "12 34 56");
}

TEST_F(ClipboardTest, AnOwnerThatNeverAnswersTimesOut) {
  ::Display* silent = XOpenDisplay(Display().c_str());
  ASSERT_TRUE(silent);
  const Window w = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), w, CurrentTime);
  XSync(silent, False);
  window->SetClipboardTimeoutMs(200);
  std::string got = "unchanged";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(canvas.GetTextFromClipboard(got));
  EXPECT_EQ(got, "unchanged");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  XCloseDisplay(silent);
}

}  // namespace

}  // namespace kit
