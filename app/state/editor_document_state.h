#pragma once
// The document of one page: its name, canvas, layer tree and the records kept beside the
// layers. An immutable value: an edit makes a new state with copyWith, and unchanged
// layers keep their objects.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/fill_style.h"
#include "app/layers/editor_layer.h"
#include "app/layers/global_light.h"
#include "app/layers/watermark_settings.h"
#include "app/services/templates/design/design_template_meta.h"
#include "app/state/channels/alpha_channel.h"
#include "app/state/cmyk_profile_ref.h"
#include "app/state/document_color_mode.h"
#include "app/state/document_metadata.h"
#include "app/state/guides/guide.h"
#include "app/state/slices/export_slice.h"
#include "app/state/studio_localization.h"
#include "app/state/work_path/work_path.h"

namespace kestrune {

struct CanvasSize {
  double width = 0;
  double height = 0;
  bool operator==(const CanvasSize&) const = default;
};

struct EditorDocumentState {
  std::string name = "Untitled";
  CanvasSize canvasSize{1920, 1080};
  double dpi = 96;
  LayerList layers;
  FillStylePtr backgroundFill = std::make_shared<const SolidFill>(Color::fromArgb(0xFFFFFFFFu));
  bool isBackgroundTransparent = true;
  double safeZonePadding = 0;
  WatermarkSettings watermark;
  // The template record of a document made from a design template.
  std::optional<DesignTemplateMeta> templateMeta;
  // A "template" value of a file that did not read as a template record, kept as it was read
  // (its role keys following the layer ids) and written back so; never set with templateMeta.
  std::optional<nlohmann::ordered_json> keptTemplateMeta;
  DocumentColorMode colorMode = DocumentColorMode::rgb;
  std::optional<CmykProfileRef> cmykProfile;
  std::vector<Guide> guides;
  std::vector<ExportSlice> exportSlices;
  std::vector<AlphaChannelPtr> alphaChannels;
  DocumentMetadata metadata;
  GlobalLight globalLight;
  // The document's text in its other locales; none for a document that is not localized.
  std::optional<StudioLocalization> localization;
  std::optional<WorkPath> workPath;

  // The shared default state: the notifier's state at start and after the last tab closes.
  static const EditorDocumentState& defaultState();

  // Every field left out keeps its value. The clear flags win over a value given with
  // them. The work path is always kept, and the CMYK profile cannot be cleared here.
  struct Changes {
    std::optional<std::string> name{};
    std::optional<CanvasSize> canvasSize{};
    std::optional<double> dpi{};
    std::optional<LayerList> layers{};
    std::optional<FillStylePtr> backgroundFill{};
    std::optional<bool> isBackgroundTransparent{};
    std::optional<double> safeZonePadding{};
    std::optional<WatermarkSettings> watermark{};
    std::optional<DesignTemplateMeta> templateMeta{};  // replaces a kept record too
    bool clearTemplateMeta = false;                     // clears both
    std::optional<DocumentColorMode> colorMode{};
    std::optional<CmykProfileRef> cmykProfile{};
    std::optional<std::vector<Guide>> guides{};
    std::optional<std::vector<ExportSlice>> exportSlices{};
    std::optional<std::vector<AlphaChannelPtr>> alphaChannels{};
    std::optional<DocumentMetadata> metadata{};
    std::optional<GlobalLight> globalLight{};
    std::optional<StudioLocalization> localization{};
    bool clearLocalization = false;
  };
  EditorDocumentState copyWith(const Changes& changes) const;

  // Field by field in a fixed order, the cheap ones first; layers by identity (the same
  // list, or the very same layer objects at every position), never by value.
  bool operator==(const EditorDocumentState& other) const;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::EditorDocumentState> {
  size_t operator()(const kestrune::EditorDocumentState& s) const noexcept;
};
