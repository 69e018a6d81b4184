/*
 * Feeds the shader parameters of a laptop model's keyboard deck. create loads one material, makes
 * an instance for each table node the model has and assigns it to that node's entity. After that
 * the methods work on instances_: setSurface changes one node's colour and finish, apply pushes
 * the current pose, screen plane, icon and light values, and the two bind calls swap textures. The
 * class declares no destructor of its own; the destroy calls are made in dispose, which the owner
 * has to await.
 */
#include "app/services/showcase/showcase_macbook_deck.h"

#include <algorithm>
#include <exception>

#include "app/core/color/gradient_ramp.h"

namespace kestrune {

namespace {

// Copies by iterator, so zero bytes inside the binary package survive the trip through
// std::string.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

}  // namespace

// The table is built on the first call and its reference stays valid afterwards. Metallic is 0 for
// the three key nodes and 1 for the six nodes that isChassis lists, so a new chassis node has to
// be added in both places.
const std::vector<ShowcaseDeckRow>& ShowcaseMacBookDeck::surfaceTable() {
  static const std::vector<ShowcaseDeckRow> rows{
      {"Keys", 0xFF070708, 0.82, 0.0},           {"TouchId", 0xFF070708, 0.82, 0.0},
      {"KeyWell", 0xFF050506, 0.87, 0.0},        {"Base", 0xFFD7D8DA, 0.3, 1.0},
      {"BasePolish", 0xFFD7D8DA, 0.08, 1.0},     {"Hinge", 0xFF2A2B2E, 0.4, 1.0},
      {"SpeakerGrilles", 0xFF020202, 0.9, 1.0},  {"PalmRest", 0xFFD7D8DA, 0.3, 1.0},
      {"Trackpad", 0xFFDADBDD, 0.38, 1.0},
  };
  return rows;
}

bool ShowcaseMacBookDeck::isChassis(const std::string& node) {
  static const char* const chassis[] = {"Base", "BasePolish", "Hinge", "SpeakerGrilles", "PalmRest", "Trackpad"};
  return std::any_of(std::begin(chassis), std::end(chassis), [&](const char* n) { return node == n; });
}

// The shared pointers are taken by value so that the coroutine frame keeps the objects alive
// across each co_await.
QCoro::Task<std::unique_ptr<ShowcaseMacBookDeck>> ShowcaseMacBookDeck::create(
    std::shared_ptr<viewer::FFIFilamentApp> app, std::shared_ptr<const AssetBundle> assets,
    std::shared_ptr<viewer::FFIAsset> asset, std::shared_ptr<viewer::TextureSampler> sampler,
    std::shared_ptr<viewer::Texture> screen, std::shared_ptr<viewer::Texture> icon,
    std::shared_ptr<viewer::Texture> legends, double iconPad, ShowcaseInstanceHook hook) {
  auto deck = std::make_unique<ShowcaseMacBookDeck>();
  deck->sampler_ = sampler;
  // Stored before the try block, so that dispose also destroys the legends when loading or
  // building the material throws.
  deck->legends_ = legends;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::shared_ptr<viewer::Material>> building = app->createMaterial(bytesOf(assets->loadString(kMaterial)));
    deck->material_ = co_await std::move(building);
    for (const ShowcaseDeckRow& row : surfaceTable()) {
      const std::optional<EntityId> entity = asset->getChildEntity(row.node);
      // A node the model lacks gets no instance: without TouchId the deck has at most eight, and
      // later calls for that name find nothing.
      if (!entity) continue;
      QCoro::Task<std::shared_ptr<viewer::MaterialInstance>> instancing = deck->material_->createInstance();
      std::shared_ptr<viewer::MaterialInstance> instance = co_await std::move(instancing);
      // The hook's answer replaces the instance, so it is the one that is stored, updated and
      // destroyed from here on.
      if (hook) instance = hook(instance);
      const std::string node = row.node;
      // Must come before setSurface, which finds the instance by name in this list.
      deck->instances_.emplace_back(node, instance);
      deck->setSurface(node, ShowcaseSurface{Color::fromArgb(row.color), row.roughness, row.metallic});
      instance->setParameterTexture("screen", *screen, *sampler);
      instance->setParameterTexture("icon", *icon, *sampler);
      instance->setParameterTexture("legends", *legends, *sampler);
      instance->setParameterFloat("iconPad", iconPad);
      // The icon, screen glow and backlight start at zero and stay dark until the first apply.
      instance->setParameterFloat("iconOpacity", 0);
      instance->setParameterFloat("screenBrightness", 0);
      instance->setParameterFloat("backlight", 0);
      // These three parameters act as 0 or 1 switches in one shared material. TouchId gets 0 for
      // all of them.
      instance->setParameterFloat("legend", node == "Keys" ? 1 : 0);
      instance->setParameterFloat("keyWell", node == "KeyWell" ? 1 : 0);
      instance->setParameterFloat("chassis", isChassis(node) ? 1 : 0);
      asset->setMaterialInstanceAt(*instance, *entity);
    }
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, so the exception is kept and the
    // clean-up runs after the block.
    failure = std::current_exception();
  }
  if (failure) {
    // Nothing of a half-made deck outlives the failure.
    QCoro::Task<void> disposing = deck->dispose();
    co_await std::move(disposing);
    std::rethrow_exception(failure);
  }
  co_return deck;
}

std::shared_ptr<viewer::MaterialInstance> ShowcaseMacBookDeck::instanceFor(const std::string& node) const {
  for (const auto& [name, instance] : instances_) {
    if (name == node) return instance;
  }
  return nullptr;
}

// The surface values last until the next call for the node, because apply does not write them.
// Colour channels are converted from sRGB to linear one by one.
bool ShowcaseMacBookDeck::setSurface(const std::string& node, const ShowcaseSurface& surface) {
  std::shared_ptr<viewer::MaterialInstance> instance = instanceFor(node);
  if (!instance) return false;
  instance->setParameterFloat3("surfaceColor", GradientRamp::toLinear(surface.color.r),
                               GradientRamp::toLinear(surface.color.g), GradientRamp::toLinear(surface.color.b));
  instance->setParameterFloat("roughness", surface.roughness);
  instance->setParameterFloat("metallic", surface.metallic);
  return true;
}

void ShowcaseMacBookDeck::apply(const ShowcaseUiPlane& plane, const ShowcaseRenderState& state,
                                const std::optional<ShowcaseIconSlots>& iconSlots) {
  // The icon is scaled about its centre, and its offset counts in fractions of the unscaled slot.
  // For a slot with left 100 and width 200, dx 0.1 and scale 0.5, cx is 220 and w is 100, so the
  // icon spans 170 to 270.
  const toolkit::Rect rect = iconSlots ? iconSlots->forSlot(state.icon.slot) : toolkit::Rect();
  const double cx = rect.left + rect.width() / 2 + state.icon.offset.dx * rect.width();
  const double cy = rect.top + rect.height() / 2 + state.icon.offset.dy * rect.height();
  const double w = rect.width() * state.icon.scale;
  const double h = rect.height() * state.icon.scale;
  const double left = cx - w / 2, top = cy - h / 2, right = cx + w / 2, bottom = cy + h / 2;
  // Written as a negated comparison so that NaN edges count as empty too. An empty rectangle
  // forces the opacity to 0 below.
  const bool empty = !(left < right) || !(top < bottom);
  const toolkit::Matrix4& pose = state.devicePose;
  for (const auto& [node, instance] : instances_) {
    instance->setParameterFloat3("deckUp", pose(0, 1), pose(1, 1), pose(2, 1));
    instance->setParameterFloat3("screenOrigin", plane.origin.x, plane.origin.y, plane.origin.z);
    instance->setParameterFloat3("screenU", plane.u.x, plane.u.y, plane.u.z);
    instance->setParameterFloat3("screenV", plane.v.x, plane.v.y, plane.v.z);
    instance->setParameterFloat("screenBrightness", state.innerOn);
    instance->setParameterFloat4("iconRect", left, top, w, h);
    instance->setParameterFloat("iconOpacity", empty ? 0 : state.icon.opacity);
    instance->setParameterFloat("iconGlow", state.icon.glow);
  }
  // Only these two nodes receive the backlight; the others keep the 0 that create gave them.
  for (const char* node : {"Keys", "KeyWell"}) {
    if (auto instance = instanceFor(node)) instance->setParameterFloat("backlight", state.keyboardBacklight);
  }
}

// The padding belongs to the picture, so both change together; the icon's place and opacity remain
// as apply last set them.
void ShowcaseMacBookDeck::bindIcon(const viewer::Texture& texture, double iconPad) {
  for (const auto& [node, instance] : instances_) {
    instance->setParameterTexture("icon", texture, *sampler_);
    instance->setParameterFloat("iconPad", iconPad);
  }
}

void ShowcaseMacBookDeck::bindScreen(const viewer::Texture& texture) {
  for (const auto& [node, instance] : instances_) instance->setParameterTexture("screen", texture, *sampler_);
}

QCoro::Task<void> ShowcaseMacBookDeck::dispose() {
  // The list is emptied before the first suspension, so an apply or a second dispose that runs
  // meanwhile finds no instance being destroyed. Filament wants instances gone before their
  // material. The screen and icon textures are not destroyed here.
  auto instances = std::exchange(instances_, {});
  for (auto& [node, instance] : instances) {
    QCoro::Task<void> step = instance->destroy();
    co_await std::move(step);
  }
  if (auto material = std::exchange(material_, nullptr)) {
    QCoro::Task<void> step = material->destroy();
    co_await std::move(step);
  }
  if (auto legends = std::exchange(legends_, nullptr)) {
    QCoro::Task<void> step = legends->destroy();
    co_await std::move(step);
  }
}

}  // namespace kestrune
