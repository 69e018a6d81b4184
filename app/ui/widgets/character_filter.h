#pragma once
// A validator for typed fields that drops every character it does not allow, whether typed or
// pasted, keeping the cursor after the characters it kept.
#include <QValidator>

#include <functional>

namespace kestrune {

class CharacterFilter : public QValidator {
 public:
  CharacterFilter(std::function<bool(QChar)> allowed, QObject* parent)
      : QValidator(parent), allowed_(std::move(allowed)) {}
  State validate(QString& input, int& pos) const override {
    QString kept;
    kept.reserve(input.size());
    int keptBeforeCursor = 0;
    for (int i = 0; i < input.size(); ++i) {
      if (!allowed_(input[i])) continue;
      kept.append(input[i]);
      if (i < pos) ++keptBeforeCursor;
    }
    input = kept;
    pos = keptBeforeCursor;
    return Acceptable;
  }

 private:
  std::function<bool(QChar)> allowed_;
};

}  // namespace kestrune
