// A family file of chart, QR and barcode generator layers, written by the program, whose EAN-8
// barcode holds 50,000 digits: opening it and painting its page once ended the process (the
// barcode's digits check ran out of stack). Read and painted here in a child, within bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/generators/code/barcode_symbol.h"
#include "app/generators/code/code_symbol.h"
#include "app/generators/generator_families.h"
#include "app/layers/generator/generator_layer.h"
#include "app/state/export/flatten_layers.h"
#include "app/state/project/kestrune_project_service.h"
#include "toolkit/async/worker_pool.h"
#include "toolkit/testing/child_campaign.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GeneratorFileFlatten, ABarcodeOfFiftyThousandDigitsOpensAndItsPagePaints) {
  installGeneratorFamilies();
  const std::vector<std::uint8_t> bytes =
      fileBytes(std::string(VELLICOR_TESTDATA_DIR) + "/generator_barcode_50000_digits.kestrune");
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(toolkit::endWorkerThreadsBeforeFork(30000));
  EXPECT_EQ(toolkit::testing::faultsOfBoundedCases(
                {{"open and paint",
                  [&] {
                    const project::KestruneLoadResult loaded = await(project::KestruneProjectService().loadFromBytes(bytes));
                    // The barcode layer is read as the generator it is, its data whole.
                    bool longBarcode = false;
                    for (const auto& layer : loaded.document.layers) {
                      const auto generator = std::dynamic_pointer_cast<const GeneratorLayer>(layer);
                      const auto code = generator ? std::dynamic_pointer_cast<const CodeRecipe>(generator->recipe()) : nullptr;
                      const auto barcode = code ? std::dynamic_pointer_cast<const BarcodeSymbol>(code->symbol) : nullptr;
                      longBarcode = longBarcode || (barcode && barcode->data.size() == 50000);
                    }
                    if (!longBarcode) throw std::runtime_error("no barcode layer of 50,000 digits was read");
                    const toolkit::Image page = await(flattenLayers(loaded.document));
                    if (page.width() != 1024 || page.height() != 1024) throw std::runtime_error("the page has another size");
                  }}}),
            "");
}

}  // namespace
}  // namespace kestrune
