/*
 * Draws the editor, converts its pixels to packed RGBA, encodes them as PNG in memory and then
 * writes the file. Encoding ends before a file is created, so a failure there leaves the disk
 * untouched.
 */
#include "app/screenshot.h"

#include <fcntl.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace vorlex {

namespace {

// The encoder may deliver the PNG in several pieces, so each is appended to the vector passed as
// context.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<unsigned char> CanvasToOpaqueRGBA(const kit::IGraphics& canvas, int* width,
                                              int* height) {
  // The surface's pixel size (the canvas size times its draw scale).
  const int w = std::max(1, static_cast<int>(canvas.Width() * canvas.GetDrawScale()));
  const int h = std::max(1, static_cast<int>(canvas.Height() * canvas.GetDrawScale()));
  // The cast comes first so that the whole product is computed in size_t and not in int.
  std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
  const std::uint8_t* pixels = canvas.Pixels();
  const int stride = canvas.Stride();
  for (int y = 0; y < h; ++y) {
    // Source rows are stride bytes apart, which can be more than 4 * w; the output rows are
    // packed.
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
    unsigned char* out = rgba.data() + static_cast<std::size_t>(y) * w * 4;
    // Source bytes 10, 20, 30, 128 become 30, 20, 10, 255: the colours are not divided by alpha.
    for (int x = 0; x < w; ++x) {
      // Native little-endian ARGB32 words: B, G, R, A bytes. Taken as the window shows them
      // (over black), with alpha set opaque.
      out[4 * x + 0] = row[4 * x + 2];
      out[4 * x + 1] = row[4 * x + 1];
      out[4 * x + 2] = row[4 * x + 0];
      out[4 * x + 3] = 255;
    }
  }
  *width = w;
  *height = h;
  return rgba;
}

bool WriteRGBAPNG(const std::vector<unsigned char>& rgba, int width, int height,
                  const std::string& path, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  if (path.empty()) return fail("no screenshot path");
  if (width <= 0 || height <= 0 ||
      rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return fail("the window has no pixels");
  std::vector<unsigned char> png;
  if (!stbi_write_png_to_func(&AppendBytes, &png, width, height, 4, rgba.data(), width * 4) ||
      png.empty())
    return fail("cannot encode the screenshot as PNG");

  // mkstemp replaces the six X's in place. The same folder keeps the later rename within one file
  // system, where it replaces the target in one step.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return fail("cannot write " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  int savedErrno = 0;
  while (done < png.size()) {
    const ssize_t n = write(fd, png.data() + done, png.size() - done);
    // An interrupted write is repeated, and a short one continues from the new offset. A result of
    // 0 sets no errno, so ENOSPC is reported for it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      savedErrno = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // A file made by mkstemp is private; a screenshot is an ordinary file of the user.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. With 022 the file gets
  // mode 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  // close can report a late write error; an earlier error takes precedence, and either one
  // prevents the rename.
  if (close(fd) != 0 && savedErrno == 0) savedErrno = errno;
  if (savedErrno == 0 && rename(temp.c_str(), path.c_str()) != 0) savedErrno = errno;
  if (savedErrno != 0) {
    unlink(temp.c_str());
    return fail("cannot write " + path + ": " + std::strerror(savedErrno));
  }
  return true;
}

bool WriteWindowScreenshotPNG(kit::IGraphics& editor, const std::string& path, std::string* error) {
  editor.Draw();
  int w = 0, h = 0;
  const std::vector<unsigned char> rgba = CanvasToOpaqueRGBA(editor, &w, &h);
  return WriteRGBAPNG(rgba, w, h, path, error);
}

}  // namespace vorlex
