// The editor's texts never run into each other: every page rendered at the sizes a user meets
// (the smallest, the default, two large ones and a wide, low window), and the ink boxes of all
// texts drawn, as the render program reports them, keep at least a pixel apart.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace vorlex {

namespace {

struct Box {
  float l = 0, t = 0, r = 0, b = 0;
  std::string text;
};

std::vector<Box> RenderedTextBoxes(const test::TempFolder& folder, const std::string& page,
                                   int width, int height) {
  const std::string boxes = folder / "boxes.txt";
  const std::string command = "'" VORLEX_RENDER_EDITOR_PATH "' '" + (folder / "page.png") +
                              "' --page " + page + " --width " + std::to_string(width) +
                              " --height " + std::to_string(height) +
                              " --demo --pool mix --text-boxes '" + boxes + "' >/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  std::vector<Box> out;
  std::ifstream in(boxes);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Box box;
    fields >> box.l >> box.t >> box.r >> box.b;
    std::getline(fields >> std::ws, box.text);
    out.push_back(box);
  }
  return out;
}

TEST(EditorLabels, NoTwoTextsComeWithinAPixelOnAnyPageAtAnySize) {
  const test::TempFolder folder("vorlex-labels");
  constexpr float kGap = 1.f;
  const struct {
    int width, height;
  } sizes[] = {{1000, 563}, {1392, 783}, {1900, 1069}, {2784, 1566}, {1600, 600}};
  for (const auto& size : sizes) {
    for (const char* page : {"design", "player", "composer", "analysis"}) {
      SCOPED_TRACE(std::string(page) + " at " + std::to_string(size.width) + " x " +
                   std::to_string(size.height));
      const std::vector<Box> boxes = RenderedTextBoxes(folder, page, size.width, size.height);
      EXPECT_GT(boxes.size(), 10u);
      int reported = 0;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
          const Box &a = boxes[i], &c = boxes[j];
          const bool close =
              a.l < c.r + kGap && c.l < a.r + kGap && a.t < c.b + kGap && c.t < a.b + kGap;
          if (close && reported++ < 8) {
            ADD_FAILURE() << "\"" << a.text << "\" [" << a.l << " " << a.t << " " << a.r << " "
                          << a.b << "] and \"" << c.text << "\" [" << c.l << " " << c.t << " "
                          << c.r << " " << c.b << "]";
          }
        }
      }
    }
  }
}

}  // namespace

}  // namespace vorlex
