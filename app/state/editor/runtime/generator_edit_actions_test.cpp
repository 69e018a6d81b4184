/*
 * Checks that a generator edit session ends through the two direct calls and through the history's
 * hooks on execute and undo. Each test has its own container, so no session carries over from one
 * to the next.
 */
#include "app/state/editor/runtime/generator_edit_actions.h"

#include <gtest/gtest.h>

#include "app/state/editor/runtime/editor_runtime.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/generator_edit_session_provider.h"

namespace kestrune {
namespace {

// undo() writes a fixed name instead of the earlier one, so a test can tell that it ran whatever
// the document was called before.
class NameCommand final : public Command {
 public:
  void execute(CommandContext& context) override { context.document->setName("Named"); }
  void undo(CommandContext& context) override { context.document->setName("Unnamed"); }
  std::string label() const override { return "Name"; }
  std::string analyticsName() const override { return "NameCommand"; }
};

TEST(GeneratorEditActionsTest, WithoutASessionNothingHappens) {
  toolkit::ProviderContainer container;
  cancelGeneratorEdit(container);
  EXPECT_FALSE(resolveGeneratorSessionForForeignCommand(container));
  EXPECT_EQ(container.read(generatorEditSessionProvider), std::nullopt);
}

TEST(GeneratorEditActionsTest, AnOpenSessionIsEndedByEither) {
  toolkit::ProviderContainer container;
  auto& sessions = container.notifier(generatorEditSessionProvider);
  sessions.setState(GeneratorEditSession{"g1"});
  EXPECT_TRUE(resolveGeneratorSessionForForeignCommand(container));
  EXPECT_EQ(container.read(generatorEditSessionProvider), std::nullopt);
  // The first call already emptied the provider, so a repeat answers false.
  EXPECT_FALSE(resolveGeneratorSessionForForeignCommand(container));
  sessions.setState(GeneratorEditSession{"g2"});
  cancelGeneratorEdit(container);
  EXPECT_EQ(container.read(generatorEditSessionProvider), std::nullopt);
}

TEST(GeneratorEditActionsTest, TheHistoryEndsAnOpenSessionBeforeACommandAndBeforeAnUndo) {
  toolkit::ProviderContainer container;
  auto runtime = EditorRuntime::create(container, nullptr);
  auto& sessions = container.notifier(generatorEditSessionProvider);
  sessions.setState(GeneratorEditSession{"g1"});
  runtime->historyManager().execute(std::make_shared<NameCommand>(), runtime->commandContext());
  EXPECT_EQ(container.read(generatorEditSessionProvider), std::nullopt);
  // The execute ended the first session, so the undo needs a new one to end.
  sessions.setState(GeneratorEditSession{"g1"});
  runtime->historyManager().undo(runtime->commandContext());
  EXPECT_EQ(container.read(generatorEditSessionProvider), std::nullopt);
  // Only undo() writes "Unnamed", so the step itself ran and not just the hook that ends the
  // session.
  EXPECT_EQ(container.read(editorDocumentProvider).name, "Unnamed");
}

}  // namespace
}  // namespace kestrune
