/*
 * Exercises fragment programs from registration to stored bytes. The small kernels register
 * themselves during static initialisation, so the tests can look them up by asset name, set
 * uniforms and samplers by index and shade into a plain RGBA buffer. Where two paths must agree,
 * such as banded and row by row or row kernel and fragment kernel, whole buffers are compared byte
 * for byte; rounded colours mostly get a tolerance of one. Samplers and the glsl helpers are also
 * tested directly, and the last test draws through a canvas.
 */
#include "toolkit/shaders/fragment_program.h"

#include "toolkit/canvas/canvas.h"

#include <gtest/gtest.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace toolkit {
namespace {

using namespace glsl;

// Horizontal gradient between two premultiplied colours over [u8, u9] in local x.
TOOLKIT_FRAGMENT_KERNEL(gradientKernel, "shaders/test_gradient.frag", 10, 0) {
  // The two ends must differ, since their difference is the divisor. The clamp holds the end
  // colours outside the range.
  const float t = clamp((fragCoord.x - in.uniform(8)) / (in.uniform(9) - in.uniform(8)), 0.0f, 1.0f);
  return mix(in.vec4At(0), in.vec4At(4), t);
}

// Varies in both directions without symmetry, so a misplaced band would show.
TOOLKIT_FRAGMENT_KERNEL(waveKernel, "shaders/test_wave.frag", 1, 0) {
  // The large factor spreads tiny changes of the sine over the whole 0..1 range, so a slightly
  // different coordinate gives a different red. Alpha is 1, so the cap at alpha in storeFragment
  // hides no difference in the colours.
  const float v = fract(std::sin(fragCoord.x * 0.37f + fragCoord.y * 1.91f + in.uniform(0)) * 43758.5f);
  return vec4(v, fract(fragCoord.y / 17.0f), fract(fragCoord.x / 13.0f), 1.0f);
}

// Reads sampler 0 at uv = fragCoord / (u0, u1).
TOOLKIT_FRAGMENT_KERNEL(sampleKernel, "shaders/test_sample.frag", 2, 1) {
  // Both floats must be set before drawing: a new shader holds zeros, which would be the divisors
  // here.
  return in.sampler(0).texture(fragCoord / in.vec2At(0));
}

// Out-of-range output: colour above alpha and above 1.
TOOLKIT_FRAGMENT_KERNEL(wildKernel, "shaders/test_wild.frag", 0, 0) {
  return vec4(2.0f, 0.8f, -1.0f, 0.5f);
}

// Fails from row 40 on when drawn untransformed (centre 40.5), which is inside the second band of
// 32 rows and not at its start.
TOOLKIT_FRAGMENT_KERNEL(throwingKernel, "shaders/test_throwing.frag", 0, 0) {
  if (fragCoord.y > 40) throw std::runtime_error("boom");
  return vec4(1.0f);
}

// A colour that varies with the local position, shaded per fragment by one program and a
// row at a time by another, whose per-fragment kernel paints a marker instead.
vec4 placeColour(vec2 p) { return vec4(fract(p.x / 7.0f), fract(p.y / 5.0f), 0.25f, 1.0f); }
TOOLKIT_FRAGMENT_KERNEL(placeKernel, "shaders/test_place.frag", 0, 0) { return placeColour(fragCoord); }
// Each position is computed from the row start in double and narrowed once. Adding the step up in
// float would drift from the per-fragment path and break the byte comparison.
void placeRows(const FragmentInputs&, const FragmentRow& row, std::uint8_t* out) {
  for (int i = 0; i < row.count; ++i) {
    const vec2 at{static_cast<float>(row.startX + i * row.stepX), static_cast<float>(row.startY + i * row.stepY)};
    storeFragment(placeColour(at), out + i * 4);
  }
}
// Opaque red with no blue, while placeColour has blue 0.25 everywhere, so a pixel shaded by the
// wrong kernel differs for certain.
vec4 markerKernel(const FragmentInputs&, vec2) { return vec4(1, 0, 0, 1); }
// Registered by hand because the macro fills only the first four fields of the spec and leaves
// rowKernel null.
[[maybe_unused]] const bool placeRowsRegistered =
    registerFragmentKernel({"shaders/test_place_rows.frag", 0, 0, &markerKernel, &placeRows});

// A tightly packed RGBA8 target. The fill value 77 differs from the 0 and 255 the tests look for,
// so a pixel that shade() never wrote does not pass for transparent or opaque. at() does no range
// check.
struct Pixels {
  int width, height;
  std::vector<std::uint8_t> bytes;
  Pixels(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4, 77) {}
  const std::uint8_t* at(int x, int y) const { return &bytes[(static_cast<std::size_t>(y) * width + x) * 4]; }
  int stride() const { return width * 4; }
};

// Shades a w by h rectangle at the device origin; `t` maps device to local coordinates, not the
// other way round.
Pixels shadeAll(const FragmentShader& s, int w, int h, const QTransform& t = {}) {
  Pixels p(w, h);
  s.shade(QRect(0, 0, w, h), t, p.bytes.data(), p.stride());
  return p;
}

// Opaque red at local x = 0 to opaque blue at x = 100. Floats 0..3 hold the first colour, 4..7 the
// second, and 8 and 9 the ends.
std::shared_ptr<FragmentShader> gradient() {
  auto s = FragmentProgram::fromAsset("shaders/test_gradient.frag").fragmentShader();
  const float from[4] = {1, 0, 0, 1}, to[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    s->setFloat(i, from[i]);
    s->setFloat(4 + i, to[i]);
  }
  s->setFloat(8, 0);
  s->setFloat(9, 100);
  return s;
}

TEST(FragmentProgram, FindsRegisteredProgramsAndRejectsUnknownNames) {
  const auto program = FragmentProgram::fromAsset("shaders/test_gradient.frag");
  EXPECT_EQ(program.floatCount(), 10);
  EXPECT_EQ(program.samplerCount(), 0);
  const auto names = registeredFragmentPrograms();
  EXPECT_NE(std::find(names.begin(), names.end(), "shaders/test_sample.frag"), names.end());
  try {
    FragmentProgram::fromAsset("shaders/missing.frag");
    FAIL() << "expected an error";
  } catch (const FragmentProgramError& e) {
    // The message must name the missing asset, not just report a failure.
    EXPECT_NE(std::string(e.what()).find("shaders/missing.frag"), std::string::npos);
  }
}

// The program declares two floats and one sampler, so 2 and 1 are the first indices past the end.
// FragmentInputs reads its arrays unchecked, which leaves the setters to report a wrong index.
TEST(FragmentProgram, UniformAndSamplerIndicesOutsideTheLayoutAreErrors) {
  auto s = FragmentProgram::fromAsset("shaders/test_sample.frag").fragmentShader();
  EXPECT_NO_THROW(s->setFloat(1, 3.5));
  EXPECT_FLOAT_EQ(s->floatAt(1), 3.5f);
  EXPECT_THROW(s->setFloat(2, 1), FragmentProgramError);
  EXPECT_THROW(s->setFloat(-1, 1), FragmentProgramError);
  EXPECT_THROW(s->setImageSampler(1, Image()), FragmentProgramError);
  EXPECT_THROW(s->setImageSampler(-1, Image()), FragmentProgramError);
  EXPECT_EQ(s->floatAt(0), 0.0f);  // new instances start at zero
}

TEST(FragmentProgram, ShadesAGradientThroughCustomShader) {
  auto s = gradient();
  // Calling through the base class covers the virtual override that a paint uses.
  const CustomShader& shader = *s;
  Pixels p(100, 4);
  shader.shade(QRect(0, 0, 100, 4), QTransform(), p.bytes.data(), p.stride());
  struct Case {
    int x;
    int red, blue;
  };
  // Pixel centre x + 0.5: t = (x + 0.5) / 100.
  for (const Case& c : {Case{0, 254, 1}, Case{49, 128, 127}, Case{99, 1, 254}}) {
    // For x = 0, t = 0.005, so red is 0.995 * 255 = 253.7, stored as 254, and blue is 1.3, stored
    // as 1.
    const std::uint8_t* px = p.at(c.x, 2);
    EXPECT_NEAR(px[0], c.red, 1) << c.x;
    EXPECT_EQ(px[1], 0);
    EXPECT_NEAR(px[2], c.blue, 1) << c.x;
    EXPECT_EQ(px[3], 255);
  }
}

TEST(FragmentProgram, FragmentCoordinatesAreLocal) {
  auto s = gradient();
  // Device pixels 200..299 show local x 0..100.
  const QTransform deviceToLocal = QTransform::fromTranslate(-200, -10);
  Pixels p(100, 2);
  s->shade(QRect(200, 10, 100, 2), deviceToLocal, p.bytes.data(), p.stride());
  // Device centre 200.5 maps to local 0.5, the same fragment as pixel 0 of an untransformed draw.
  EXPECT_NEAR(p.at(0, 0)[0], 254, 1);
  EXPECT_NEAR(p.at(99, 1)[2], 254, 1);
  // Scaled: device x 0..49 covers local 0..100.
  Pixels q(50, 1);
  s->shade(QRect(0, 0, 50, 1), QTransform::fromScale(2, 2), q.bytes.data(), q.stride());
  EXPECT_NEAR(q.at(25, 0)[0], 125, 1);  // centre 25.5 maps to local x = 51
  // t = 0.51 gives blue 0.51 * 255 = 130.05 and red 0.49 * 255 = 124.95.
  EXPECT_NEAR(q.at(25, 0)[2], 130, 1);
}

TEST(FragmentProgram, BandsMatchRowByRowShading) {
  auto s = FragmentProgram::fromAsset("shaders/test_wave.frag").fragmentShader();
  s->setFloat(0, 0.25);
  // 203 rows make six bands of 32 and one of 11. The rectangle starts away from the origin, so a
  // band that forgot the offset would show.
  const QRect rect(7, 3, 181, 203);  // several bands and a partial last band
  // A translation, a rotation with scale, and a perspective map. The bytes must match exactly, so
  // a fragment's position may not depend on where its band starts.
  for (const QTransform& t : {QTransform::fromTranslate(-7.25, 1.5), QTransform().rotate(17).scale(1.3, 0.7),
                              QTransform(1, 0.001, 0.0002, 0.3, 1, 0.0001, 5, 6, 1)}) {
    Pixels banded(rect.width(), rect.height());
    s->shade(rect, t, banded.bytes.data(), banded.stride());
    Pixels single(rect.width(), rect.height());
    // A one-row rectangle is a single band, so this pass runs inline and serves as the reference.
    for (int row = 0; row < rect.height(); ++row)
      s->shade(QRect(rect.left(), rect.top() + row, rect.width(), 1), t,
               single.bytes.data() + row * single.stride(), single.stride());
    EXPECT_EQ(banded.bytes, single.bytes);
  }
}

TEST(FragmentProgram, RowKernelsShadeAffineMapsAndFragmentKernelsTheRest) {
  const auto perFragment = FragmentProgram::fromAsset("shaders/test_place.frag").fragmentShader();
  const auto perRow = FragmentProgram::fromAsset("shaders/test_place_rows.frag").fragmentShader();
  for (const QTransform& t : {QTransform(), QTransform::fromTranslate(-7.25, 1.5), QTransform().rotate(17).scale(1.3, 0.7)}) {
    // Equal bytes show both that the row kernel ran, as the marker would differ, and that it hit
    // the same positions.
    EXPECT_EQ(shadeAll(*perRow, 90, 70, t).bytes, shadeAll(*perFragment, 90, 70, t).bytes);
  }
  // A perspective map has no constant step along a row: the fragment kernel shades it.
  const Pixels p = shadeAll(*perRow, 20, 40, QTransform(1, 0.001, 0.0002, 0.3, 1, 0.0001, 5, 6, 1));
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(p.at(x, y)[0], 255);
  }
}

TEST(FragmentProgram, ShadesFromSeveralThreadsAtOnce) {
  auto s = FragmentProgram::fromAsset("shaders/test_wave.frag").fragmentShader();
  const Pixels reference = shadeAll(*s, 120, 130);
  // 130 rows need five bands, so each call really hands work to the pool.
  std::vector<QFuture<Pixels>> futures;
  // More callers than pool threads, each banding on the same pool: nesting must not starve.
  const int callers = 2 * std::max(QThreadPool::globalInstance()->maxThreadCount(), 2);
  // With at least twice as many callers as threads, the callers can fill the pool while their own
  // bands still wait for a thread. The lambda copies the shared pointer, so all callers read one
  // shader, which stays alive until they finish.
  for (int i = 0; i < callers; ++i) futures.push_back(QtConcurrent::run([s] { return shadeAll(*s, 120, 130); }));
  for (auto& f : futures) EXPECT_EQ(f.result().bytes, reference.bytes);
}

Image twoByOne() {
  // Left texel black opaque, right texel white opaque.
  return Image::fromPremultiplied(2, 1, {0, 0, 0, 255, 255, 255, 255, 255});
}

TEST(Sampler, ReadsBilinearBetweenTexelCentresAndClampsAtTheEdges) {
  const Sampler s(twoByOne(), SamplerFilter::linear);
  struct Case {
    float u;
    float expected;
  };
  // The texel centres lie at u = 0.25 and 0.75. For u = 0.375 the position is 0.375 * 2 - 0.5 =
  // 0.25 texels past the first centre, hence 0.25; beyond the outer centres the edge texel holds.
  for (const Case& c : {Case{0.25f, 0.0f}, Case{0.75f, 1.0f}, Case{0.5f, 0.5f}, Case{0.375f, 0.25f},
                        Case{0.0f, 0.0f}, Case{-3.0f, 0.0f}, Case{1.0f, 1.0f}, Case{7.0f, 1.0f}}) {
    const vec4 v = s.texture({c.u, 0.5f});
    EXPECT_NEAR(v.x, c.expected, 1e-5) << c.u;
    EXPECT_NEAR(v.w, 1.0f, 1e-6) << c.u;
  }
  // Vertical clamping of a one-row image keeps the row.
  EXPECT_NEAR(s.texture({0.5f, -2.0f}).x, 0.5f, 1e-5);
}

TEST(Sampler, NearestFilterAndTexelFetchAndEmptySamplers) {
  const Sampler nearest(twoByOne(), SamplerFilter::nearest);
  // 0.49 * 2 = 0.98 falls in texel 0 and 0.51 * 2 = 1.02 in texel 1.
  EXPECT_EQ(nearest.texture({0.49f, 0.5f}).x, 0.0f);
  EXPECT_EQ(nearest.texture({0.51f, 0.5f}).x, 1.0f);
  EXPECT_EQ(nearest.texture({5.0f, 0.5f}).x, 1.0f);
  // Both coordinates clamp, so (-4, 9) reads texel (0, 0).
  EXPECT_EQ(nearest.texelFetch(-4, 9).x, 0.0f);
  EXPECT_EQ(nearest.texelFetch(1, 0).x, 1.0f);
  const Sampler empty;
  const vec4 none = empty.texture({0.5f, 0.5f});
  EXPECT_EQ(none.w, 0.0f);
}

TEST(FragmentProgram, SamplersReachTheKernelByIndex) {
  auto s = FragmentProgram::fromAsset("shaders/test_sample.frag").fragmentShader();
  s->setFloat(0, 100);
  s->setFloat(1, 10);
  s->setImageSampler(0, twoByOne());
  const Pixels p = shadeAll(*s, 100, 10);
  EXPECT_EQ(p.at(10, 5)[0], 0);     // left quarter: the black texel
  EXPECT_EQ(p.at(90, 5)[0], 255);   // right quarter: the white texel
  EXPECT_NEAR(p.at(49, 5)[0], 126, 1);  // u = 0.495 between the centres
  // Without an image the sampler reads transparent.
  auto bare = FragmentProgram::fromAsset("shaders/test_sample.frag").fragmentShader();
  // The floats are still needed without an image, because the kernel divides by them.
  bare->setFloat(0, 100);
  bare->setFloat(1, 10);
  EXPECT_EQ(shadeAll(*bare, 4, 4).at(1, 1)[3], 0);
}

TEST(FragmentProgram, OutputIsClampedToValidPremultipliedBytes) {
  const auto s = FragmentProgram::fromAsset("shaders/test_wild.frag").fragmentShader();
  const Pixels p = shadeAll(*s, 3, 3);
  const std::uint8_t* px = p.at(1, 1);
  // 0.5 * 255 + 0.5 = 128 exactly.
  EXPECT_EQ(px[3], 128);
  EXPECT_EQ(px[0], 128);  // 2.0 clamps to 1, then to alpha
  EXPECT_EQ(px[1], 128);  // 0.8 is above alpha 0.5
  EXPECT_EQ(px[2], 0);
}

TEST(FragmentProgram, AFailingKernelLeavesItsBandTransparent) {
  const auto s = FragmentProgram::fromAsset("shaders/test_throwing.frag").fragmentShader();
  // 96 rows make three bands. The exception must not reach this call, which has no handler around
  // it.
  const Pixels p = shadeAll(*s, 8, 96);
  EXPECT_EQ(p.at(3, 5)[3], 255);   // first band: rows up to 31 are fine
  // Row 50 comes after the row that throws, so its zeros can only come from clearing; untouched
  // bytes would still read 77.
  EXPECT_EQ(p.at(3, 50)[3], 0);    // the failing band is cleared, not left as garbage
  EXPECT_EQ(p.at(3, 50)[0], 0);
}

TEST(Glsl, HelpersFollowGlslDefinitions) {
  // Negative inputs tell floor-based results from truncating ones: -0.25 - (-1) = 0.75, and mod
  // gives -1 - 3 * (-1) = 2.
  EXPECT_FLOAT_EQ(fract(-0.25f), 0.75f);
  EXPECT_FLOAT_EQ(mod(-1.0f, 3.0f), 2.0f);
  EXPECT_FLOAT_EQ(smoothstep(0.0f, 1.0f, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(smoothstep(0.0f, 1.0f, 0.25f), 0.15625f);
  EXPECT_FLOAT_EQ(smoothstep(0.0f, 1.0f, 2.0f), 1.0f);
  EXPECT_FLOAT_EQ(step(0.5f, 0.4f), 0.0f);
  const vec3 m = mix(vec3(0, 10, 20), vec3(10, 20, 40), 0.5f);
  EXPECT_FLOAT_EQ(m.x, 5);
  EXPECT_FLOAT_EQ(m.z, 30);
  const vec2 c = clamp(vec2(-1, 3), 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(c.x, 0);
  EXPECT_FLOAT_EQ(c.y, 1);
  EXPECT_FLOAT_EQ(length(vec2(3, 4)), 5);
  EXPECT_FLOAT_EQ(dot(vec3(1, 2, 3), vec3(4, 5, 6)), 32);
  const vec3 x = cross(vec3(1, 0, 0), vec3(0, 1, 0));
  EXPECT_FLOAT_EQ(x.z, 1);
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

TEST(FragmentProgram, DrawsAsTheShaderOfAPaintInLocalCoordinates) {
  QImage img(120, 20, QImage::Format_RGBA8888_Premultiplied);
  // A new QImage has undefined contents, so the check outside the rectangle needs this fill.
  img.fill(0);
  {
    // The inner scope ends the canvas before the pixels are read.
    Canvas c(img);
    c.translate(10, 5);
    Paint p;
    p.shader = Shader::custom(gradient());
    c.drawRect(Rect::fromLTWH(0, 0, 100, 10), p);
  }
  auto at = [&](int x, int y) { return img.constScanLine(y) + x * 4; };
  EXPECT_EQ(at(5, 8)[3], 0);  // outside the rectangle
  EXPECT_NEAR(at(10, 8)[0], 254, 1);  // local x 0.5: the start colour
  EXPECT_NEAR(at(109, 8)[2], 254, 1);  // local x 99.5: the end colour
  // Device centre 59.5 less the translation of 10 is local 49.5, so t = 0.495 and red is about
  // 128.8.
  EXPECT_NEAR(at(59, 8)[0], 128, 1);
  EXPECT_EQ(at(59, 8)[3], 255);
}

}  // namespace
}  // namespace toolkit
