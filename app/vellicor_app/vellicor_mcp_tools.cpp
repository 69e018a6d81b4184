/*
 * Binds the MCP tools to the running application through a host made of small functions. The
 * overridden server provider builds its tools from vellicorMcpHost, whose functions look up the
 * project registry and the container's providers when they are called, so they follow the state of
 * that moment and not the state at building. The scene, the exporter and the icon colour come from
 * the seams in vellicorMcpSceneSeamsProvider, with a fallback or an error while these are unset.
 * The host keeps the container's address, so the container must outlive it and the tools built
 * from it.
 */
#include "app/vellicor_app/vellicor_mcp_tools.h"

#include <stdexcept>
#include <utility>

#include "app/mcp/mcp_server_provider.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/core/app_data_directory.h"
#include "app/services/showcase/showcase_asset_providers.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_command_bridge.h"
#include "app/state/project_notifier.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_templates_provider.h"
#include "app/state/showcase/showcase_editor_bridge.h"
#include "toolkit/async/completer.h"

namespace kestrune {
namespace {

// Adapts the project to the tools' interface by forwarding to it. The shared pointer keeps the
// project alive as long as a tool holds the adapter, even if the registry drops it meanwhile.
class RegisteredProject final : public mcp::McpProject {
 public:
  explicit RegisteredProject(std::shared_ptr<VellicorProject> project) : project_(std::move(project)) {}

  std::optional<std::string> filePath() const override { return project_->filePath(); }
  bool isDirty() const override { return project_->isDirty(); }
  std::string titleFor(const std::optional<std::string>& path, const Localizer& localizer) const override {
    // The project's own title, but "Untitled" in the caller's language rather than the window's.
    return path ? VellicorProject::titleFor(path) : localized("Untitled", {}, std::nullopt, localizer);
  }
  QCoro::Task<void> newProject() override { return project_->newProject(); }
  QCoro::Task<bool> open(std::string path) override { return project_->open(std::move(path)); }
  QCoro::Task<bool> save() override { return project_->save(); }
  QCoro::Task<bool> saveTo(std::string path) override { return project_->saveTo(std::move(path)); }

 private:
  std::shared_ptr<VellicorProject> project_;
};

// Shows the tools the showcase part of the editor's command bridge: undo and redo here reach
// undoShowcase and redoShowcase.
class BridgeCommands final : public mcp::McpEditorCommands {
 public:
  explicit BridgeCommands(std::shared_ptr<EditorCommandBridge> bridge) : bridge_(std::move(bridge)) {}
  std::optional<std::string> commitShowcase(const ShowcaseTimeline& timeline, const std::string& label) override {
    return bridge_->commitShowcase(timeline, label);
  }
  std::optional<std::string> undo() override { return bridge_->undoShowcase(); }
  std::optional<std::string> redo() override { return bridge_->redoShowcase(); }

 private:
  std::shared_ptr<EditorCommandBridge> bridge_;
};

// The asset catalog once it has loaded; a failed load fails the caller.
QCoro::Task<ShowcaseAssetCatalog> loadedCatalog(toolkit::ProviderContainer* container) {
  using Value = toolkit::AsyncValue<ShowcaseAssetCatalog>;
  // A catalog that has already settled is answered at once, with a copy of the value or an
  // exception that carries the error's text. Only a load still running needs the listener below.
  const Value now = container->read(showcaseCatalogProvider);
  if (!now.isLoading()) {
    if (now.hasValue()) co_return *now.value();
    throw std::runtime_error("the showcase catalog could not be loaded: " + now.error().value_or(""));
  }
  toolkit::Completer<Value> settled("showcase catalog for MCP");
  // States that are still loading are passed over; a settled one ends the wait. It may be an error
  // as well as a value, so the result is checked again after the await.
  toolkit::Subscription sub = container->listen(showcaseCatalogProvider, [settled](const Value& v) {
    if (!v.isLoading()) settled.complete(v);
  });
  QCoro::Task<Value> waiting = settled.future();
  const Value done = co_await waiting;
  if (done.hasValue()) co_return *done.value();
  throw std::runtime_error("the showcase catalog could not be loaded: " + done.error().value_or(""));
}

// The template library the inspector's Templates card lists.
QCoro::Task<ShowcaseTemplateCatalog> inspectorTemplates(toolkit::ProviderContainer* container) {
  // The local shared pointer keeps the library alive while it is copied into the result.
  const std::shared_ptr<const ShowcaseTemplateCatalog> catalog = container->read(showcaseTemplatesProvider);
  if (!catalog) throw std::runtime_error("the showcase templates are not available");
  co_return *catalog;
}

QCoro::Task<std::uint32_t> seedBackdrop() { co_return ShowcaseBackdropKey::kDefaultColor; }

// Stands in while no scene lease is installed: the empty optional tells the caller that there is
// no scene, without an exception.
QCoro::Task<std::optional<ShowcaseSceneLease>> noScene() { co_return std::nullopt; }

QCoro::Task<ShowcaseRendererAvailability> probeRenderer() {
  QCoro::Task<ShowcaseRendererAvailability> probing = ShowcaseRenderer::instance().probe();
  co_return co_await std::move(probing);
}

}  // namespace

// The notifier starts with empty functions, and the host recognises by them that the window has
// not installed its side yet.
const toolkit::StateNotifierProvider<VellicorMcpSceneSeamsNotifier> vellicorMcpSceneSeamsProvider(
    [](toolkit::Ref&) { return std::make_unique<VellicorMcpSceneSeamsNotifier>(); }, "vellicorMcpSceneSeams");

std::shared_ptr<mcp::McpProject> mcpProjectOf(std::shared_ptr<VellicorProject> project) {
  // A missing project stays null, so the tools can test for it. Wrapped in an adapter it would
  // look present, and the first forwarded call would dereference a null pointer.
  if (!project) return nullptr;
  return std::make_shared<RegisteredProject>(std::move(project));
}

mcp::McpVellicorHost vellicorMcpHost(toolkit::ProviderContainer& container) {
  toolkit::ProviderContainer* c = &container;
  mcp::McpVellicorHost host;
  // The registry is asked at each call, so a project that is registered, replaced or reset later
  // is seen without building a new host.
  host.currentProject = [] { return mcpProjectOf(VellicorProjectRegistry::instance().project); };
  host.editGuard = [c](bool requireDocument) {
    return c->notifier(documentSessionManagerProvider).externalEditBlocked(requireDocument);
  };
  mcp::McpShowcaseHost& s = host.showcase;
  s.activeDocumentId = [c] { return c->read(documentSessionManagerProvider).activeId; };
  s.studioIsActiveOn = [c](const std::optional<std::string>& id) { return c->read(appIconStudioProvider).isActiveOn(id); };
  s.showcase = [c] { return c->read(appIconStudioProvider).showcase; };
  // Sets the studio's showcase without going through the command bridge; edits that are to become
  // undo steps take the way over editorCommands.
  s.setShowcase = [c](const ShowcaseTimeline& t) { c->notifier(appIconStudioProvider).setShowcase(t); };
  s.markProjectDirty = [c] { c->notifier(projectProvider).markDirty(); };
  s.assetCatalog = [c] { return loadedCatalog(c); };
  // The motion templates of the inspector's library; the starter's backdrop colour is drawn
  // from the icon once the window has installed its scene seams, the seed colour until then.
  s.templateCatalog = [c] { return inspectorTemplates(c); };
  s.iconBackdrop = [c] {
    // The seams are read at the call, so the window may install them after the tools were built.
    const VellicorMcpSceneSeams seams = c->read(vellicorMcpSceneSeamsProvider);
    return seams.iconBackdrop ? seams.iconBackdrop(*c) : seedBackdrop();
  };
  s.editorCommands = [c]() -> std::shared_ptr<mcp::McpEditorCommands> {
    // Without a bridge the result is null, which the editing tools answer with "the editor is not
    // ready".
    std::shared_ptr<EditorCommandBridge> bridge = c->read(editorCommandBridgeProvider);
    if (!bridge) return nullptr;
    return std::make_shared<BridgeCommands>(std::move(bridge));
  };
  s.rendererAvailability = [] { return probeRenderer(); };
  // These functions work on the same export state as the window's own export, so both share one
  // slot. A tool sees through idle that the window is busy, and the window's cancel control
  // reaches the token that begin hands to the tool.
  s.exportSlot.idle = [c] { return c->read(showcaseExportProvider).phase == ShowcaseExportPhase::idle; };
  s.exportSlot.begin = [c](bool video, int total) {
    return c->notifier(showcaseExportProvider).begin(video ? ShowcaseExportKind::video : ShowcaseExportKind::frame,
                                                     total);
  };
  s.exportSlot.progress = [c](int done, int total) { c->notifier(showcaseExportProvider).progress(done, total); };
  s.exportSlot.finishing = [c] { c->notifier(showcaseExportProvider).finishing(); };
  s.exportSlot.end = [c] { c->notifier(showcaseExportProvider).end(); };
  s.sceneLease = [c] {
    const VellicorMcpSceneSeams seams = c->read(vellicorMcpSceneSeamsProvider);
    return seams.sceneLease ? seams.sceneLease(*c) : noScene();
  };
  s.makeExporter = [c](std::shared_ptr<ShowcaseSceneDriver> driver) {
    const VellicorMcpSceneSeams seams = c->read(vellicorMcpSceneSeamsProvider);
    if (!seams.makeExporter) throw std::runtime_error("no showcase exporter in this window");
    return seams.makeExporter(*c, std::move(driver));
  };
  s.enhancedAntialiasing = [c] { return c->read(showcaseExportAntialiasingProvider); };
  s.dataDirectory = [] { return AppDataDirectory::resolve(); };
  s.briefName = [c] { return c->read(appIconStudioProvider).brief.name(); };
  return host;
}

void installVellicorMcpTools(toolkit::ProviderContainer& container) {
  container.overrideWith(mcp::mcpServerProvider, [](toolkit::Ref& ref) {
    mcp::McpServerSetup setup = mcp::defaultMcpServerSetup();
    // Only the tool building is replaced; the rest of the setup stays at its defaults. The tools
    // are bound to the container passed in here, so nothing of the outer function is captured.
    setup.buildTools = [](toolkit::ProviderContainer& c) { return mcp::buildVellicorMcpTools(vellicorMcpHost(c)); };
    return std::make_unique<mcp::McpServerNotifier>(ref.container(), std::move(setup));
  });
  registerShowcaseEditorCommandBridge(container);
}

}  // namespace kestrune
