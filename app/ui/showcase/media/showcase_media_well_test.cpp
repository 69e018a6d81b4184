// The media well's faces for a picture and a short video made here, its chips and drop cover,
// the recent row after a file is deleted, the clip length, and the anchor glyph.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/services/showcase/showcase_video_posters.h"
#include "app/ui/showcase/media/showcase_anchor_glyph.h"
#include "app/ui/showcase/media/showcase_file_drop_well.h"
#include "app/ui/showcase/media/showcase_media_well.h"
#include "app/ui/widgets/modal_drop_scope.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::findByKey;
using toolkit::testing::grabImage;
using toolkit::testing::pixelNear;

// Writes a PNG of one colour and returns its path. The default size has the ratio 1.6, the same as
// the well's default, so the picture fills the face without bars.
std::string makePng(const QString& folder, const char* name, QColor color, QSize size = QSize(1600, 1000)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  const QString path = QDir(folder).filePath(name);
  EXPECT_TRUE(image.save(path, "PNG"));
  return path.toStdString();
}

// Plays a file drag by sending the events straight to a widget. sendEvent() delivers at once, so
// the effect can be checked on the next line. The paths become URLs only and need not exist on
// disk.
struct FileDrag {
  explicit FileDrag(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    data.setUrls(urls);
  }
  void enter(QWidget* w) {
    QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  void drop(QWidget* w) {
    QDropEvent e(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  // The events hold just a pointer to this, so the FileDrag has to live through enter() and
  // drop().
  QMimeData data;
};

// Posters of this executable come from ffmpeg itself (the program asks its executable's
// decoder): the first frame and the length ffprobe reads.
QCoro::Task<ShowcaseVideoPoster> ffmpegPoster(std::string path) {
  ShowcaseVideoPoster poster;
  // Written beside the video, so the still goes away with the test's temporary folder.
  const std::string still = path + ".png";
  // If ffmpeg fails, the poster keeps no image.
  if (std::system(("ffmpeg -v error -y -i \"" + path + "\" -frames:v 1 \"" + still + "\"").c_str()) == 0) {
    QImage image(QString::fromStdString(still));
    // Brings the pixels to four bytes each in RGBA order before the raw buffer is handed to
    // fromStraight().
    image = image.convertToFormat(QImage::Format_RGBA8888);
    poster.image = std::make_shared<toolkit::Image>(toolkit::Image::fromStraight(image.width(), image.height(), image.constBits()));
  }
  const std::string probe = "ffprobe -v error -show_entries format=duration -of csv=p=0 \"" + path + "\" > \"" + path + ".len\"";
  // A path containing "nolength" skips the probe, which leaves durationMs unset. This is how a
  // test gets a poster without a length.
  if (path.find("nolength") == std::string::npos && std::system(probe.c_str()) == 0) {
    std::ifstream in(path + ".len");
    double seconds = 0;
    // ffprobe prints seconds: 1.3 is stored as 1300 ms, which showcaseClipLength() shows as
    // "0:01".
    if (in >> seconds) poster.durationMs = std::int64_t(seconds * 1000);
  }
  co_return poster;
}

// Gives the well tests a temporary folder, a window and counters that the callbacks of options()
// write to, so a test can tell which callback ran and how often.
class ShowcaseMediaWellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Replaced in the application container because loadPreview() and RecentTile read their
    // posters from there. Done once, before the first test of the suite creates a well.
    toolkit::ProviderContainer::application().overrideWith(
        showcaseVideoPosterLoaderProvider, [](toolkit::Ref&) { return ShowcaseVideoPosterLoader(&ffmpegPoster); });
  }
  void SetUp() override {
    // The drop scope is shared between tests, so it is reset both before and after each one.
    ModalDropScope::resetForTesting();
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    // Handles waiting events while the window and the folder still exist, as the fixture's members
    // are destroyed after this.
    QCoreApplication::processEvents();
    ModalDropScope::resetForTesting();
  }
  ShowcaseMediaWellOptions options(ShowcaseMediaKind kind, std::optional<std::string> path) {
    ShowcaseMediaWellOptions o;
    o.kind = kind;
    o.path = std::move(path);
    o.extensions = kind == ShowcaseMediaKind::video ? std::set<std::string>{"mp4", "mov"} : std::set<std::string>{"png"};
    // The callbacks only record. None calls setPath(), so a drop or a click on a chip leaves the
    // well's path as it was.
    o.onFile = [this](std::string p) { files.push_back(std::move(p)); };
    o.onRejected = [this] { ++rejected; };
    o.onPick = [this] { ++picks; };
    o.onClear = [this] { ++clears; };
    return o;
  }
  // Declared before the window and therefore destroyed after it.
  QTemporaryDir dir;
  kestrune::testing::TestWindow window{QSize(500, 500)};
  std::vector<std::string> files;
  int rejected = 0, picks = 0, clears = 0;
};

TEST(ShowcaseClipLengthTest, MinutesAndTwoDigitSecondsRoundedHalfAwayFromZero) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // 499 and 500 lie on either side of the rounding step, 59500 rounds to 60 s and has to carry
  // into the minute instead of giving "0:60", and 3661000 shows that minutes run past 59.
  for (const Case& c : {Case{0, "0:00"}, Case{499, "0:00"}, Case{500, "0:01"}, Case{59500, "1:00"}, Case{61000, "1:01"},
                        Case{3661000, "61:01"}}) {
    EXPECT_EQ(showcaseClipLength(c.ms), c.text) << c.ms;
  }
}

// Follows an empty well through a drag: its texts and colour at rest, the changes while files
// hover, and the single path reported by the drop.
TEST_F(ShowcaseMediaWellTest, AnEmptyVideoWellInvitesADropAndLightsUpWhileOneHovers) {
  auto* well = window.place(new ShowcaseMediaWell(options(ShowcaseMediaKind::video, std::nullopt)), QRect(10, 10, 320, 200));
  EXPECT_EQ(well->faceState(), "empty");
  EXPECT_EQ(well->title(), "Drop a screen recording");
  EXPECT_EQ(well->hint(), "or click to choose - MP4, MOV");
  // 320 / 1.6 = 200, with nothing added for a name row because no path is set.
  EXPECT_EQ(well->heightForWidth(320), 200);
  const QColor input = toQColor(KestruneDesignTokens::inputBackgroundOf(kestrune::testing::harnessPalette()));
  // The point (20, 20) lies inside the rounded corner but away from the centred circle and text,
  // so it shows the bare background.
  EXPECT_TRUE(pixelNear(grabImage(well->face()), QPoint(20, 20), input, 3));

  FileDrag drag({"/tmp/a.mov", "/tmp/b.mp4"});
  drag.enter(well->dropWell());
  EXPECT_TRUE(well->dragging());
  EXPECT_EQ(well->title(), "Drop it here");
  // The same point now carries the accent tint.
  EXPECT_FALSE(pixelNear(grabImage(well->face()), QPoint(20, 20), input, 3));
  drag.drop(well->dropWell());
  EXPECT_EQ(files, std::vector<std::string>{"/tmp/a.mov"});  // only the first of two
  EXPECT_FALSE(well->dragging());

  // The drop was only recorded and the well is still empty, so a click on its face asks for a
  // file.
  toolkit::testing::click(well->face(), QPoint(100, 100));
  EXPECT_EQ(picks, 1);
}

TEST_F(ShowcaseMediaWellTest, AFilledPictureWellShowsThePictureChipsOnHoverAndTheDropCover) {
  const std::string png = makePng(dir.path(), "Shot.png", QColor(20, 200, 60));
  auto* well = window.place(new ShowcaseMediaWell(options(ShowcaseMediaKind::picture, png)), QRect(10, 10, 320, 230));
  ASSERT_EQ(well->faceState(), "filled");
  // The file is 1600 px wide, so this shows that the preview was scaled down while loading.
  EXPECT_EQ(well->preview().width(), ShowcaseMediaWell::kPreviewWidth);  // decoded at 640 px wide
  EXPECT_EQ(well->heightForWidth(320), 200 + 24);
  EXPECT_TRUE(pixelNear(grabImage(well->face()), QPoint(160, 100), QColor(20, 200, 60), 3));
  auto* replace = findByKey(well, "showcase-media-well-replace");
  auto* clear = findByKey(well, "showcase-media-well-clear");
  ASSERT_TRUE(replace && clear);
  EXPECT_FALSE(clear->isVisible());
  toolkit::testing::hover(well->face(), QPoint(50, 50));
  EXPECT_TRUE(clear->isVisible());
  toolkit::testing::click(clear, QPoint(10, 10));
  // The chips are still there after "Remove" because onClear only counts here and the path remains
  // set.
  toolkit::testing::click(replace, QPoint(10, 10));
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(picks, 1);
  // During a drag the chips give way to "Drop to replace" over a dimmed face.
  FileDrag drag({"/tmp/next.png"});
  drag.enter(well->dropWell());
  // The pointer has not left the face; the drag alone hides the chips.
  EXPECT_FALSE(clear->isVisible());
  EXPECT_FALSE(pixelNear(grabImage(well->face()), QPoint(20, 100), QColor(20, 200, 60), 30));
  // A file that cannot be read shows the missing face.
  well->setPath(dir.filePath("gone.png").toStdString());
  // Checked without waiting, since pictures are decoded inside setPath().
  EXPECT_EQ(well->faceState(), "missing");
}

TEST_F(ShowcaseMediaWellTest, AVideoShowsItsPosterWithTheLengthBadge) {
  const std::string mp4 = dir.filePath("clip.mp4").toStdString();
  // A plain blue clip of 1.3 s. At 160 x 96 it is scaled by 2 to 320 x 192 in the face of 320 x
  // 200, which leaves bars of 4 px above and below.
  const std::string command = "ffmpeg -v error -y -f lavfi -i color=c=blue:s=160x96:d=1.3:r=10 -pix_fmt yuv420p \"" + mp4 + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto* well = window.place(new ShowcaseMediaWell(options(ShowcaseMediaKind::video, mp4)), QRect(10, 10, 320, 230));
  // The poster is delivered asynchronously, so events have to be pumped until the face changes
  // from "missing" to "filled".
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return well->faceState() == "filled"; }));
  EXPECT_EQ(well->badgeText(), std::optional<std::string>("0:01"));
  const QColor at = grabImage(well->face()).pixelColor(160, 100);
  // Wide limits, because the video's colour conversion does not return the exact blue.
  EXPECT_GT(at.blue(), 180);
  EXPECT_LT(at.red(), 60);
  // A poster without a length shows the play badge without a time.
  const std::string bare = dir.filePath("nolength.mp4").toStdString();
  ASSERT_EQ(std::system(("cp \"" + mp4 + "\" \"" + bare + "\"").c_str()), 0);
  well->setPath(bare);
  // setPath() has cleared the old preview, so "filled" can only come from the new poster.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return well->faceState() == "filled"; }));
  // An empty string, not nullopt: the badge is there but has no time.
  EXPECT_EQ(well->badgeText(), std::optional<std::string>(""));
}

TEST_F(ShowcaseMediaWellTest, TheRecentRowKeepsOnlyFilesOnDiskAndTakesNoSpaceWithoutAny) {
  const std::string a = makePng(dir.path(), "a.png", Qt::red, QSize(64, 40));
  const std::string b = makePng(dir.path(), "b.png", Qt::blue, QSize(64, 40));
  std::filesystem::remove(b);
  std::vector<std::string> picked;
  // The deleted file comes first in the list, so a row that merely took the first path would fail.
  ShowcaseRecentRow row({.paths = {b, a}, .onPick = [&](std::string p) { picked.push_back(p); }});
  EXPECT_EQ(row.shownPaths(), std::vector<std::string>{a});
  auto* tile = findByKey(&row, QString::fromStdString(ShowcaseRecentRow::itemKey(a)));
  ASSERT_NE(tile, nullptr);
  // The size of a picture tile, which does not depend on the image in it.
  EXPECT_EQ(tile->size(), QSize(64, 40));
  toolkit::testing::click(tile, QPoint(30, 20));
  EXPECT_EQ(picked, std::vector<std::string>{a});
  std::filesystem::remove(a);
  // A new row checks the disk again and now finds neither file.
  ShowcaseRecentRow empty({.paths = {a, b}, .iconTiles = true});
  EXPECT_TRUE(empty.shownPaths().empty());
  EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
  ShowcaseRecentRow icons({.paths = {makePng(dir.path(), "c.png", Qt::green, QSize(40, 40))}, .iconTiles = true});
  EXPECT_EQ(findByKey(&icons, QString::fromStdString(ShowcaseRecentRow::itemKey(icons.shownPaths()[0])))->size(),
            QSize(40, 40));
}

// The four anchors: ring, crosshair, dot and marked tile where the drawing puts them.
TEST(ShowcaseAnchorGlyphTest, EachAnchorIsMarkedWhereItLies) {
  // Pure red for the marked parts and pure blue for the rest, so a single colour channel tells
  // which of the two was drawn at a point.
  const QColor ink(255, 0, 0), faint(0, 0, 255);
  auto shot = [&](ShowcaseAnchor anchor) {
    ShowcaseAnchorGlyph glyph(anchor, ink.rgba(), faint.rgba());
    EXPECT_EQ(glyph.size(), QSize(28, 46));
    QImage image(28, 46, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // DrawChildren alone leaves out the window background, so unpainted parts stay black and the
    // colour limits below hold.
    glyph.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  auto dockShotless = [](const QImage& image) { return image.pixelColor(QPoint(11, 31)); };
  // Needs strong red and little blue, which rules out both the black ground and the faint blue
  // parts.
  auto reddish = [](const QImage& image, QPointF at) {
    const QColor c = image.pixelColor(at.toPoint());
    return c.red() > 120 && c.blue() < 90;
  };
  // Positions come from the painter's own geometry, so the checks follow the drawing if its
  // measures change.
  const QPointF centre = _AnchorPainter::body().center();
  const QPointF gridTile = _AnchorPainter::tile(0, 0).center();
  const QPointF dockTile = _AnchorPainter::tile(3, 0).center();

  // Each anchor is checked where its mark belongs and also at spots that mark other anchors, so a
  // glyph that marks too much fails as well.
  const QImage centreShot = shot(ShowcaseAnchor::deviceCenter);
  EXPECT_TRUE(reddish(centreShot, centre));                        // the dot
  EXPECT_TRUE(reddish(centreShot, centre + QPointF(7, 0)));        // the crosshair
  EXPECT_FALSE(reddish(centreShot, gridTile));

  const QImage screenShot = shot(ShowcaseAnchor::deviceScreen);
  EXPECT_TRUE(reddish(screenShot, centre));
  EXPECT_FALSE(reddish(screenShot, centre + QPointF(7, 0)));       // no crosshair
  EXPECT_GT(screenShot.pixelColor(QPoint(11, 31)).red(), 40);  // the tinted screen, between tiles
  // The same point without the tint has almost no red, so the value above does come from the
  // marked screen.
  EXPECT_LT(dockShotless(shot(ShowcaseAnchor::deviceCenter)).red(), 20);

  const QImage gridShot = shot(ShowcaseAnchor::iconGrid);
  EXPECT_TRUE(reddish(gridShot, gridTile));
  EXPECT_FALSE(reddish(gridShot, centre));

  const QImage dockShot = shot(ShowcaseAnchor::iconDock);
  EXPECT_TRUE(reddish(dockShot, dockTile));
  EXPECT_TRUE(reddish(dockShot, dockTile + QPointF(4.6, 0)));      // on the ring
  EXPECT_FALSE(reddish(dockShot, centre));                         // no crosshair, no dot
  EXPECT_FALSE(reddish(dockShot, gridTile));
  // Unmarked tiles are faint.
  EXPECT_GT(dockShot.pixelColor(_AnchorPainter::tile(1, 1).center().toPoint()).blue(), 40);
}

}  // namespace
}  // namespace kestrune
