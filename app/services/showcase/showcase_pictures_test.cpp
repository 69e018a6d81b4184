// Every template has its preview picture and every look its thumbnail among the
// application's assets, and each decodes.
#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_looks.h"
#include "app/services/showcase/showcase_template_library.h"
#include "app/services/showcase/showcase_templates.h"

namespace kestrune {
namespace {

void expectPicture(const std::string& key) {
  SCOPED_TRACE(key);
  std::string bytes;
  ASSERT_NO_THROW(bytes = rootAssetBundle()->loadString(key));
  QImage image;
  ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "JPEG"));
  EXPECT_GT(image.width(), 16);
  EXPECT_GT(image.height(), 16);
}

TEST(ShowcasePictures, EveryTemplateAndLookHasADecodablePicture) {
  const auto templates = showcaseTemplateLibrary();
  ASSERT_FALSE(templates.empty());
  for (const ShowcaseTemplate& tpl : templates) expectPicture(showcaseTemplatePreviewAsset(tpl.id));
  for (const ShowcaseLook& look : showcaseLooks()) expectPicture("assets/appicon_showcase/looks/" + look.id + ".jpg");
}

}  // namespace
}  // namespace kestrune
