/*
 * Checks how the colours of a code are read, written, signed and turned into paints. Stored JSON
 * goes through CodeStyleSpec::fromJson, and the result is compared by its written form and by its
 * signature. The last test turns a spec into a CodeStyle and looks at the colours and shaders of
 * its paints. The tests share a gradient text and keep no other state between them.
 */
#include "app/generators/code/code_style_spec.h"

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;

// The two stops are opaque blue, 4278190335 or 0xFF0000FF, and opaque red, 4294901760 or
// 0xFFFF0000.
constexpr const char* kGradient =
    R"({"gradientType":"linear","stops":[{"color":4278190335,"position":0.0},{"color":4294901760,"position":1.0}]})";

TEST(CodeStyleSpec, ReadsAndWritesOnlyWhatDiffers) {
  struct Case {
    const char* stored;
    const char* written;
  };
  const std::string gradient = kGradient;
  for (const Case& c : {
           Case{R"({})", R"({})"},
           // Opaque black ink and opaque white background are the defaults and are not written.
           Case{R"({"fg":{"type":"solid","color":4278190080},"bg":{"type":"solid","color":4294967295}})", R"({})"},
           // A finder is written whenever set, even when it is the ink.
           Case{R"({"finder":{"type":"solid","color":4278190080}})", R"({"finder":{"type":"solid","color":4278190080}})"},
           Case{R"({"followTheme":"yes"})", R"({})"},
           Case{R"({"followTheme":false})", R"({})"},
           Case{R"({"followTheme":true,"bg":{"type":"solid","color":4294967040}})",
                R"({"bg":{"type":"solid","color":4294967040},"followTheme":true})"},
           // Unreadable fills fall back silently.
           Case{R"({"fg":5,"bg":{"type":"solid"},"finder":{"gradientType":"conic","stops":[]}})", R"({})"},
       }) {
    const CodeStyleSpec style = CodeStyleSpec::fromJson(toolkit::parseJsonText<json>(c.stored));
    EXPECT_EQ(style.toJson().dump(), c.written) << c.stored;
    // The signature covers all four fields, so this second reading shows that whatever toJson left
    // out comes back as the same default.
    EXPECT_EQ(CodeStyleSpec::fromJson(style.toJson()).signature(), style.signature()) << c.stored;
  }
  const CodeStyleSpec withGradient =
      CodeStyleSpec::fromJson(toolkit::parseJsonText<json>(R"({"fg":)" + gradient + "}"));
  // The expected fill passes through FillStyle too, so the check does not depend on how that class
  // writes its stops. The outer parentheses keep the macro from splitting its arguments at the
  // commas inside the braces.
  EXPECT_EQ(withGradient.toJson(),
            (json{{"fg", FillStyle::fromJson(toolkit::parseJsonText<json>(gradient))->toJson()}}));
  // A value that is no map at all gives the defaults instead of throwing.
  EXPECT_EQ(CodeStyleSpec::fromJson(json(5)).signature(), CodeStyleSpec{}.signature());
}

TEST(CodeStyleSpec, TheSignatureNamesEveryFillAndChangesWithAStop) {
  EXPECT_EQ(CodeStyleSpec{}.signature(),
            R"(codeStyle|fg={"type":"solid","color":4278190080}|bg={"type":"solid","color":4294967295})"
            R"(|finder=null|followTheme=false)");
  json stored = toolkit::parseJsonText<json>(R"({"fg":)" + std::string(kGradient) + "}");
  const std::string before = CodeStyleSpec::fromJson(stored).signature();
  // The smallest possible change, from 0xFFFF0000 to 0xFFFF0001, must still alter the signature.
  stored["fg"]["stops"][1]["color"] = 4294901761u;
  EXPECT_NE(CodeStyleSpec::fromJson(stored).signature(), before);
  CodeStyleSpec themed;
  themed.followTheme = true;
  EXPECT_NE(themed.signature(), CodeStyleSpec{}.signature());
}

TEST(CodeStyle, PaintsTakeTheFillsAndLayGradientsOverTheRect) {
  CodeStyleSpec spec =
      CodeStyleSpec::fromJson(toolkit::parseJsonText<json>(R"({"bg":{"type":"solid","color":4294967040}})"));
  const toolkit::Rect rect = toolkit::Rect::fromLTWH(10, 10, 100, 100);
  CodeStyle style = spec.toCodeStyle();
  EXPECT_EQ(style.inkPaint(rect).color, toolkit::Color(0xFF000000));
  EXPECT_FALSE(style.inkPaint(rect).shader);
  EXPECT_EQ(style.backgroundPaint(rect).color, toolkit::Color(0xFFFFFF00));
  EXPECT_TRUE(style.inkPaint(rect).isAntiAlias);
  // Without a finder fill the finder paint is the ink paint.
  EXPECT_EQ(style.finderPaint(rect).color, style.inkPaint(rect).color);
  EXPECT_FALSE(style.finderPaint(rect).shader);
  // The finder is set on the resolved style; the spec it came from keeps its empty finder.
  style.finder = solidFill(0xFF2EB5A6);
  EXPECT_EQ(style.finderPaint(rect).color, toolkit::Color(0xFF2EB5A6));
  for (const char* type : {"linear", "radial", "sweep"}) {
    json fill = toolkit::parseJsonText<json>(kGradient);
    fill["gradientType"] = type;
    style.ink = FillStyle::fromJson(fill);
    const toolkit::Paint paint = style.inkPaint(rect);
    // This has to be an ASSERT, because the next check reads through the shader pointer.
    ASSERT_TRUE(paint.shader) << type;
    EXPECT_EQ(paint.shader->kind(), std::string(type) == "sweep"    ? toolkit::Shader::Kind::sweep
                                    : std::string(type) == "radial" ? toolkit::Shader::Kind::radial
                                                                    : toolkit::Shader::Kind::linear)
        << type;
  }
}

}  // namespace
}  // namespace kestrune
