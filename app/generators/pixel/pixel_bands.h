#pragma once
// What the pixel generators share beyond the colour maths: filling rows in bands on the worker
// pool, and the checked steps from a real to a pixel index or a byte.
//
// A generator whose every pixel is a function of that pixel alone fills its rows in bands; the
// bytes are the same on any number of threads.
#include <cstdint>
#include <functional>

namespace kestrune {

// Calls rows(top, bottom) for consecutive bands covering rows 0..height - 1. The calling
// thread works through bands too, helped by up to pixelBandThreads() - 1 jobs on the worker
// pool; it returns when every band is done. An exception thrown by a band is thrown again
// here, on the calling thread, once every band has ended.
void fillRowBands(int height, int width, const std::function<void(int top, int bottom)>& rows);

// The number of threads fillRowBands uses at the most; 0 (the default) takes the worker
// pool's size. For benchmarks and tests that compare thread counts.
int pixelBandThreads();
void setPixelBandThreads(int threads);

// floor(v), ceil(v) and round(v) (half away from zero) as integers, saturated to 64 bits.
// Throw std::domain_error naming `what` for a value that is not finite.
std::int64_t floorIndex(double v, const char* what);
std::int64_t ceilIndex(double v, const char* what);
std::int64_t roundIndex(double v, const char* what);

// round(v) held to 0..255. Throws std::domain_error naming `what` for a value that is not
// finite.
int channelByte(double v, const char* what);

// v itself; throws std::domain_error naming `what` when it is not finite.
double finiteOrFail(double v, const char* what);

// An anti-aliased disc of the straight colour (red, green, blue) at opacity o over a w x h
// premultiplied buffer: the pixels of columns floor(cx - r - 1) to ceil(cx + r + 1) and the
// rows likewise, clipped to the image, get `compositeOver` with o times clamp(r - d + 0.5, 0, 1),
// where d is the distance from (cx, cy) to (x + offset, y + offset) (offset 0.5 measures to
// pixel centres, 0 to integer positions). Nothing for o <= 0. Throws std::domain_error for a
// centre or radius that is not finite.
void overDisc(std::uint8_t* bytes, int w, int h, double cx, double cy, double r, int red, int green, int blue, double o,
              double offset);

}  // namespace kestrune
