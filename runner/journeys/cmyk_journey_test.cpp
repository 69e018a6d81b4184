// A person with a press project, in the real program under the suite's X server: a project
// whose family document is in CMYK mode and embeds its output profile (a "user:" profile) is
// opened from the File menu; the backdrop's colour picker shows the colour's inks from the
// profile's own transform; saved again from the File menu, the project still carries the
// profile as "color_profiles/<16 hex>.icc". A project that only names a profile finds it in
// the user's "color_profiles" folder; one whose profile is nowhere opens with the built-in one.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app_data_directory.h"
#include "app/core/asset_bundle.h"
#include "app/core/fill_style.h"
#include "app/services/color/cmyk_profile_store.h"
#include "app/services/color/cmyk_proof_cache.h"
#include "app/services/color/cmyk_transform.h"
#include "app/services/color/icc/icc_profile.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/project_notifier.h"
#include "app/ui/widgets/color_swatch_button.h"
#include "app/ui/widgets/property/property_color.h"
#include "runner/journeys/journey_app.h"
#include "runner/journeys/journey_tools.h"
#include "toolkit/plugins/file_dialogs.h"
#include "toolkit/state/provider_container.h"

namespace {

namespace fs = std::filesystem;
using namespace vellicor::journeys;

// Rewrites a saved project: its family document in CMYK mode under the profile `id`, with the
// profile file embedded beside the document's other entries (none when its path is empty).
constexpr const char* kMakePressProject = R"(
import io, json, sys, zipfile
source, target, digits, profile = sys.argv[1:5]
def entries(z):
    return [(i, z.read(i.filename)) for i in z.infolist()]
with zipfile.ZipFile(source) as outer:
    items = entries(outer)
with zipfile.ZipFile(target, 'w') as out:
    for info, data in items:
        if info.filename == 'project.kestrune':
            with zipfile.ZipFile(io.BytesIO(data)) as family:
                inner = entries(family)
            buffer = io.BytesIO()
            with zipfile.ZipFile(buffer, 'w') as rewritten:
                for entry, bytes_ in inner:
                    if entry.filename == 'manifest.json':
                        manifest = json.loads(bytes_)
                        manifest['colorMode'] = 'cmyk'
                        manifest['cmykProfile'] = {'id': 'user:' + digits, 'description': 'Press',
                                                   'intent': 'relativeColorimetric'}
                        bytes_ = json.dumps(manifest).encode()
                    rewritten.writestr(entry, bytes_)
                if profile:
                    with open(profile, 'rb') as f:
                        rewritten.writestr('color_profiles/' + digits + '.icc', f.read())
            data = buffer.getvalue()
        out.writestr(info, data)
)";

// The family document's colour mode and the bytes of one of its entries.
constexpr const char* kReadPressProject = R"(
import io, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as outer:
    family = zipfile.ZipFile(io.BytesIO(outer.read('project.kestrune')))
manifest = json.loads(family.read('manifest.json'))
print(manifest.get('colorMode'), manifest.get('cmykProfile', {}).get('id'))
sys.stdout.write(family.read(sys.argv[2]).hex())
)";

// One project is saved from the running program and becomes the source of three rewritten ones:
// profile embedded, profile in the user's folder, profile nowhere. They are opened one after
// another in the same process, where the profile store and the proof cache are shared instances,
// so each case goes under its own profile id and its checks ask for that id.
TEST(Journeys, APersonOpensAPressProjectAndSeesTheInksOfItsOwnProfile) {
  if (auto why = JourneyApp::unavailable()) GTEST_SKIP() << *why;
  JourneySteps step("a person with a press project");
  JourneyApp app(step);

  step("start Vellicor into its home page");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(step.waitFor([&] { return showcaseOf(app).has_value(); }, 30s, "the starter showcase is seeded"));

  step("save the project from the File menu");
  const fs::path saved = app.workFolder() / "Launch Board.vellicor";
  app.dialogs().enqueuePath(saved);
  ASSERT_TRUE(app.chooseMenu({"File", "Save As…"}));
  // The file existing is not enough: the project must also have stopped being dirty, because
  // Python reads this file next and needs the finished save.
  ASSERT_TRUE(step.waitFor([&] { return fs::exists(saved) && !app.state().read(kestrune::projectProvider).isDirty; },
                           30s, "the project is saved"));

  // Rewrites the saved project under `digits` (embedding `embed` unless empty) and opens it from
  // the File menu.
  const auto openPress = [&](const std::string& name, const std::string& digits, const fs::path& embed) {
    const fs::path press = app.workFolder() / (name + ".vellicor");
    // An empty `embed` reaches Python as an empty argument, which counts as false there, so no
    // "color_profiles/" entry is written while the manifest still names the profile.
    const Ran made = runTool("python3", {"-c", kMakePressProject, QString::fromStdString(saved.string()),
                                         QString::fromStdString(press.string()), QString::fromStdString(digits),
                                         QString::fromStdString(embed.string())});
    if (!step.holds(made.code == 0, "Python rewrites the project: " + made.out.toStdString())) return false;
    app.dialogs().enqueuePath(press);
    if (!app.chooseMenu({"File", "Open…"})) return false;
    // The previous press project is in CMYK mode as well, so the mode alone could be satisfied by
    // the document still open. The path and the profile id tie the answer to the project just
    // given.
    return static_cast<bool>(step.waitFor(
        [&] {
          const auto& document = app.state().read(kestrune::editorDocumentProvider);
          return app.state().read(kestrune::projectProvider).filePath == press.string() &&
                 document.colorMode == kestrune::DocumentColorMode::cmyk && document.cmykProfile &&
                 document.cmykProfile->id == "user:" + digits;
        },
        30s, name + " is open in CMYK mode"));
  };
  // Builds the expected transform straight from the profile's bytes, without the profile store, so
  // the picker is compared with something that does not depend on which profile the program chose.
  // The answer is null when the bytes do not parse; callers check that before they dereference it.
  const auto transformOf = [](const std::vector<std::uint8_t>& bytes) {
    const auto profile = kestrune::IccProfile::parse(bytes);
    return profile ? kestrune::CmykTransform::create(*profile, kestrune::CmykIntent::relativeColorimetric) : nullptr;
  };
  // Opens the backdrop's picker on the Style tab and checks that its CMYK row shows the inks
  // `transform` gives the backdrop colour, in whole percent; keeps a picture under `picture`.
  // Its answer says which check did not hold.
  const auto pickerShowsInksOf = [&](kestrune::CmykTransform& transform,
                                     const std::string& picture) -> ::testing::AssertionResult {
    if (auto clicked = app.click("showcase-inspector-tab-style"); !clicked) return clicked;
    QWidget* row = nullptr;
    if (auto shown = app.waitForWidget("showcase-backdrop-color", &row); !shown) return shown;
    auto* colour = dynamic_cast<kestrune::PropertyColor*>(row);
    if (auto held = step.holds(colour != nullptr, "the backdrop colour row is a colour row"); !held) return held;
    // The expected inks are worked out from the fill the swatch itself holds, so no colour value
    // is written into the test. A gradient or picture fill would make this cast null and fail the
    // next check.
    const auto* solid = dynamic_cast<const kestrune::SolidFill*>(colour->button()->options().fill.get());
    if (auto held = step.holds(solid != nullptr, "the starter backdrop is a plain colour"); !held) return held;
    const kestrune::Color backdrop = solid->color;
    // The card opens with the tab: the swatch takes clicks once it has room.
    if (auto held = step.waitFor([&] { return static_cast<bool>(app.click(colour->button())); }, 10s,
                                 "the backdrop swatch takes a click");
        !held) {
      return held;
    }
    std::array<QLineEdit*, 4> inks{};
    const char* names[] = {"color-input-C", "color-input-M", "color-input-Y", "color-input-K"};
    // All four fields are looked up again on each pass, and the wait ends on the last of them, K.
    // The other three may in principle still be null then, which is why the loop below tests each
    // pointer before reading its text.
    if (auto held = step.waitFor(
            [&] {
              for (int i = 0; i < 4; ++i) inks[i] = app.find<QLineEdit>(names[i]);
              return inks[3] != nullptr;
            },
            30s, "the CMYK fields show"); !held) {
      return held;
    }
    std::array<double, 4> want;
    transform.rgbToCmyk(want, backdrop.r, backdrop.g, backdrop.b);
    for (int i = 0; i < 4; ++i) {
      // The transform gives fractions and the fields show whole percent, so 0.126 becomes 12.6 and
      // must read "13". lround takes halves away from zero: 12.5 also gives "13".
      const std::string expected = std::to_string(std::lround(want[i] * 100));
      if (auto held = step.holds(inks[i] && inks[i]->text().toStdString() == expected,
                      std::string(names[i]) + " reads " + expected + ", not " +
                          (inks[i] ? inks[i]->text().toStdString() : "nothing")); !held) {
        return held;
      }
    }
    QWidget* surface = app.find("color-picker-surface");
    if (auto held = step.waitFor(
            [&] {
              // The point is the K field's bottom edge in the surface's coordinates: a field 24
              // high whose top lies at 300 gives 324, which must not exceed the surface's height.
              // The visible region is asked for too, since a field can have a place in the layout
              // and still be clipped away. A null surface never passes, so the grab below can use
              // the pointer.
              return surface && !inks[3]->visibleRegion().isEmpty() &&
                     inks[3]->mapTo(surface, QPoint(0, inks[3]->height())).y() <= surface->height();
            },
            10s, "the CMYK fields are laid out inside the picker"); !held) {
      return held;
    }
    if (!app.savePicture(picture + ".png")) return step.holds(false, "the picture " + picture + ".png is kept");
    // The whole picker, whatever the window shows of it.
    surface->grab().save(QString::fromStdString((picturesFolder() / (picture + "_surface.png")).string()));
    // Reached only when every check held. The earlier returns leave the picker as it was, which
    // does no harm to later steps because the callers assert on the answer and the test ends
    // there.
    app.key(Qt::Key_Escape);
    return ::testing::AssertionSuccess();
  };

  step("make it a press project that embeds its CMYK profile, and open it from the File menu");
  // The press profile is the built-in profile's own bytes, embedded as a user profile. Its
  // transform therefore serves twice: for the embedded profile here, and for the fallback in the
  // last step.
  const std::string profileText = kestrune::rootAssetBundle()->loadString(kestrune::CmykProfileStore::kBuiltinAsset);
  const std::vector<std::uint8_t> profileBytes(profileText.begin(), profileText.end());
  const std::string digits = kestrune::iccContentHash(profileBytes);
  const fs::path profileFile = app.workFolder() / "press.icc";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // Python opens it to embed it.
  std::ofstream(profileFile, std::ios::binary) << profileText;
  const std::string id = "user:" + digits;
  ASSERT_TRUE(openPress("Press Proof", digits, profileFile));
  // Compares the bytes held under the id with the source before any inks are read, because the
  // inks alone would be the same from the built-in profile.
  ASSERT_TRUE(step.holds(kestrune::CmykProfileStore::instance().embeddedBytes(id) == profileBytes,
                         "the embedded profile is registered under its hash"));

  step("the backdrop picker's CMYK row shows the inks of the project's profile");
  const auto builtin = transformOf(profileBytes);
  ASSERT_TRUE(builtin);
  ASSERT_TRUE(pickerShowsInksOf(*builtin, "cmyk_journey_picker"));

  step("save it again from the File menu: the profile goes with the document");
  const fs::path again = app.workFolder() / "Press Proof Again.vellicor";
  app.dialogs().enqueuePath(again);
  ASSERT_TRUE(app.chooseMenu({"File", "Save As…"}));
  ASSERT_TRUE(step.waitFor([&] { return fs::exists(again) && !app.state().read(kestrune::projectProvider).isDirty; },
                           30s, "the project is saved again"));
  const std::string entry = "color_profiles/" + digits + ".icc";
  const Ran read = runTool("python3", {"-c", kReadPressProject, QString::fromStdString(again.string()),
                                       QString::fromStdString(entry)});
  ASSERT_TRUE(step.holds(read.code == 0, "Python reads " + entry + " in the saved project: " +
                                             read.out.left(400).toStdString()));
  // The script prints the mode and the id with a line end, then the hex without one, so a good
  // answer splits into exactly two parts. The size is asserted before lines[1] is read.
  const QStringList lines = read.out.split('\n');
  ASSERT_TRUE(step.holds(lines.size() == 2 && lines[0] == QString::fromStdString("cmyk " + id),
                         "the saved document is in CMYK mode under " + id + ": " + lines[0].toStdString()));
  ASSERT_TRUE(step.holds(QByteArray::fromHex(lines[1].toLatin1()) == QByteArray::fromStdString(profileText),
                         "the saved profile is the embedded one, byte for byte"));
  const std::string peers = archivePeerProblem(again);
  ASSERT_TRUE(step.holds(peers.empty(), peers));

  step("a press project that only names a profile finds it in the user's profile folder");
  // The built-in profile whose relative colorimetric tables are renamed away, so that intent
  // reads the perceptual ones: other inks, another hash.
  std::vector<std::uint8_t> ownBytes = profileBytes;
  // An ICC file has a 128-byte header and a 4-byte tag count, so the tag table starts at 132 with
  // 12 bytes an entry: signature, offset, size. Entry 0 is at 132, entry 1 at 144, and the last
  // one looked at, the 64th, at 888.
  for (std::size_t at = 132; at + 4 <= ownBytes.size() && at < 132 + 12 * 64; at += 12) {
    for (const char* tag : {"A2B1", "B2A1"}) {
      // Only the signature's last character changes, "A2B1" to "A2B9" and "B2A1" to "B2A9".
      // Offsets, sizes and the file's length stay the same, so the rest of the table still points
      // at the right data.
      if (std::equal(tag, tag + 4, ownBytes.begin() + static_cast<std::ptrdiff_t>(at))) ownBytes[at + 3] = '9';
    }
  }
  const auto own = transformOf(ownBytes);
  ASSERT_TRUE(step.holds(own != nullptr, "the renamed profile still makes a transform"));
  const std::string ownDigits = kestrune::iccContentHash(ownBytes);
  const fs::path userFolder = kestrune::AppDataDirectory::primary() / "color_profiles";
  fs::create_directories(userFolder);
  // The file's name must be the hash of its content, the same digits the project's "user:" id
  // carries, and it has to be in the folder before the project is opened.
  std::ofstream(userFolder / (ownDigits + ".icc"), std::ios::binary)
      .write(reinterpret_cast<const char*>(ownBytes.data()), static_cast<std::streamsize>(ownBytes.size()));
  ASSERT_TRUE(openPress("Own Profile", ownDigits, {}));
  // Being found is not enough: the absence of embedded bytes shows that the project did not bring
  // the profile itself, which leaves the folder as its source.
  ASSERT_TRUE(step.holds(!kestrune::CmykProfileStore::instance().isMissing("user:" + ownDigits) &&
                             !kestrune::CmykProfileStore::instance().embeddedBytes("user:" + ownDigits),
                         "the profile is found in the folder, not embedded, not missing"));
  ASSERT_TRUE(pickerShowsInksOf(*own, "cmyk_journey_user_profile_picker"));
  const auto baked = kestrune::CmykProofCache::instance().get("user:" + ownDigits, kestrune::CmykIntent::relativeColorimetric);
  ASSERT_TRUE(step.holds(baked && !baked->fallback, "the picker's entry was baked from the user's file"));

  step("one whose profile is nowhere is marked missing and its picker uses the built-in profile");
  // Has the form of a real id, 16 hex digits, but the test neither embeds a profile nor writes a
  // file under it.
  const std::string lost = "0123456789abcdef";
  ASSERT_TRUE(openPress("Lost Profile", lost, {}));
  ASSERT_TRUE(step.holds(kestrune::CmykProfileStore::instance().isMissing("user:" + lost), "the id is missing"));
  ASSERT_TRUE(pickerShowsInksOf(*builtin, "cmyk_journey_missing_profile_picker"));
  // The inks just checked equal the built-in profile's, as they did for the embedded copy; the
  // fallback flag is what tells a substituted profile from one that was found.
  const auto stand = kestrune::CmykProofCache::instance().get("user:" + lost, kestrune::CmykIntent::relativeColorimetric);
  ASSERT_TRUE(step.holds(stand && stand->fallback, "the picker's entry is the built-in stand-in"));
}

}  // namespace
