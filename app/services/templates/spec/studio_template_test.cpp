/*
 * Pins down the JSON that templates and their nested records produce, and the order and lookup
 * rules of the template catalog. The key lists are compared in order, so a reordered property
 * fails just as a missing one does. Most records are checked twice, once with defaults to show
 * which keys disappear and once filled in to show where the optional ones go. Some checks compare
 * dumped text, where the form of a number counts as well as its value.
 */
#include "app/services/templates/spec/studio_template.h"

#include <gtest/gtest.h>

#include "app/services/templates/spec/template_catalog.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Keys in the order they were written, which the ordered JSON type preserves; with a sorting type
// these comparisons would say nothing about order.
std::vector<std::string> keysOf(const Json& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

// An image reference with only the kind and location set, so its JSON has just those two keys.
TemplateImageRef image(std::string location) {
  TemplateImageRef ref;
  ref.kind = TemplateImageKind::cloud;
  ref.location = std::move(location);
  return ref;
}

TEST(StudioTemplate, MinimalTemplateWritesTheAlwaysKeysWithANullTagline) {
  StudioTemplate t;
  t.id = "t";
  t.name = "Name";
  t.sampleScreens = {std::nullopt, std::nullopt};  // all empty: left out
  const Json j = t.toJson();
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "name", "tagline", "tokens", "backgroundStyle", "frames"}));
  EXPECT_TRUE(j["tagline"].is_null());
  // Compared with the output of default tokens, so this test doesn't depend on what the tokens
  // contain.
  EXPECT_EQ(j["tokens"], TemplateTokens{}.toJson());
  EXPECT_EQ(j["backgroundStyle"], "solid");
  // No frames still gives an empty array, not null and not a missing key.
  EXPECT_EQ(j["frames"], Json::array());
}

// Sets every optional property, so the expected list is the full key order of a template.
TEST(StudioTemplate, FullTemplateKeysAndTrailingEmptySampleScreensCut) {
  StudioTemplate t;
  t.id = "t";
  t.name = "Name";
  t.tagline = "Line";
  t.backgroundStyle = TemplateBackgroundStyle::continuous;
  t.outlineDevicePlaceholders = true;
  t.frames.push_back(FrameSpec{});
  t.previewImage = image("p.png");
  // One gap between two images and two empty entries at the end: the gap must survive as null,
  // while the last two are cut, leaving three entries.
  t.sampleScreens = {image("a.png"), std::nullopt, image("b.png"), std::nullopt, std::nullopt};
  t.previewDevice = "phone";
  TemplateTokens variant;
  variant.accent = 5;
  t.variants = {variant};
  t.category = "Travel";
  const Json j = t.toJson();
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "name", "tagline", "tokens", "backgroundStyle",
                                                 "outlineDevicePlaceholders", "frames", "previewImage",
                                                 "sampleScreens", "previewDevice", "variants", "category"}));
  EXPECT_EQ(j["tagline"], "Line");
  EXPECT_EQ(j["backgroundStyle"], "continuous");
  EXPECT_EQ(j["sampleScreens"].dump(),
            R"([{"kind":"cloud","location":"a.png"},null,{"kind":"cloud","location":"b.png"}])");
  EXPECT_EQ(j["variants"][0]["accent"], 5);
  EXPECT_EQ(j["frames"].size(), 1u);
}

// The digest and size are added to the same reference, which shows that they are absent until set
// and then follow the location.
TEST(TemplateImageRef, OptionalDigestAndSize) {
  TemplateImageRef ref = image("x");
  EXPECT_EQ(ref.toJson().dump(), R"({"kind":"cloud","location":"x"})");
  ref.kind = TemplateImageKind::asset;
  ref.sha256 = "ab";
  // Larger than a 32-bit integer can hold, so a narrowing of the size would change the dumped
  // number.
  ref.bytes = 5000000000;
  EXPECT_EQ(ref.toJson().dump(), R"({"kind":"asset","location":"x","sha256":"ab","bytes":5000000000})");
}

TEST(FrameSpec, DefaultFrameWritesNoShowTextAndNoOptionalKeys) {
  const Json j = FrameSpec{}.toJson();
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"archetype", "headline", "ratingBadge", "backdropTone", "artwork",
                                                 "photos", "deviceScale", "deviceRotation", "deviceAlignment",
                                                 "textAlign", "decor", "bleedsIntoNext"}));
  // Compared as text because the JSON library treats 0 and 0.0 as equal; the dump shows that the
  // numbers are written as floating point.
  EXPECT_EQ(j["deviceAlignment"].dump(), "[0.0,0.0]");
}

// Puts one item in each list and sets each optional value, so that the key list below covers the
// conditional properties in their places among the fixed ones.
TEST(FrameSpec, EveryOptionalPropertyInItsPlace) {
  FrameSpec f;
  f.headline = "Hi";
  f.subhead = "sub";
  f.kicker = "kick";
  f.ratingBadge = true;
  // ARGB with the top byte set, which is 4278190081 in decimal. It doesn't fit a signed 32-bit
  // integer, so the check below would catch the colour turning negative.
  f.background = 0xFF000001u;
  ArtworkSpec art;
  art.rect = Rect{0, 0, 1, 0.5};
  art.seed = 42;
  f.artwork.push_back(art);
  PhotoSpec photo;
  photo.image = image("ph");
  f.photos.push_back(photo);
  f.photoDevice = PhotoDeviceSpec{};
  f.deviceAlignment = TemplateAlignment{-1, 1};
  f.deviceRegion = Rect{0.1, 0.2, 0.6, 0.9};
  f.showText = false;
  // False on purpose: the key must appear because the optional is set, whatever its value.
  f.showDevice = false;
  f.textRegion = Rect{0, 0, 1, 0.25};
  f.subheadRegion = Rect{0, 0.25, 1, 0.3};
  f.headlineAccent = HeadlineAccentSpec{1, 2};
  f.headlineScale = 1.2;
  f.subheadScale = 0.8;
  f.kickerScale = 0.5;
  f.pose3dId = "pose";
  f.decor.push_back(DecorSpec{});
  f.free.push_back(FreeLayerSpec{});
  f.annotations.push_back(AnnotationSpec{});
  f.extraDevices.push_back(DeviceSlotSpec{});
  const Json j = f.toJson();
  EXPECT_EQ(keysOf(j),
            (std::vector<std::string>{"archetype", "headline", "subhead", "kicker", "ratingBadge", "backdropTone",
                                      "background", "artwork", "photos", "photoDevice", "deviceScale",
                                      "deviceRotation", "deviceAlignment", "deviceRegion", "showText", "showDevice",
                                      "textRegion", "subheadRegion", "headlineAccent", "textAlign", "headlineScale",
                                      "subheadScale", "kickerScale", "pose3dId", "decor", "free", "annotations",
                                      "extraDevices", "bleedsIntoNext"}));
  EXPECT_EQ(j["showText"], false);
  EXPECT_EQ(j["showDevice"], false);
  EXPECT_EQ(j["background"], 4278190081u);
  // Rectangles as [left, top, width, height].
  EXPECT_EQ(j["deviceRegion"], Json::array({0.1, 0.2, 0.6 - 0.1, 0.9 - 0.2}));
  EXPECT_EQ(j["deviceAlignment"].dump(), "[-1.0,1.0]");
  EXPECT_EQ(j["headlineAccent"].dump(), R"({"first":1,"last":2})");
  // The seed appears as an integer, 42, while the opacity and rotation keep their decimal point.
  EXPECT_EQ(j["artwork"][0].dump(),
            R"({"kind":"blobs","rect":[0.0,0.0,1.0,0.5],"palette":"tokens","layer":"background","anchor":[0.0,0.0],)"
            R"("opacity":1.0,"rotation":0.0,"seed":42})");
  EXPECT_EQ(keysOf(j["photos"][0]), (std::vector<std::string>{"image", "rect", "fit", "layer", "opacity", "rotation"}));
  EXPECT_EQ(keysOf(j["decor"][0]), (std::vector<std::string>{"shape", "rect", "role", "opacity", "rotation"}));
}

// Checks the record first without and then with its optional parts, then reads the quad back from
// its list to show that nothing is lost on the way.
TEST(PhotoDeviceSpec, ScreenQuadInItsListForm) {
  PhotoDeviceSpec p;
  p.image = image("d");
  p.screenRect = Rect{0.1, 0.1, 0.9, 0.8};
  EXPECT_EQ(keysOf(p.toJson()), (std::vector<std::string>{"image", "screenRect"}));
  // The corners are flattened in the order given, x before y, so the second corner (0.9, 0.1)
  // becomes the third and fourth numbers.
  p.screenQuad = DistortQuad{{0.1, 0.2}, {0.9, 0.1}, {0.8, 0.9}, {0.2, 0.8}};
  p.sourceElementId = "el";
  const Json j = p.toJson();
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"image", "screenRect", "screenQuad", "sourceElementId"}));
  EXPECT_EQ(j["screenQuad"], Json::array({0.1, 0.2, 0.9, 0.1, 0.8, 0.9, 0.2, 0.8}));
  EXPECT_EQ(DistortQuad::fromList(j["screenQuad"]), *p.screenQuad);
}

TEST(DeviceSlotSpec, RotationOnlyWhenNotZero) {
  DeviceSlotSpec d;
  EXPECT_EQ(keysOf(d.toJson()), (std::vector<std::string>{"region", "scale", "alignment"}));
  // Negative, so the test would fail if the rotation were written only when above 0.
  d.rotation = -0.3;
  d.pose3dId = "p";
  d.photoDevice = PhotoDeviceSpec{};
  d.mockupId = "m";
  EXPECT_EQ(keysOf(d.toJson()), (std::vector<std::string>{"region", "scale", "rotation", "alignment", "pose3dId",
                                                          "photoDevice", "mockupId"}));
}

// Moves each property with a default away from it, so that every omission rule is exercised in
// both directions.
TEST(AnnotationSpec, DefaultsAreLeftOutAndChangesWritten) {
  AnnotationSpec a;
  a.rect = Rect{0.1, 0.1, 0.3, 0.2};
  EXPECT_EQ(keysOf(a.toJson()), (std::vector<std::string>{"shape", "rect"}));

  a.label = "New";
  // The surface and ink roles are swapped: both are ordinary annotation roles, but each differs
  // from the default of its own property and so must be written.
  a.surface = StudioTokenRole::annotationInk;
  a.ink = StudioTokenRole::annotationSurface;
  a.borderRole = StudioTokenRole::annotationSurface;
  a.labelSize = 0.03;
  a.labelWeight = 800;
  a.border = 1;
  a.shadow = 0.5;
  // Zero is a change here, because the default corner is 0.08; leaving out zeros instead of
  // defaults would lose it.
  a.corner = 0;
  a.rotation = 0.1;
  a.opacity = 0.5;
  a.band = TemplateMediaLayer::behindDevice;
  a.tail = TemplateAlignment{1, 1};
  a.image = image("i");
  const Json j = a.toJson();
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"shape", "rect", "label", "surface", "ink", "borderRole",
                                                 "labelSize", "labelWeight", "border", "shadow", "corner", "rotation",
                                                 "opacity", "band", "tail", "image"}));
  EXPECT_EQ(j["surface"], "annotationInk");
  EXPECT_EQ(j["labelWeight"], 800);
  EXPECT_EQ(j["band"], "behindDevice");
  EXPECT_EQ(j["tail"].dump(), "[1.0,1.0]");
  // Only the tail's y moved back to its default: still written, the tail differs.
  a.tail = TemplateAlignment{-1, 0};
  EXPECT_TRUE(a.toJson().contains("tail"));
}

// Gives each rounded number more digits than are kept, apart from the top edge, and gives the
// layer a long opacity that must come through with all of its digits.
TEST(FreeLayerSpec, NumbersRoundedToFiveDecimalsAndTheLayerWrittenAsItIs) {
  FreeLayerSpec f;
  f.layer = Json{{"type", "shape"}, {"opacity", 0.123456789}};
  // The last two numbers are the right and bottom edges. The width is therefore 0.333333333,
  // written as 0.33333, and the height is 1.0000049 - 0.5 = 0.5000049, written as 0.5.
  f.rect = Rect{0.1234567, 0.5, 0.1234567 + 0.333333333, 1.0000049};
  f.aspect = 1.777777777;
  // Values just inside the ends of the range, which round outwards to exactly 0 and 1.
  f.anchor = Point{0.000004, 0.999996};
  const Json j = f.toJson();
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"layer", "rect", "aspect", "anchor", "fit", "band"}));
  EXPECT_EQ(j["layer"], f.layer);
  EXPECT_EQ(j["rect"][0].get<double>(), 0.12346);
  EXPECT_EQ(j["rect"][1].get<double>(), 0.5);
  EXPECT_EQ(j["rect"][2].get<double>(), 0.33333);
  EXPECT_EQ(j["rect"][3].get<double>(), 0.5);
  EXPECT_EQ(j["aspect"].get<double>(), 1.77778);
  EXPECT_EQ(j["anchor"].dump(), "[0.0,1.0]");
  // Just past half of the last kept decimal, so it rounds away from zero to -0.00001 instead of
  // vanishing.
  f.rotation = -0.0000051;
  f.media = image("m");
  const Json r = f.toJson();
  EXPECT_EQ(r["rotation"].get<double>(), -0.00001);
  EXPECT_TRUE(r.contains("media"));
  EXPECT_EQ(toString(TemplateMediaLayer::foreground), "TemplateMediaLayer.foreground");
}

// The name tells apart templates that share an id, which the catalog test needs to see which one
// won.
StudioTemplate named(std::string id, std::string name) {
  StudioTemplate t;
  t.id = std::move(id);
  t.name = std::move(name);
  return t;
}

// Uses the calls without lists, where the catalog has nothing to offer; an id that isn't set is an
// ordinary miss, just like an unknown one.
TEST(StudioTemplateCatalog, ThisEditionIsEmpty) {
  EXPECT_TRUE(StudioTemplateCatalog::all().empty());
  EXPECT_FALSE(StudioTemplateCatalog::byId("any"));
  EXPECT_FALSE(StudioTemplateCatalog::byId(std::nullopt));
  EXPECT_FALSE(StudioTemplateCatalog::isLocalTemplate("any"));
  EXPECT_FALSE(StudioTemplateCatalog::isLocalTemplate(std::nullopt));
}

// Two ids are repeated on purpose. The session's "s" is dropped because the community list has
// that id, while the local "c" stays in the full list beside the cloud's.
TEST(StudioTemplateCatalog, OrderShadowedSessionTemplatesAndLookups) {
  StudioTemplateCatalog::Lists lists;
  lists.cloud = {named("c", "cloud")};
  lists.community = {named("s", "community")};
  lists.session = {named("s", "session"), named("x", "session x")};
  lists.local = {named("c", "local"), named("l", "local l")};
  std::vector<std::string> names;
  for (const StudioTemplate& t : StudioTemplateCatalog::all(lists)) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"cloud", "community", "session x", "local", "local l"}));
  EXPECT_EQ(StudioTemplateCatalog::byId("s", lists)->name, "community");
  // Both templates with the id "c" are in the list, and the cloud one comes first, so the lookup
  // returns it.
  EXPECT_EQ(StudioTemplateCatalog::byId("c", lists)->name, "cloud");  // the first of `all`
  EXPECT_FALSE(StudioTemplateCatalog::byId("none", lists));
  // True even though looking up "c" gives the cloud template: the question is whether the local
  // list has the id, not which template wins.
  EXPECT_TRUE(StudioTemplateCatalog::isLocalTemplate("c", lists));
  EXPECT_FALSE(StudioTemplateCatalog::isLocalTemplate("x", lists));
  EXPECT_FALSE(StudioTemplateCatalog::isLocalTemplate(std::nullopt, lists));
}

}  // namespace
}  // namespace kestrune
