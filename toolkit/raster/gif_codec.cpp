// GIF decoding of our own: the blocks are walked and checked first, so that truncated,
// malformed and oversized files are refused before a canvas is taken, and LZW codes are
// written straight onto the canvas, so a decode holds nothing beside the pictures it
// returns (and, for "restore to previous" frames, the canvas they restore).
#include <cstdio>
#include <cstring>
#include <string>

#include "toolkit/raster/codec_internal.h"

namespace toolkit {
namespace raster_detail {
namespace {

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

struct GifFrameInfo {
  int x = 0, y = 0, width = 0, height = 0;
  bool interlaced = false;
  const std::uint8_t* palette = nullptr;  // local, else global; null when neither
  int paletteSize = 0;
  int transparent = -1;  // palette index that leaves the canvas as it is
  int disposal = 0;      // 2 clears the frame's rectangle, 3 restores the canvas before it
  int delayCentiseconds = 0;
  int minCodeSize = 0;
  std::size_t data = 0;  // first sub-block of the image data
};

struct GifLayout {
  int width = 0;
  int height = 0;
  std::vector<GifFrameInfo> frames;
  std::uint64_t imageDataBytes = 0;  // of every frame
};

// LZW codes are at least three bits (the smallest code size is 2) and one code stands
// for at most 4096 pixels, so image data of n bytes holds at most about 10923 n pixels.
constexpr std::uint64_t kMaxPixelsPerByte = 8 * 4096 / 3;

// A screen the frames' image data could not paint, beyond what a decode may take anyway: the
// canvas is taken and filled whole, and all but what the frames paint of it is nothing. A
// screen that the frames cover (one frame of its size, or tiles) always passes, as each frame
// passed the same bound on its own data.
void checkScreenBound(const GifLayout& layout) {
  const std::uint64_t canvas = std::uint64_t(layout.width) * std::uint64_t(layout.height);
  const std::uint64_t paintable = layout.imageDataBytes * kMaxPixelsPerByte + 4096 * layout.frames.size();
  if (canvas <= paintable || canvas <= kDecodeSlackBytes / 4) return;
  throw RasterError("GIF screen of " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                    " pixels is larger than its image data can fill: " + std::to_string(layout.imageDataBytes) +
                    " bytes in " + std::to_string(layout.frames.size()) + " frames");
}

// Walks the GIF blocks up to the trailer; throws on truncation, an unknown block or image
// data too short for the frame it declares.
GifLayout walkGif(std::span<const std::uint8_t> b, const DecodeOptions& options) {
  if (b.size() < 13) throw RasterError("GIF data ends early (truncated file)");
  GifLayout layout;
  layout.width = static_cast<int>(le16(b.data() + 6));
  layout.height = static_cast<int>(le16(b.data() + 8));
  checkPixelBound(layout.width, layout.height, options, "GIF");
  std::size_t at = 13;
  auto need = [&](std::size_t n) {
    if (b.size() - at < n) throw RasterError("GIF data ends early (truncated file)");
  };
  auto skipSubBlocks = [&] {
    std::uint64_t total = 0;
    for (;;) {
      need(1);
      const std::size_t n = b[at++];
      if (n == 0) return total;
      need(n);
      at += n;
      total += n;
    }
  };
  const std::uint8_t* globalPalette = nullptr;
  int globalSize = 0;
  if (b[10] & 0x80) {
    globalSize = 2 << (b[10] & 7);
    need(std::size_t(globalSize) * 3);
    globalPalette = b.data() + at;
    at += std::size_t(globalSize) * 3;
  }
  GifFrameInfo pending;  // what a graphic control extension says of the next frame
  for (;;) {
    need(1);
    const std::uint8_t introducer = b[at++];
    if (introducer == 0x3B) break;
    if (introducer == 0x21) {
      need(1);
      const std::uint8_t label = b[at++];
      if (label == 0xF9 && b.size() - at >= 6 && b[at] >= 4) {
        const std::uint8_t packed = b[at + 1];
        pending.disposal = (packed >> 2) & 7;
        pending.delayCentiseconds = static_cast<int>(le16(b.data() + at + 2));
        pending.transparent = (packed & 1) ? b[at + 4] : -1;
      }
      skipSubBlocks();
    } else if (introducer == 0x2C) {
      need(9);
      GifFrameInfo f = pending;
      pending = GifFrameInfo{};
      f.x = static_cast<int>(le16(b.data() + at));
      f.y = static_cast<int>(le16(b.data() + at + 2));
      f.width = static_cast<int>(le16(b.data() + at + 4));
      f.height = static_cast<int>(le16(b.data() + at + 6));
      // A frame may declare itself larger than the screen: it is bounded the same way.
      checkPixelBound(f.width, f.height, options, "GIF frame");
      const std::uint8_t packed = b[at + 8];
      f.interlaced = (packed & 0x40) != 0;
      at += 9;
      f.palette = globalPalette;
      f.paletteSize = globalSize;
      if (packed & 0x80) {
        f.paletteSize = 2 << (packed & 7);
        need(std::size_t(f.paletteSize) * 3);
        f.palette = b.data() + at;
        at += std::size_t(f.paletteSize) * 3;
      }
      need(1);
      f.minCodeSize = b[at++];
      if (f.minCodeSize < 2 || f.minCodeSize > 8) {
        throw RasterError("GIF frame " + std::to_string(layout.frames.size() + 1) +
                          " is invalid: LZW code size " + std::to_string(f.minCodeSize));
      }
      f.data = at;
      const std::uint64_t dataBytes = skipSubBlocks();
      const std::uint64_t pixels = std::uint64_t(f.width) * std::uint64_t(f.height);
      if (pixels > dataBytes * kMaxPixelsPerByte + 4096) {
        throw RasterError("GIF frame " + std::to_string(layout.frames.size() + 1) + " cannot hold the " +
                          std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels it declares: " +
                          std::to_string(dataBytes) + " bytes of image data");
      }
      layout.frames.push_back(f);
      layout.imageDataBytes += dataBytes;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", introducer);
      throw RasterError(std::string("GIF data is invalid: unknown block ") + hex + " at byte " +
                        std::to_string(at - 1));
    }
  }
  if (layout.frames.empty()) throw RasterError("GIF data holds no image");
  return layout;
}

// The rows of an interlaced frame in the order they are stored.
int interlacedRow(int stored, int height) {
  static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows = height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
    if (stored < rows) return start[pass] + stored * step[pass];
    stored -= rows;
  }
  return -1;
}

// Decodes a frame's LZW data onto the canvas. Codes past the last pixel are ignored; a
// stream that ends early leaves the rest of the frame as the canvas was.
void drawFrame(std::span<const std::uint8_t> b, const GifFrameInfo& f, RgbaImage& canvas, std::size_t frameNumber) {
  std::uint16_t prefix[4096];
  std::uint8_t suffix[4096];
  std::uint8_t stack[4097];
  const int clear = 1 << f.minCodeSize, endOfData = clear + 1;
  int codeSize = f.minCodeSize + 1, next = clear + 2, previous = -1;
  std::uint8_t first = 0;
  std::size_t at = f.data, blockLeft = 0;
  std::uint32_t bits = 0;
  int bitCount = 0;
  const std::uint64_t total = std::uint64_t(f.width) * std::uint64_t(f.height);
  std::uint64_t written = 0;
  auto put = [&](std::uint8_t index) {
    const int fx = static_cast<int>(written % std::uint64_t(f.width));
    const int stored = static_cast<int>(written / std::uint64_t(f.width));
    ++written;
    if (int(index) == f.transparent) return;
    const int cx = f.x + fx;
    const int cy = f.y + (f.interlaced ? interlacedRow(stored, f.height) : stored);
    if (cx >= canvas.width() || cy >= canvas.height() || cy < 0) return;
    std::uint8_t* p = canvas.row(cy) + std::size_t(cx) * 4;
    if (f.palette && index < f.paletteSize) {
      p[0] = f.palette[index * 3], p[1] = f.palette[index * 3 + 1], p[2] = f.palette[index * 3 + 2];
    } else {
      p[0] = p[1] = p[2] = 0;
    }
    p[3] = 255;
  };
  while (written < total) {
    while (bitCount < codeSize) {
      if (blockLeft == 0) {
        const std::size_t n = b[at++];  // the walk checked every sub-block
        if (n == 0) return;             // the data ends early
        blockLeft = n;
      }
      bits |= std::uint32_t(b[at++]) << bitCount;
      bitCount += 8;
      --blockLeft;
    }
    const int code = static_cast<int>(bits & ((1u << codeSize) - 1));
    bits >>= codeSize;
    bitCount -= codeSize;
    if (code == clear) {
      codeSize = f.minCodeSize + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code == endOfData) return;
    if (previous < 0) {
      if (code > clear) {
        throw RasterError("GIF frame " + std::to_string(frameNumber) + " is invalid: its image data is corrupt");
      }
      put(static_cast<std::uint8_t>(code));
      previous = code;
      first = static_cast<std::uint8_t>(code);
      continue;
    }
    int depth = 0;
    int c = code;
    if (code >= next) {
      if (code > next) {
        throw RasterError("GIF frame " + std::to_string(frameNumber) + " is invalid: its image data is corrupt");
      }
      stack[depth++] = first;
      c = previous;
    }
    while (c >= clear) {
      stack[depth++] = suffix[c];
      c = prefix[c];
    }
    stack[depth++] = static_cast<std::uint8_t>(c);
    first = static_cast<std::uint8_t>(c);
    while (depth > 0 && written < total) put(stack[--depth]);
    if (next < 4096) {
      prefix[next] = static_cast<std::uint16_t>(previous);
      suffix[next] = first;
      ++next;
      if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
    }
    previous = code;
  }
}

void clearRect(RgbaImage& canvas, const GifFrameInfo& f) {
  const int right = std::min(canvas.width(), f.x + f.width), bottom = std::min(canvas.height(), f.y + f.height);
  for (int y = f.y; y < bottom; ++y) {
    if (right > f.x) std::memset(canvas.row(y) + std::size_t(f.x) * 4, 0, std::size_t(right - f.x) * 4);
  }
}

}  // namespace

DecodedImage decodeGif(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  const GifLayout layout = walkGif(bytes, options);
  const std::int64_t frameCount = static_cast<std::int64_t>(layout.frames.size());
  std::uint64_t framePixels = 0;
  for (const GifFrameInfo& f : layout.frames) framePixels += std::uint64_t(f.width) * std::uint64_t(f.height);
  checkAnimationBound(layout.width, layout.height, frameCount, framePixels, options, "GIF");
  checkScreenBound(layout);
  DecodedImage result;
  result.frameCount = static_cast<int>(frameCount);
  RgbaImage canvas(layout.width, layout.height);  // transparent until frames are drawn
  RgbaImage restore;
  const std::size_t wanted = options.allFrames ? layout.frames.size() : 1;
  for (std::size_t i = 0; i < wanted; ++i) {
    const GifFrameInfo& f = layout.frames[i];
    if (i > 0) {
      const GifFrameInfo& previous = layout.frames[i - 1];
      if (previous.disposal == 2) {
        clearRect(canvas, previous);
      } else if (previous.disposal == 3 && !restore.isNull()) {
        canvas = std::move(restore);
        restore = RgbaImage();
      }
    }
    if (f.disposal == 3 && i + 1 < wanted) restore = canvas;
    drawFrame(bytes, f, canvas, i + 1);
    if (!options.allFrames) break;
    if (i == 0) result.image = canvas;
    if (i + 1 == wanted) {
      result.frames.push_back({std::move(canvas), f.delayCentiseconds * 10});
    } else {
      result.frames.push_back({canvas, f.delayCentiseconds * 10});
    }
  }
  if (!options.allFrames) result.image = std::move(canvas);
  return result;
}

}  // namespace raster_detail
}  // namespace toolkit
