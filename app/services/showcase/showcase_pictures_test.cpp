// Every template has its preview picture (16:9) and every look its thumbnail (4:3) among the
// application's assets, and each decodes as a JPEG.
#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_looks.h"
#include "app/services/showcase/showcase_template_library.h"
#include "app/services/showcase/showcase_templates.h"

namespace kestrune {
namespace {

// A JPEG of `ratio` (width over height).
void expectPicture(const std::string& key, double ratio) {
  SCOPED_TRACE(key);
  std::string bytes;
  ASSERT_NO_THROW(bytes = rootAssetBundle()->loadString(key));
  QImage image;
  ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "JPEG"));
  EXPECT_GT(image.width(), 16);
  EXPECT_GT(image.height(), 16);
  EXPECT_NEAR(double(image.width()) / image.height(), ratio, 0.01);
}

TEST(ShowcasePictures, EveryTemplateAndLookHasADecodablePicture) {
  const auto templates = showcaseTemplateLibrary();
  ASSERT_FALSE(templates.empty());
  for (const ShowcaseTemplate& tpl : templates) expectPicture(showcaseTemplatePreviewAsset(tpl.id), 16.0 / 9.0);
  for (const ShowcaseLook& look : showcaseLooks()) expectPicture("assets/appicon_showcase/looks/" + look.id + ".jpg", 4.0 / 3.0);
}

}  // namespace
}  // namespace kestrune
