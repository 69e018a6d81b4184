/*
 * Stands in for a real edit in history tests: it changes nothing in the context, but counts its
 * calls and can write them to a log shared by several commands, which shows the order across
 * commands.
 */
#pragma once
// A command that counts its calls, for the tests of histories and their owners.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands/base/command.h"

namespace kestrune::testing_fixture {

struct CommandCounts {
  int executed = 0;
  int undone = 0;
  int released = 0;
};

class CountingCommand : public Command {
 public:
  CountingCommand(std::string label, std::int64_t bytes = 0, std::vector<std::string>* log = nullptr)
      : label_(std::move(label)), bytes_(bytes), log_(log) {}

  void execute(CommandContext&) override {
    // Throws before the counter and the log, so a failed run leaves no trace in either.
    if (throwOnExecute) throw std::runtime_error("execute failed: " + label_);
    ++counts.executed;
    if (log_) log_->push_back("execute " + label_);
  }
  void undo(CommandContext&) override {
    ++counts.undone;
    if (log_) log_->push_back("undo " + label_);
  }
  std::string label() const override { return label_; }
  std::int64_t estimatedBytes() const override { return bytes_; }
  void release() override {
    ++counts.released;
    if (log_) log_->push_back("release " + label_);
  }

  CommandCounts counts;
  bool throwOnExecute = false;

 private:
  std::string label_;
  std::int64_t bytes_;
  // Borrowed and may be null; the vector has to outlive the calls to execute, undo and release,
  // not the command itself.
  std::vector<std::string>* log_;
};

inline std::shared_ptr<CountingCommand> countingCommand(std::string label, std::int64_t bytes = 0,
                                                        std::vector<std::string>* log = nullptr) {
  return std::make_shared<CountingCommand>(std::move(label), bytes, log);
}

}  // namespace kestrune::testing_fixture
