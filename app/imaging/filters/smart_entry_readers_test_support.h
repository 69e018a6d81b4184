#pragma once
// A test fixture with the smart filter entry readers of the filter wire form installed, and
// removed again afterwards so that no other test reads entries through them.
#include <gtest/gtest.h>

#include "app/imaging/filters/filter_wire.h"
#include "app/layers/smart_object/smart_filter_entry.h"

namespace kestrune {

struct EntryReading : ::testing::Test {
  void SetUp() override { installFilterSmartEntryReaders(); }
  void TearDown() override {
    registerSmartFilterEntryReader("filter", {});
    registerSmartFilterEntryReader("autoTone", {});
  }
};

}  // namespace kestrune
