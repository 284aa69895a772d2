/*
 * Puts a canvas drawn in memory into an X11 window and turns X events into calls on that canvas.
 * Open builds the connection and the window inside an Impl and registers it with the canvas as its
 * platform. From then on ProcessEvents feeds input to the canvas, while OnTimer draws and copies
 * the changed pixels to the window. Either a host calls these two from its own loop, or RunUntil
 * does so around one poll. The clipboard follows the X selection protocol in both directions, long
 * texts in pieces; a process-wide list of windows, guarded by a mutex, lets two windows of one
 * process exchange text directly.
 */
#include "kit/x11/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "kit/graphics/text.h"

namespace kit {

namespace {

using Clock = std::chrono::steady_clock;

// Texts above this size go out in pieces (INCR): one property change must fit in a request,
// and 262,140 bytes is the core protocol's largest.
constexpr size_t kIncrThreshold = 256 * 1024 - 1024;
// A text of 300,000 bytes is above the threshold and goes out as four pieces of 65,536 bytes, one
// of 37,856 and an empty one that marks the end.
constexpr size_t kIncrChunk = 64 * 1024;
// Counted from the last piece taken, not from the start, so a slow but living requestor can take
// longer in total.
constexpr auto kTransferExpiry = std::chrono::seconds(10);

// Xlib ignores the return value of an error handler; returning at all is what keeps the process
// running.
int IgnoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

// Runs calls that may touch a window of another client that is already gone, without the
// default error handler ending the process.
class ErrorTrap {
 public:
  // Xlib has one error handler for the whole process, so the previous one is kept and put back.
  // Inside a host that handler may belong to the host.
  explicit ErrorTrap(Display* d) : display_(d), previous_(XSetErrorHandler(IgnoreXErrors)) {}
  ~ErrorTrap() {
    // Errors arrive later than the requests that cause them. The round trip brings them in while
    // the ignoring handler is still installed; without it they would reach the restored one.
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

// Writes one code point as one to four bytes: the lead byte carries the length and the top bits,
// each further byte six bits. U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Latin-1 bytes equal the first 256 code points, so each byte is encoded by its value. The loop
// variable is unsigned because a negative char would turn into a huge code point.
std::string Latin1ToUtf8(const std::string& in) {
  std::string out;
  for (unsigned char c : in) AppendUtf8(out, c);
  return out;
}

// Characters beyond U+00FF become one '?' each, not one per byte. C3 A9 gives (3 << 6) | 0x29 =
// 0xE9, while the three bytes of U+20AC give a single '?', because the last branch also skips the
// continuation bytes.
std::string Utf8ToLatin1(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < in.size()) {
      const unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3F);
      out += cp < 0x100 ? static_cast<char>(cp) : '?';
      i += 2;
    } else {
      out += '?';
      ++i;
      while (i < in.size() && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

// The code point a key symbol types, or 0.
unsigned long KeysymToUnicode(KeySym sym) {
  // In these two ranges the key symbol's number is its Latin-1 code point.
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return sym;
  // Other Unicode characters are coded as 0x01000000 plus the code point: 0x01000439 is U+0439.
  if ((sym & 0xFF000000) == 0x01000000) return sym & 0x00FFFFFF;
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return '0' + (sym - XK_KP_0);
  switch (sym) {
    case XK_KP_Space:
      return ' ';
    case XK_KP_Multiply:
      return '*';
    case XK_KP_Add:
      return '+';
    case XK_KP_Subtract:
      return '-';
    case XK_KP_Decimal:
      return '.';
    case XK_KP_Divide:
      return '/';
    case XK_KP_Equal:
      return '=';
    case XK_EuroSign:
      return 0x20AC;
    default:
      return 0;
  }
}

// The kit's key code for a key symbol; kVK_NONE for modifier keys and keys we do not know.
int KeysymToVirtualKey(KeySym sym) {
  // Keypad keys share the code of their main counterpart, so the editor handles one code for both.
  // With Num Lock off the keypad sends symbols such as XK_KP_Left, which land here as well.
  switch (sym) {
    case XK_Return:
    case XK_KP_Enter:
    case XK_ISO_Enter:
      return kVK_RETURN;
    case XK_Escape:
      return kVK_ESCAPE;
    case XK_BackSpace:
      return kVK_BACK;
    case XK_Delete:
    case XK_KP_Delete:
      return kVK_DELETE;
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab:
      return kVK_TAB;
    case XK_Left:
    case XK_KP_Left:
      return kVK_LEFT;
    case XK_Right:
    case XK_KP_Right:
      return kVK_RIGHT;
    case XK_Up:
    case XK_KP_Up:
      return kVK_UP;
    case XK_Down:
    case XK_KP_Down:
      return kVK_DOWN;
    case XK_Home:
    case XK_KP_Home:
      return kVK_HOME;
    case XK_End:
    case XK_KP_End:
      return kVK_END;
    case XK_Prior:
    case XK_KP_Prior:
      return kVK_PRIOR;
    case XK_Next:
    case XK_KP_Next:
      return kVK_NEXT;
    case XK_Insert:
    case XK_KP_Insert:
      return kVK_INSERT;
    case XK_space:
    case XK_KP_Space:
      return kVK_SPACE;
    default:
      break;
  }
  if (sym >= XK_F1 && sym <= XK_F12) return kVK_F1 + static_cast<int>(sym - XK_F1);
  // Both cases of a letter give the capital's code: 'q' and 'Q' are both 'Q'. Whether Shift was
  // held travels separately in the key press.
  if (sym >= XK_a && sym <= XK_z) return 'A' + static_cast<int>(sym - XK_a);
  if (sym >= XK_A && sym <= XK_Z) return 'A' + static_cast<int>(sym - XK_A);
  if (sym >= XK_0 && sym <= XK_9) return '0' + static_cast<int>(sym - XK_0);
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return '0' + static_cast<int>(sym - XK_KP_0);
  if (IsModifierKey(sym) || sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch || sym == NoSymbol)
    return kVK_NONE;
  // A key that types a character but has no code of its own, such as é, must not end up as
  // kVK_NONE: HandleKey drops that code, and the character would be lost.
  return KeysymToUnicode(sym) ? kVK_OTHER : kVK_NONE;
}

// What WaitForEvent looks for. It is passed through Xlib as an untyped pointer and lives on the
// waiting function's stack.
struct EventMatch {
  Window window;
  int type;
  Atom atom;  // for PropertyNotify
};

// Xlib calls this for queued events with the display locked, so it must not call Xlib itself. For
// properties a new value alone counts: our own deletions raise PropertyNotify too and would
// otherwise end the wait.
Bool MatchEvent(Display*, XEvent* ev, XPointer arg) {
  const EventMatch* m = reinterpret_cast<const EventMatch*>(arg);
  if (ev->type != m->type || ev->xany.window != m->window) return False;
  if (m->type == PropertyNotify)
    return ev->xproperty.atom == m->atom && ev->xproperty.state == PropertyNewValue;
  return True;
}

}  // namespace

// All state of one window, with its own connection to the X server. It is filled step by step by
// Open, and the destructor copes with any stage reached, so Open can simply return on failure.
struct X11Window::Impl {
  // The windows of this process. A paste from a window of another editor in the same process
  // (two plug-in instances in one host) is read from it directly: asking the X server would
  // wait for an answer that only this same thread could send, and time out. Never
  // destroyed: a host may close a view from its own static destructors at process exit.
  static std::mutex& WindowsMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
  }
  static std::vector<Impl*>& Windows() {
    static auto* windows = new std::vector<Impl*>;
    return *windows;
  }

  // Not owned: the canvas must outlive this object, whose event handlers and X11Window's
  // destructor call into it.
  IGraphics& graphics;
  Display* display = nullptr;
  Window window = 0;
  bool embedded = false;
  Visual* visual = nullptr;
  int depth = 24;
  GC gc = nullptr;
  XImage* image = nullptr;
  // The buffer that `image` points at. Present compares it with the canvas's current one to notice
  // that the canvas has moved to another buffer.
  const void* imagePixels = nullptr;
  int imageW = 0, imageH = 0;
  Cursor cursors[3] = {0, 0, 0};
  Atom wmProtocols = 0, wmDelete = 0, clipboard = 0, utf8String = 0, targets = 0, incr = 0,
       textAtom = 0, transferProperty = 0, netWmName = 0, xembedInfo = 0;
  // Server time of the last button, motion or key event. Selection calls pass it so that the
  // server can order competing claims; until the first such event it is CurrentTime.
  Time lastTime = CurrentTime;

  DesktopServices desktop;
  std::function<void()> onClose;
  bool closed = false;
  bool quit = false;
  bool exposed = false;  // an expose asks for the back buffer again
  // False also after a size change from outside; the next Present then draws and sends the whole
  // canvas.
  bool everDrawn = false;
  int presented = 0;
  // Limits each single wait for another client, not a whole transfer: while an INCR paste keeps
  // delivering pieces, every piece gets this time anew.
  int clipboardTimeoutMs = 2000;

  int lastX = 0, lastY = 0;
  bool pointerSeen = false;  // lastX and lastY hold a position over the window
  bool pointerOver = false;
  unsigned long flushedUpTo = 0;  // NextRequest at the last FlushIfSent
  int loopWaits = 0;

  // XFlush also reads the connection (a system call) even with nothing to send: the idle
  // loop flushes only when a request was made since.
  void FlushIfSent() {
    // Xlib numbers its requests, so an unchanged next number proves that none was made since the
    // last call.
    const unsigned long next = NextRequest(display);
    if (next == flushedUpTo) return;
    XFlush(display);
    flushedUpTo = next;
  }

  // Clipboard we own.
  bool owning = false;
  // Valid UTF-8. Other windows of the process read it under WindowsMutex, so writes take that
  // mutex too.
  std::string ownedText;
  // One long text on its way to another client. It has its own copy of the data, so a new or lost
  // clipboard does not disturb a transfer that is running.
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::string data;
    size_t offset = 0;
    Clock::time_point lastActivity;
  };
  std::vector<Transfer> transfers;

  explicit Impl(IGraphics& g) : graphics(g) {
    std::lock_guard<std::mutex> lock(WindowsMutex());
    Windows().push_back(this);
  }

  ~Impl() {
    {
      // Leaves the list before anything is torn down, so that a paste in another window cannot
      // find a half-destroyed owner.
      std::lock_guard<std::mutex> lock(WindowsMutex());
      auto& w = Windows();
      w.erase(std::remove(w.begin(), w.end(), this), w.end());
    }
    if (!display) return;
    if (image) {
      image->data = nullptr;  // the pixels belong to the canvas
      XDestroyImage(image);
    }
    for (Cursor c : cursors) {
      if (c) XFreeCursor(display, c);
    }
    if (gc) XFreeGC(display, gc);
    // Needs the window and the connection: the manager's requests are addressed to this window,
    // and destroying it ends the ownership.
    if (window && owning) HandOverClipboard();
    if (window) XDestroyWindow(display, window);
    XCloseDisplay(display);
  }

  IMouseMod Mods(unsigned state) const {
    IMouseMod m;
    m.L = (state & Button1Mask) != 0;
    m.R = (state & Button3Mask) != 0;
    m.S = (state & ShiftMask) != 0;
    m.C = (state & ControlMask) != 0;
    m.A = (state & Mod1Mask) != 0;
    return m;
  }

  // Shows the canvas, or only `part` of it (canvas coordinates) when the window already
  // shows the rest.
  void Present(const IRECT* part = nullptr) {
    // The first frame has to be complete whatever the canvas considers dirty: when Draw reports
    // nothing drawn, DrawFrame is called instead. A partial area is dropped because the window
    // does not show the rest yet.
    if (!everDrawn) {
      if (!graphics.Draw()) graphics.DrawFrame();
      everDrawn = true;
      part = nullptr;
    }
    const uint8_t* pixels = graphics.Pixels();
    const int stride = graphics.Stride();
    // The buffer is in device pixels: a canvas of 400 by 300 at a draw scale of 1.5 gives 600 by
    // 450.
    const int w = std::max(1, static_cast<int>(graphics.Width() * graphics.GetDrawScale()));
    const int h = std::max(1, static_cast<int>(graphics.Height() * graphics.GetDrawScale()));
    // The XImage is a mere description of the canvas's memory, so it is reused until the buffer or
    // its size changes. Its data pointer is cleared before destroying it because XDestroyImage
    // frees that pointer.
    if (!image || imagePixels != pixels || imageW != w || imageH != h) {
      if (image) {
        image->data = nullptr;
        XDestroyImage(image);
      }
      image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                           reinterpret_cast<char*>(const_cast<uint8_t*>(pixels)),
                           static_cast<unsigned>(w), static_cast<unsigned>(h), 32, stride);
      if (!image) return;
      image->byte_order = LSBFirst;  // the canvas's native little-endian BGRA words
      imagePixels = pixels;
      imageW = w;
      imageH = h;
      part = nullptr;
    }
    int x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (part) {
      const float scale = graphics.GetDrawScale();
      // Rounds outwards so that partly covered pixels are sent too: at scale 1.5 an area from 10.3
      // to 20.2 covers 15.45 to 30.3 and becomes 15 to 31. The far edges are clamped to at least
      // the near ones, so no negative size reaches the unsigned casts below.
      x0 = std::clamp(static_cast<int>(std::floor(part->L * scale)), 0, w);
      y0 = std::clamp(static_cast<int>(std::floor(part->T * scale)), 0, h);
      x1 = std::clamp(static_cast<int>(std::ceil(part->R * scale)), x0, w);
      y1 = std::clamp(static_cast<int>(std::ceil(part->B * scale)), y0, h);
    }
    if (x1 <= x0 || y1 <= y0) return;
    XPutImage(display, window, gc, image, x0, y0, x0, y0, static_cast<unsigned>(x1 - x0),
              static_cast<unsigned>(y1 - y0));
    XFlush(display);
    ++presented;
    exposed = false;
  }

  // Waits for one matching event and leaves all others in Xlib's queue, in order, for the normal
  // handlers. No canvas code runs in the meantime, so a paste in the middle of a key press does
  // not cause nested input.
  bool WaitForEvent(EventMatch match, XEvent* out, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      XFlush(display);
      if (XCheckIfEvent(display, out, MatchEvent, reinterpret_cast<XPointer>(&match))) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd pfd{ConnectionNumber(display), POLLIN, 0};
      // Sleeps at most 50 ms at a time, then looks at the queue again, so an event that Xlib had
      // already read is not missed for the whole timeout.
      poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 50)));
      XEventsQueued(display, QueuedAfterReading);
    }
  }

  // Reads and deletes our transfer property; false when it is not there.
  bool ReadProperty(Atom* type, std::string* data) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    // The length counts units of four bytes, so any realistic property comes in one read. The True
    // deletes it once read, which during an INCR transfer is the signal for the owner to write the
    // next piece.
    if (XGetWindowProperty(display, window, transferProperty, 0, 0x1FFFFFFF, True, AnyPropertyType,
                           &actualType, &format, &count, &after, &bytes) != Success) {
      return false;
    }
    *type = actualType;
    data->clear();
    if (bytes) {
      // Xlib hands out items of format 32 as C longs, eight bytes each on 64-bit systems, whatever
      // their size on the wire.
      const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
      data->assign(reinterpret_cast<const char*>(bytes), count * unit);
      XFree(bytes);
    }
    // An existing but empty property still has a type. That separates the empty piece ending an
    // INCR transfer from no property at all.
    return actualType != None;
  }

  bool GetClipboard(std::string& out) {
    // Asking the server for our own text would wait for a reply that this same thread has to send.
    if (owning) {
      out = ownedText;
      return true;
    }
    // No owner means an empty clipboard, which counts as success with an empty text; false is kept
    // for refusals and timeouts.
    const Window owner = XGetSelectionOwner(display, clipboard);
    if (owner == None) {
      out.clear();
      return true;
    }
    {
      std::lock_guard<std::mutex> lock(WindowsMutex());
      for (const Impl* other : Windows()) {
        // Window ids are unique per server only, hence the comparison of display names as well.
        if (other != this && other->display && other->owning && other->window == owner &&
            std::strcmp(DisplayString(other->display), DisplayString(display)) == 0) {
          out = other->ownedText;
          return true;
        }
      }
    }
    // UTF-8 first, as it keeps every character; Latin-1 is for owners that refuse it.
    for (Atom target : {utf8String, static_cast<Atom>(XA_STRING)}) {
      // Clears leftovers of an earlier, timed-out paste, which could otherwise be read as this
      // answer.
      XDeleteProperty(display, window, transferProperty);
      XConvertSelection(display, clipboard, target, transferProperty, window, lastTime);
      XEvent ev;
      if (!WaitForEvent({window, SelectionNotify, 0}, &ev, clipboardTimeoutMs)) return false;
      if (ev.xselection.property == None) continue;  // this target is refused; try the next
      Atom type = None;
      std::string data;
      if (!ReadProperty(&type, &data)) continue;
      // The property held just an announcement of the size. Reading it has deleted it, and that
      // starts the owner sending pieces.
      if (type == incr) {
        data.clear();
        for (;;) {
          XEvent pe;
          if (!WaitForEvent({window, PropertyNotify, transferProperty}, &pe, clipboardTimeoutMs))
            return false;
          Atom pieceType = None;
          std::string piece;
          // The notice of the INCR header itself, or of a piece already read: no property.
          if (!ReadProperty(&pieceType, &piece)) continue;
          if (piece.empty()) break;
          data += piece;
        }
      }
      out = common::MakeValidUtf8(target == XA_STRING ? Latin1ToUtf8(data) : data);
      return true;
    }
    return false;
  }

  // Stores the text before claiming the selection, so that it is ready when the first request
  // arrives. The claim can fail without an error, for instance when its time is older than the
  // current owner's; asking for the owner afterwards is how the result is known.
  bool SetClipboard(const std::string& text) {
    std::string valid = common::MakeValidUtf8(text);
    {
      std::lock_guard<std::mutex> lock(WindowsMutex());
      ownedText = std::move(valid);
    }
    XSetSelectionOwner(display, clipboard, window, lastTime);
    owning = XGetSelectionOwner(display, clipboard) == window;
    XFlush(display);
    return owning;
  }

  // Answers another client's paste. The reply starts as a refusal (property None) and names the
  // property once the data is written to the requestor's window. It is sent last, because the
  // requestor reads the property as soon as the reply arrives.
  void ServeRequest(const XSelectionRequestEvent& req) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    const Atom property = req.property == None ? req.target : req.property;  // obsolete clients
    ErrorTrap trap(display);
    if (owning && req.selection == clipboard) {
      if (req.target == targets) {
        // The list of formats on offer; TEXT leaves the choice of encoding to us and is answered
        // as UTF8_STRING.
        const Atom list[] = {targets, utf8String, XA_STRING, textAtom};
        XChangeProperty(display, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 4);
        reply.property = property;
      } else if (req.target == utf8String || req.target == XA_STRING || req.target == textAtom) {
        const Atom type = req.target == XA_STRING ? static_cast<Atom>(XA_STRING) : utf8String;
        std::string data = type == XA_STRING ? Utf8ToLatin1(ownedText) : ownedText;
        if (data.size() > kIncrThreshold) {
          // Must come before the header is written: the requestor's deletion of the header is the
          // event that makes ContinueTransfer send the first piece, and it could be missed
          // otherwise.
          XSelectInput(display, req.requestor, PropertyChangeMask);
          const long size = static_cast<long>(data.size());
          XChangeProperty(display, req.requestor, property, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          transfers.push_back(
              Transfer{req.requestor, property, type, std::move(data), 0, Clock::now()});
        } else {
          XChangeProperty(display, req.requestor, property, type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
        }
        reply.property = property;
      }
    }
    // Refusals are sent as well, or the requestor would wait until its own timeout. This is still
    // under the trap, since the requestor may be gone.
    XSendEvent(display, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  // A window that goes while it owns the CLIPBOARD would take the text with it: a running
  // clipboard manager is asked to keep a copy (SAVE_TARGETS on CLIPBOARD_MANAGER) and its
  // requests are served until it answers or the clipboard wait runs out. Only selection
  // events are handled here; the canvas may be gone already.
  void HandOverClipboard() {
    const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    const Atom saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
    // Without a manager nobody would answer, and closing would take the full timeout for nothing.
    if (XGetSelectionOwner(display, manager) == None) return;
    // The conversion request names this property, from which the manager learns which formats to
    // fetch.
    const Atom saved[] = {utf8String, XA_STRING};
    XChangeProperty(display, window, transferProperty, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(saved), 2);
    XConvertSelection(display, manager, saveTargets, transferProperty, window, lastTime);
    XFlush(display);
    const auto deadline = Clock::now() + std::chrono::milliseconds(clipboardTimeoutMs);
    for (;;) {
      while (XPending(display)) {
        XEvent ev;
        XNextEvent(display, &ev);
        // The answer ends the wait whether the manager saved the text or refused.
        if (ev.type == SelectionNotify && ev.xselection.selection == manager) return;
        if (ev.type == SelectionRequest) ServeRequest(ev.xselectionrequest);
        if (ev.type == PropertyNotify) ContinueTransfer(ev.xproperty);
        // The manager may take the selection over before it answers; from then on ServeRequest
        // refuses, and the wait goes on.
        if (ev.type == SelectionClear && ev.xselectionclear.selection == clipboard) {
          owning = false;
        }
      }
      XFlush(display);
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return;
      pollfd pfd{ConnectionNumber(display), POLLIN, 0};
      poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 50)));
    }
  }

  // The requestor deleted the property: the next piece, or the empty piece that ends it.
  void ContinueTransfer(const XPropertyEvent& ev) {
    if (ev.state != PropertyDelete) return;
    for (size_t i = 0; i < transfers.size(); ++i) {
      Transfer& t = transfers[i];
      if (t.requestor != ev.window || t.property != ev.atom) continue;
      // Once everything is sent this is 0. The empty piece is still written, as it tells the
      // requestor that the text is complete, and then the transfer is removed.
      const size_t n = std::min(kIncrChunk, t.data.size() - t.offset);
      {
        ErrorTrap trap(display);
        XChangeProperty(display, t.requestor, t.property, t.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.data.data() + t.offset),
                        static_cast<int>(n));
      }
      t.offset += n;
      t.lastActivity = Clock::now();
      if (n == 0) {
        ErrorTrap trap(display);
        XSelectInput(display, t.requestor, NoEventMask);
        transfers.erase(transfers.begin() + static_cast<long>(i));
      }
      return;
    }
  }

  // Drops transfers whose requestor stopped reading or vanished; no deletion event would ever come
  // for them, and their text would stay in memory.
  void ExpireTransfers() {
    const auto now = Clock::now();
    transfers.erase(
        std::remove_if(transfers.begin(), transfers.end(),
                       [&](const Transfer& t) { return now - t.lastActivity > kTransferExpiry; }),
        transfers.end());
  }

  void HandleKey(XKeyEvent& ev) {
    char buffer[32];
    KeySym sym = NoSymbol;
    // Applies Shift, AltGr and the like to find the symbol. The characters in `buffer` are
    // ignored: the text is made from the symbol, as the buffer is not UTF-8.
    XLookupString(&ev, buffer, sizeof buffer, &sym, nullptr);
    const int vk = KeysymToVirtualKey(sym);
    if (vk == kVK_NONE) return;
    const IMouseMod m = Mods(ev.state);
    std::string text;
    // Ctrl and Alt combinations type nothing; AltGr characters do (AltGr is neither).
    if (!m.C && !m.A) {
      const unsigned long cp = KeysymToUnicode(sym);
      // Keeps control characters out of the text; keys such as Return and Escape reach the editor
      // by their code, with an empty text.
      if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) AppendUtf8(text, cp);
    }
    IKeyPress key(text.c_str(), vk, m.S, m.C, m.A);
    graphics.OnKeyDown(static_cast<float>(ev.x), static_cast<float>(ev.y), key);
  }

  // The window manager or the host changed our size: the canvas follows and draws anew.
  void HandleConfigure(const XConfigureEvent& ev) {
    if (ev.window != window) return;
    // X11Window::Resize has already given the canvas the new size when its own notice arrives, so
    // that notice ends here without a second redraw.
    if (ev.width == graphics.Width() && ev.height == graphics.Height()) return;
    graphics.Resize(ev.width, ev.height, graphics.GetDrawScale());
    everDrawn = false;
  }

  // The buttons a press or release reports: only the one that changed, not the mask held.
  IMouseMod ButtonMods(const XButtonEvent& ev) const {
    // X reports the state just before the event: a left press arrives without Button1Mask, its
    // release still with it. Setting L and R from the button itself makes both say the same.
    IMouseMod m = Mods(ev.state);
    m.L = ev.button == Button1;
    m.R = ev.button == Button3;
    return m;
  }

  void HandleButtonPress(const XButtonEvent& ev) {
    lastTime = ev.time;
    const float x = static_cast<float>(ev.x), y = static_cast<float>(ev.y);
    // X delivers each wheel notch as a press and release of button 4 (up) or 5 (down). The press
    // does the scrolling; HandleButtonRelease ignores the release.
    if (ev.button == Button4 || ev.button == Button5) {
      graphics.OnMouseWheel(x, y, Mods(ev.state), ev.button == Button4 ? 1.f : -1.f);
      return;
    }
    if (ev.button != Button1 && ev.button != Button3) return;
    // Keys go where the user clicked, also inside a host's window.
    XSetInputFocus(display, window, RevertToParent, ev.time);
    // The first drag after the press measures its movement from here.
    lastX = ev.x;
    lastY = ev.y;
    pointerSeen = pointerOver = true;
    graphics.OnMouseDown(x, y, ButtonMods(ev));
  }

  void HandleButtonRelease(const XButtonEvent& ev) {
    lastTime = ev.time;
    if (ev.button != Button1 && ev.button != Button3) return;
    graphics.OnMouseUp(static_cast<float>(ev.x), static_cast<float>(ev.y), ButtonMods(ev));
  }

  // A drag while a button is held, hovering otherwise; deltas from the last position seen.
  void HandleMotion(XEvent& ev) {
    // Only the newest position of a burst matters.
    while (XCheckTypedWindowEvent(display, window, MotionNotify, &ev)) {
    }
    lastTime = ev.xmotion.time;
    const int x = ev.xmotion.x, y = ev.xmotion.y;
    const IMouseMod m = Mods(ev.xmotion.state);
    // From a last position of (100, 50), a drag to (103, 48) reports a movement of (3, -2).
    // Skipped positions lose nothing, since the difference spans all of them.
    if (m.L || m.R) {
      graphics.OnMouseDrag(static_cast<float>(x), static_cast<float>(y),
                           static_cast<float>(x - lastX), static_cast<float>(y - lastY), m);
    } else {
      graphics.OnMouseOver(static_cast<float>(x), static_cast<float>(y), m);
    }
    lastX = x;
    lastY = y;
    pointerSeen = pointerOver = true;
  }

  // Entering and leaving during a drag change nothing: the drag keeps its control.
  void HandleEnter(const XCrossingEvent& ev) {
    lastX = ev.x;
    lastY = ev.y;
    pointerSeen = pointerOver = true;
    if (ev.state & (Button1Mask | Button3Mask)) return;
    graphics.OnMouseOver(static_cast<float>(lastX), static_cast<float>(lastY), Mods(ev.state));
  }

  void HandleLeave(const XCrossingEvent& ev) {
    // NotifyInferior means the pointer went into a child of this window, so it is still over our
    // area.
    if (ev.detail != NotifyInferior) pointerOver = false;
    // Other modes come from pointer grabs starting or ending, not from the pointer moving away.
    if (ev.mode != NotifyNormal || (ev.state & (Button1Mask | Button3Mask))) return;
    graphics.OnMouseOut();
  }

  // The window manager's close button on a top-level window.
  void HandleClientMessage(const XClientMessageEvent& ev) {
    if (ev.message_type != wmProtocols || static_cast<Atom>(ev.data.l[0]) != wmDelete) return;
    // With a close function `closed` stays false, so the function decides what happens; a loop in
    // RunUntil goes on until it calls Quit, for example.
    if (onClose) {
      onClose();
    } else {
      closed = true;
    }
  }

  // Another client took the clipboard: what we offered is no longer ours to serve.
  void HandleSelectionClear(const XSelectionClearEvent& ev) {
    if (ev.selection != clipboard) return;
    // Another window of this process may be copying the text at this moment.
    std::lock_guard<std::mutex> lock(WindowsMutex());
    owning = false;
    ownedText.clear();
  }

  void Handle(XEvent& ev) {
    switch (ev.type) {
      case Expose:
        // An uncovered area comes as a series of events counting down to 0. Present sends the
        // whole canvas, so once at the end of the series is enough.
        if (ev.xexpose.count == 0) Present();
        break;
      case ConfigureNotify:
        HandleConfigure(ev.xconfigure);
        break;
      case ButtonPress:
        HandleButtonPress(ev.xbutton);
        break;
      case ButtonRelease:
        HandleButtonRelease(ev.xbutton);
        break;
      case MotionNotify:
        HandleMotion(ev);
        break;
      case EnterNotify:
        HandleEnter(ev.xcrossing);
        break;
      case LeaveNotify:
        HandleLeave(ev.xcrossing);
        break;
      case KeyPress:
        lastTime = ev.xkey.time;
        HandleKey(ev.xkey);
        break;
      case ClientMessage:
        HandleClientMessage(ev.xclient);
        break;
      case SelectionRequest:
        ServeRequest(ev.xselectionrequest);
        break;
      case SelectionClear:
        HandleSelectionClear(ev.xselectionclear);
        break;
      case PropertyNotify:
        ContinueTransfer(ev.xproperty);
        break;
      default:
        break;
    }
  }
};

// ---- X11Window ----

X11Window::X11Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Window::~X11Window() {
  // Runs before impl_ is destroyed, so the canvas lets go of this object while it still exists;
  // the canvas itself must still be alive.
  impl_->graphics.SetPlatform(nullptr);
}

std::unique_ptr<X11Window> X11Window::Open(IGraphics& graphics, const X11WindowOptions& options,
                                           std::string* error) {
  // Has to precede other Xlib calls to make Xlib's locking available; calling it again for a
  // further window does no harm.
  XInitThreads();
  auto impl = std::make_unique<Impl>(graphics);
  impl->display = XOpenDisplay(options.displayName.empty() ? nullptr : options.displayName.c_str());
  if (!impl->display) {
    if (error) *error = "cannot open the X display";
    return nullptr;
  }
  Display* d = impl->display;
  const int screen = DefaultScreen(d);
  impl->visual = DefaultVisual(d, screen);
  impl->depth = DefaultDepth(d, screen);
  // Present passes the canvas's pixels on without converting them, so a visual with any other
  // channel layout would show wrong colours.
  if ((impl->depth != 24 && impl->depth != 32) || impl->visual->red_mask != 0xFF0000 ||
      impl->visual->green_mask != 0xFF00 || impl->visual->blue_mask != 0xFF) {
    if (error) *error = "the X display has no 24-bit true-colour visual";
    return nullptr;
  }
  const int width = options.width > 0 ? options.width : std::max(1, graphics.Width());
  const int height = options.height > 0 ? options.height : std::max(1, graphics.Height());
  impl->embedded = options.parentWindow != 0;
  const Window parent =
      impl->embedded ? static_cast<Window>(options.parentWindow) : RootWindow(d, screen);

  XSetWindowAttributes attrs{};
  attrs.background_pixel = BlackPixel(d, screen);
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     KeyPressMask | EnterWindowMask | LeaveWindowMask | StructureNotifyMask |
                     PropertyChangeMask | FocusChangeMask;
  bool created = false;
  {
    // XCreateWindow returns an id without waiting for the server, so a bad parent shows up later
    // as an error. Asking for the attributes forces the answer, and its failure is what tells us
    // that no window exists.
    ErrorTrap trap(d);  // a bad parent id must not end the host
    impl->window =
        XCreateWindow(d, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                      0, impl->depth, InputOutput, impl->visual, CWBackPixel | CWEventMask, &attrs);
    XWindowAttributes check;
    created = impl->window && XGetWindowAttributes(d, impl->window, &check);
  }
  if (!created) {
    // Keeps the destructor from destroying a window that was never made.
    impl->window = 0;
    if (error) *error = "cannot create the window (is the parent window id valid?)";
    return nullptr;
  }
  impl->gc = XCreateGC(d, impl->window, 0, nullptr);

  impl->wmProtocols = XInternAtom(d, "WM_PROTOCOLS", False);
  impl->wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  impl->clipboard = XInternAtom(d, "CLIPBOARD", False);
  impl->utf8String = XInternAtom(d, "UTF8_STRING", False);
  impl->targets = XInternAtom(d, "TARGETS", False);
  impl->incr = XInternAtom(d, "INCR", False);
  impl->textAtom = XInternAtom(d, "TEXT", False);
  impl->transferProperty = XInternAtom(d, "VORLEX_CLIPBOARD", False);
  impl->netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  impl->xembedInfo = XInternAtom(d, "_XEMBED_INFO", False);

  if (impl->embedded) {
    const long info[2] = {0, 1};  // XEmbed version 0, mapped
    XChangeProperty(d, impl->window, impl->xembedInfo, impl->xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
  } else {
    // Makes the window manager send a message for its close button, which HandleClientMessage
    // receives, instead of cutting the connection.
    XSetWMProtocols(d, impl->window, &impl->wmDelete, 1);
    const std::string title = common::MakeValidUtf8(options.title);
    XStoreName(d, impl->window, title.c_str());
    XChangeProperty(d, impl->window, impl->netWmName, impl->utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSizeHints hints{};
    hints.flags = PMinSize;
    hints.min_width = std::max(1, options.minWidth);
    hints.min_height = std::max(1, options.minHeight);
    // A maximum applies when both sides have one, and it is never below the minimum, so the hints
    // do not contradict each other.
    if (options.maxWidth > 0 && options.maxHeight > 0) {
      hints.flags |= PMaxSize;
      hints.max_width = std::max(hints.min_width, options.maxWidth);
      hints.max_height = std::max(hints.min_height, options.maxHeight);
    }
    XSetWMNormalHints(d, impl->window, &hints);
  }
  // SetMouseCursor picks from this array by index: 0 arrow, 1 hand, 2 text.
  impl->cursors[0] = XCreateFontCursor(d, XC_left_ptr);
  impl->cursors[1] = XCreateFontCursor(d, XC_hand2);
  impl->cursors[2] = XCreateFontCursor(d, XC_xterm);
  XDefineCursor(d, impl->window, impl->cursors[0]);

  if (graphics.Width() != width || graphics.Height() != height)
    graphics.Resize(width, height, graphics.GetDrawScale());
  XMapWindow(d, impl->window);
  XFlush(d);

  std::unique_ptr<X11Window> w(new X11Window(std::move(impl)));
  graphics.SetPlatform(w.get());
  graphics.SetAllDirty();
  return w;
}

unsigned long X11Window::WindowId() const {
  return impl_->window;
}
int X11Window::ConnectionFd() const {
  // For a caller with its own event loop: when this descriptor is readable, ProcessEvents has
  // something to read.
  return ConnectionNumber(impl_->display);
}
bool X11Window::IsClosed() const {
  return impl_->closed;
}
void X11Window::Quit() {
  impl_->quit = true;
}
void X11Window::SetCloseFunction(std::function<void()> onClose) {
  impl_->onClose = std::move(onClose);
}
int X11Window::PresentedFrames() const {
  return impl_->presented;
}
bool X11Window::LastPointer(float& x, float& y, bool& over) const {
  // Before the first pointer event there is no position, and the outputs are left as they were.
  if (!impl_->pointerSeen) return false;
  x = static_cast<float>(impl_->lastX);
  y = static_cast<float>(impl_->lastY);
  over = impl_->pointerOver;
  return true;
}
int X11Window::LoopWaits() const {
  return impl_->loopWaits;
}
unsigned long X11Window::RequestsSent() const {
  return NextRequest(impl_->display) - 1;
}
void X11Window::SetClipboardTimeoutMs(int ms) {
  impl_->clipboardTimeoutMs = std::max(1, ms);
}

// XPending sends what is buffered and reads what has arrived without blocking, so this returns
// once nothing is left.
void X11Window::ProcessEvents() {
  Display* d = impl_->display;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    impl_->Handle(ev);
  }
}

// One frame at most per call. The canvas's own timer goes first, so what it changes is drawn in
// the same tick. A normal tick sends just the area that Draw reports; a window not yet drawn at
// its current size gets everything.
void X11Window::OnTimer() {
  impl_->graphics.OnTimer();
  impl_->ExpireTransfers();
  if (impl_->everDrawn && impl_->graphics.Draw()) {
    impl_->Present(&impl_->graphics.LastDrawnRect());
  } else if (!impl_->everDrawn || impl_->exposed) {
    impl_->Present();
  }
  impl_->FlushIfSent();
}

// Handles what Xlib has already read and never touches the connection, unlike ProcessEvents.
void X11Window::DispatchQueuedEvents() {
  Display* d = impl_->display;
  while (XEventsQueued(d, QueuedAlready) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
    impl_->Handle(ev);
  }
}

// Runs the window's own loop until `done` holds, the time is up, Quit is called or a top-level
// window is closed; a negative timeout means no limit. The result says whether `done` holds at the
// end. Quit affects a running loop only, since the flag is cleared at the start.
bool X11Window::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  auto nextTick = start;
  impl_->quit = false;
  // Milliseconds from now until t, rounded up: a wait rounded down would wake just before
  // the tick and spin until it.
  const auto msUntil = [](Clock::time_point t) {
    // With 0.4 ms left the wait is 1 ms. The upper bound makes the loop look at its conditions at
    // least once a second.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
  };
  std::vector<pollfd> fds;
  bool readable = true;  // events may wait unread from before the loop
  while (!(done && done())) {
    if (impl_->quit || (!impl_->embedded && impl_->closed)) break;
    if (timeoutMs >= 0 && Clock::now() >= deadline) break;
    // The connection is read only when poll said it holds something; events that other
    // calls already read are in Xlib's queue and cost no system call.
    if (readable) {
      ProcessEvents();
    } else {
      DispatchQueuedEvents();
    }
    if (Clock::now() >= nextTick) {
      OnTimer();
      // Adding to the planned time keeps the rhythm even when a tick runs late. After a stall
      // longer than an interval the missed ticks are dropped, not made up in a burst.
      nextTick += std::chrono::milliseconds(kTimerIntervalMs);
      if (nextTick < Clock::now())
        nextTick = Clock::now() + std::chrono::milliseconds(kTimerIntervalMs);
    }
    // The events and the tick may just have fulfilled the condition; without this check the loop
    // would first sleep.
    if (done && done()) break;
    impl_->FlushIfSent();
    // Events already in Xlib's queue no longer show on the descriptor, so poll would sleep
    // although there is work.
    if (XEventsQueued(impl_->display, QueuedAlready) > 0) {
      readable = false;
      continue;
    }
    // The X connection must stay at index 0, which is tested after the poll. The descriptors of
    // file prompts merely end the wait early.
    fds.assign(1, pollfd{ConnectionFd(), POLLIN, 0});
    for (int fd : impl_->desktop.PromptFds()) fds.push_back({fd, POLLIN, 0});
    int wait = msUntil(nextTick);
    if (timeoutMs >= 0) wait = std::min(wait, msUntil(deadline));
    ++impl_->loopWaits;
    const int ready = poll(fds.data(), fds.size(), wait);
    // Hang-up and error count as readable too, so that the next read lets Xlib notice a lost
    // connection.
    readable = ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
  return done && done();
}

void X11Window::Run() {
  RunUntil(nullptr, -1);
}

// The canvas changes size at once, without waiting for the server's notice. Sizes below 1 are
// raised because X rejects an empty window.
void X11Window::Resize(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  XResizeWindow(impl_->display, impl_->window, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  if (width != impl_->graphics.Width() || height != impl_->graphics.Height()) {
    impl_->graphics.Resize(width, height, impl_->graphics.GetDrawScale());
  }
  XFlush(impl_->display);
}

bool X11Window::SetTextInClipboard(const std::string& utf8) {
  return impl_->SetClipboard(utf8);
}
bool X11Window::GetTextFromClipboard(std::string& utf8) {
  return impl_->GetClipboard(utf8);
}

bool X11Window::CanPromptForFile() {
  return impl_->desktop.HasPromptProgram();
}

void X11Window::PromptForFile(EFileAction action, const std::string& startName,
                              const std::string& startFolder, const std::string& extensions,
                              FileCompletion completion) {
  impl_->desktop.PromptForFile(action, startName, startFolder, extensions, std::move(completion));
}

bool X11Window::OpenURL(const std::string& url) {
  return impl_->desktop.OpenURL(url);
}

void X11Window::SetMouseCursor(ECursor cursor) {
  const int index = cursor == ECursor::HAND ? 1 : cursor == ECursor::IBEAM ? 2 : 0;
  XDefineCursor(impl_->display, impl_->window, impl_->cursors[index]);
  // Sent at once, so that the pointer changes without waiting for the next tick.
  XFlush(impl_->display);
}

void X11Window::Poll() {
  impl_->desktop.Poll();
}

}  // namespace kit
