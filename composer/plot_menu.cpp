// The design plots' context menu: copying a plot's data to the clipboard as text, and
// loading, hiding and removing the reference curve drawn over it. GUI thread only.

#include <cctype>
#include <filesystem>
#include <memory>

#include "composer/plot_datasets.h"
#include "composer/plot_views.h"

namespace vorlex {

namespace {

enum PlotMenuItem : int {
  kCopyDataset = 0,
  kLoadReference = 1,
  kToggleReference = 2,
  kRemoveReference = 3
};

std::vector<DialogButton> OkayButton() {
  return {DialogButton("OKAY")};
}

// A path that names its own root: "/..." here, or a drive letter or share written on
// another system; such a name is used as it is, never joined with the folder.
bool IsAbsoluteName(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  return name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
         (name[2] == '/' || name[2] == '\\');
}

}  // namespace

void DesignPlotsView::OpenPlotMenu(int kind, float x, float y) {
  kit::IGraphics* g = host_.Control().GetUI();
  if (!g || kind < 0 || kind >= kPlotCount) return;
  plotMenuKind = kind;
  const auto k = static_cast<std::size_t>(kind);
  plotMenu.Clear();
  plotMenu.AddItem("Copy dataset to clipboard");
  plotMenu.AddItem("Load reference dataset");
  if (!referenceDatasets[k].Empty()) {
    plotMenu.AddItem(referenceVisible[k] ? "Hide reference dataset" : "Show reference dataset");
    plotMenu.AddItem("Remove reference dataset");
  }
  g->CreatePopupMenu(host_.Control(), plotMenu, kit::IRECT(x, y, x, y));
}

void DesignPlotsView::OnPlotMenuChoice(int index) {
  if (plotMenuKind < 0 || plotMenuKind >= kPlotCount) return;
  const int kind = plotMenuKind;
  const auto k = static_cast<std::size_t>(kind);
  switch (index) {
    case kCopyDataset:
      CopyPlotDatasetToClipboard(kind);
      break;
    case kLoadReference:
      if (kit::IGraphics* g = host_.Control().GetUI()) {
        // The completion runs on the GUI thread after the prompt closes, possibly after this
        // control is gone: it holds the control weakly.
        std::weak_ptr<int> alive = host_.ActionsToken();
        g->PromptForFile(kit::EFileAction::Open, "", "", "csv txt tsv",
                         [this, alive, kind](const std::string& file, const std::string& folder) {
                           if (alive.expired()) return;
                           OnReferenceFileChosen(kind, file, folder);
                         });
      }
      break;
    case kToggleReference:
      if (referenceDatasets[k].Empty()) break;
      referenceVisible[k] = !referenceVisible[k];
      InvalidatePlotLayer(kind);
      host_.Control().SetDirty();
      break;
    case kRemoveReference:
      if (referenceDatasets[k].Empty()) break;
      referenceDatasets[k] = ReferenceDataset();
      referenceVisible[k] = true;
      InvalidatePlotLayer(kind);
      host_.Control().SetDirty();
      break;
    default:
      break;
  }
}

void DesignPlotsView::CopyPlotDatasetToClipboard(int kind) {
  kit::IGraphics* g = host_.Control().GetUI();
  if (!g || kind < 0 || kind >= kPlotCount) return;
  const auto k = static_cast<std::size_t>(kind);
  PlotExportOptions options;
  if (kind == kPlotPreampMagnitude) options.stageVisible = preampStageVisible[0];
  if (kind == kPlotPreampTransfer) options.stageVisible = preampStageVisible[1];
  options.reference = &referenceDatasets[k];
  options.referenceVisible = referenceVisible[k];
  const std::string text = PlotDatasetText(kind, plotCache, options);
  if (!g->SetTextInClipboard(text.c_str())) {
    host_.ShowMessageDialog("Could not copy the plot dataset to the clipboard.", OkayButton());
  }
}

void DesignPlotsView::OnReferenceFileChosen(int kind, const std::string& fileName,
                                            const std::string& folder) {
  if (fileName.empty() || kind < 0 || kind >= kPlotCount) return;
  const auto k = static_cast<std::size_t>(kind);
  std::string path = fileName;
  if (!IsAbsoluteName(fileName) && !folder.empty()) {
    path = (std::filesystem::path(folder) / fileName).string();
  }
  ReferenceDataset loaded;
  std::string error;
  if (!ReadReferenceDataset(path, loaded, error)) {
    if (host_.Control().GetUI()) host_.ShowMessageDialog(error, OkayButton());
    return;
  }
  referenceDatasets[k] = std::move(loaded);
  referenceVisible[k] = true;
  InvalidatePlotLayer(kind);
  host_.Control().SetDirty();
}

}  // namespace vorlex
