#include "editor/message_dialog.h"

#include <algorithm>
#include <utility>

#include "ui/theme_palette.h"

namespace vorlex {

std::vector<std::string> DialogLines(const std::string& message) {
  std::vector<std::string> lines(1);
  for (char c : message) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

MessageDialogLayout LayoutMessageDialog(const kit::IRECT& b, float s, float t,
                                        const std::vector<std::string>& lines, int n,
                                        const std::function<float(const std::string&)>& measure) {
  MessageDialogLayout out;
  const float lineCount = static_cast<float>(std::max<std::size_t>(lines.size(), 1));
  const float boxH = std::min(std::max(b.H() - 24.f * s, 32.f * s),
                              std::max(1.35f * t * lineCount + 20.f * s, 64.f * s));
  const float boxTop = b.MH() - boxH / 2.f;

  float widest = 0.f;
  for (const std::string& line : lines) {
    if (!line.empty() && measure) widest = std::max(widest, measure(line));
  }
  n = std::max(n, 0);
  const float nf = static_cast<float>(n);
  const float wanted = n > 0 ? (nf - 1.f) * 5.f * s + nf * 110.f * s : 0.f;
  const float gap = n > 0 ? 12.f * s : 0.f;
  // At s = 1, two buttons and a widest line of 200 ask for 12 + 200 + 225 + 16 = 453. The editor's
  // limit is applied last, so it wins over the 260 minimum.
  const float boxW = std::min(std::max(gap + widest + wanted + 16.f * s, 260.f * s),
                              std::max(b.W() - 24.f * s, 80.f * s));
  out.box = kit::IRECT(b.MW() - boxW / 2.f, boxTop, b.MW() + boxW / 2.f, boxTop + boxH);
  if (boxW < 80.f || boxH < 20.f) return out;
  out.drawable = true;

  float bw = 0.f, total = 0.f;
  if (n > 0) {
    bw = std::min(std::max((boxW - 16.f * s - 12.f * s - (nf - 1.f) * 5.f * s) / nf, 24.f * s),
                  110.f * s);
    total = nf * bw + (nf - 1.f) * 5.f * s;
  }
  // Buttons take their width first and the text gets what remains, so in a narrow box the text
  // block shrinks below the widest line.
  out.textWidth = std::min(std::max(boxW - 16.f * s - total - gap, 0.f), widest);
  out.rowLeft = b.MW() - ((n > 0 ? total + 12.f * s : 0.f) + out.textWidth) / 2.f;
  const float buttonTop = out.box.MH() - 13.f * s;
  float x = out.rowLeft + out.textWidth + 12.f * s;
  for (int i = 0; i < n; ++i) {
    out.buttons.push_back(kit::IRECT(x, buttonTop, x + bw, buttonTop + 26.f * s));
    x += bw + 5.f * s;
  }
  // Three lines at t = 20, s = 1 give a box of 101 and a height of 77 / 3, about 25.7, under the
  // 27 cap.
  out.lineHeight = std::min(std::max((boxH - 24.f * s) / lineCount, 1.f), 1.35f * t);
  out.firstLineTop = out.box.MH() - lineCount * out.lineHeight / 2.f;
  return out;
}

void MessageDialog::ShowMessageDialog(std::string message, std::vector<DialogButton> buttons) {
  dialogMessage = std::move(message);
  dialogButtons = std::move(buttons);
  dialogVisible = !dialogMessage.empty();
  control_.SetDirty();
}

void MessageDialog::HandleDialogClick(float x, float y) {
  if (dialogRect.Empty() || !dialogRect.Contains(x, y)) return;
  std::function<void()> action;
  const std::size_t n = std::min(dialogButtonRects.size(), dialogButtons.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (dialogButtonRects[i].Contains(x, y)) {
      action = dialogButtons[i].action;
      break;
    }
  }
  dialogVisible = false;
  control_.SetDirty();
  // After closing, so that an action may open the next dialog.
  if (action) action();
}

void MessageDialog::DrawMessageDialog(kit::IGraphics& g, const kit::IRECT& b, float s,
                                      const kit::IText& style) {
  dialogButtonRects.clear();
  const std::vector<std::string> lines = DialogLines(dialogMessage);
  kit::IText measuring = style;
  measuring.FGColor = Palette().text;
  measuring.align = kit::EAlign::Near;
  measuring.valign = kit::EVAlign::Middle;
  const auto measure = [&](const std::string& line) {
    kit::IRECT r;
    return g.MeasureText(measuring, line.c_str(), r);
  };
  if (!dialogVisible) return;
  const MessageDialogLayout layout =
      LayoutMessageDialog(b, s, style.size, lines, static_cast<int>(dialogButtons.size()), measure);
  dialogRect = layout.box;
  if (!layout.drawable) return;
  const ThemePalette& palette = Palette();
  g.FillRect(DialogDimColour, b);
  dialogButtonRects = layout.buttons;
  g.FillRect(palette.panelFill, layout.box);
  g.DrawRect(AccentGold, layout.box, std::max(s, 1.f));

  const float h = layout.lineHeight;
  float y = layout.firstLineTop;
  for (const std::string& line : lines) {
    if (!line.empty()) {
      kit::IText lineStyle = measuring;
      kit::IRECT measured;
      while (g.MeasureText(lineStyle, line.c_str(), measured) > layout.textWidth &&
             lineStyle.size > 7.f) {
        lineStyle.size *= 0.9f;
      }
      g.DrawText(lineStyle, line.c_str(),
                 kit::IRECT(layout.rowLeft, y, layout.rowLeft + layout.textWidth, y + h));
    }
    y += h;
  }
  kit::IText buttonStyle = style;
  buttonStyle.FGColor = palette.textOnHighlight;
  buttonStyle.align = kit::EAlign::Center;
  buttonStyle.valign = kit::EVAlign::Middle;
  for (std::size_t i = 0; i < dialogButtonRects.size() && i < dialogButtons.size(); ++i) {
    const kit::IRECT& r = dialogButtonRects[i];
    if (!(r.W() > 0.f) || dialogButtons[i].label.empty()) continue;
    g.FillRect(AccentGold, r);
    g.DrawRect(palette.border, r, 1.f);
    g.DrawText(buttonStyle, dialogButtons[i].label.c_str(), r);
  }
}

}  // namespace vorlex
