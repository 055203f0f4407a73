// A check shared by the format tests: what GetImageFacts and CheckImage tell of an index
// without decoding it is what decoding gives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "imagelib/errors.h"
#include "imagelib/image_library.h"
#include "imagelib/rgba_image.h"

namespace orvo::test {

// The facts, and the check where the facts name an image, agree with GetImage: the same size,
// bits, alpha plane and drawing offset, no image where it gives none, and the same damage.
inline void ExpectFactsAgreeWithDecoding(TKovaImages& library, int32_t index) {
  int px = 0;
  int py = 0;
  std::unique_ptr<TImage> image;
  std::string damage;
  try {
    image = library.GetImage(index, px, py);
  } catch (const DamagedEntryError& error) {
    damage = error.what();
  }
  ImageFacts facts;
  std::string found;
  try {
    facts = library.GetImageFacts(index);
    if (facts.image && !library.CheckImage(index)) facts = {};
  } catch (const DamagedEntryError& error) {
    found = error.what();
  }
  EXPECT_EQ(found, damage) << "index " << index;
  if (!damage.empty()) return;
  ASSERT_EQ(facts.image, image != nullptr) << "index " << index;
  if (!image) return;
  EXPECT_EQ(facts.width, image->Width());
  EXPECT_EQ(facts.height, image->Height());
  const auto* rgba = dynamic_cast<const TRgbaImage*>(image.get());
  EXPECT_EQ(facts.alpha, rgba != nullptr);
  EXPECT_EQ(facts.bits, rgba ? rgba->ColourBitCount : dynamic_cast<const TDIB&>(*image).BitCount());
  EXPECT_EQ(facts.px, px);
  EXPECT_EQ(facts.py, py);
}

}  // namespace orvo::test
