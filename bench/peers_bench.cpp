// Our operations beside libvips and ImageMagick (MagickCore 6), called in-process on the same 256 x 256 RGBA
// picture: one row per family of comparable operations, each library once on one thread and once on every core.
// Every call does the whole work: the vips operation cache is off and each vips pipeline is computed into memory
// (vips is lazy and would otherwise compute nothing); ImageMagick computes eagerly. Before a library's first timed
// call, one checked call must give a 256 x 256 result that differs from the input picture (and, for the generators,
// is not one flat value), so that a mistyped option cannot turn a row into a measurement of nothing.
//
// After the benchmarks the program prints the side-by-side table (medians when --benchmark_repetitions is given)
// and the parameters each library was given; --table_out=FILE also writes both as Markdown into FILE, and
// --save_results=DIR writes every library's result of every family as DIR/<family>-<library>.png, to compare by eye.
#include <benchmark/benchmark.h>
#include <magick/MagickCore.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <vips/vips8>

#include "engine/executor.h"
#include "engine/registry.h"
#include "support/layer_fixtures.h"

#if __has_include("engine/thread_pool.h")
#include "engine/thread_pool.h"
#define OMBREL_PEERS_HAVE_POOL 1
#else
#define OMBREL_PEERS_HAVE_POOL 0
#endif

namespace ombrel {
namespace {

using vips::VImage;
using vips::VInterpolate;

constexpr int kSize = 256;
constexpr double kPi = 3.14159265358979323846;

// The worker count of the multi-threaded column: every core the machine reports.
int AllCores() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

void UseOurThreads(bool multi) {
#if OMBREL_PEERS_HAVE_POOL
  SetWorkerThreads(multi ? 0 : 1);
#else
  (void)multi;
#endif
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// ---- The picture ------------------------------------------------------------------------------------------------

// Words 0xAARRGGBB as bytes R, G, B, A, the order both libraries take.
std::vector<uint8_t> ToRgba(const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> bytes;
  for (uint32_t p : pixels) {
    for (int shift : {16, 8, 0, 24}) bytes.push_back(static_cast<uint8_t>(p >> shift));
  }
  return bytes;
}

const std::vector<uint8_t>& PictureRgba() {
  static const std::vector<uint8_t> bytes = [] {
    testing::TexturedLayers layers(kSize);
    return ToRgba(layers.buffers[0]);
  }();
  return bytes;
}

// True when a result is worth timing: not one flat value, and not the input picture unchanged.
bool LooksComputed(const uint8_t* bytes, size_t size, bool generator) {
  if (size == 0 || std::all_of(bytes, bytes + size, [&](uint8_t b) { return b == bytes[0]; })) return false;
  if (generator) return true;
  const std::vector<uint8_t>& in = PictureRgba();
  return size != in.size() || std::memcmp(bytes, in.data(), size) != 0;
}

// ---- libvips pipelines --------------------------------------------------------------------------------------------

using VipsPipeline = std::function<VImage(const VImage& in)>;

VImage Matrix(int width, int height, std::vector<double> values, double scale) {
  VImage mask = VImage::new_matrix(width, height, values.data(), static_cast<int>(values.size()));
  mask.set("scale", scale);
  return mask;
}

// The picture repeated on every side by half its size (512 x 512, the picture in the middle; computed only where a
// later step reads it): vips_affine and vips_mapim fill whatever lies outside their input with a background colour,
// where our operations wrap.
constexpr int kMargin = kSize / 2;
VImage Tiled(const VImage& in) {
  return in.embed(kMargin, kMargin, kSize + 2 * kMargin, kSize + 2 * kMargin,
                  VImage::option()->set("extend", VIPS_EXTEND_REPEAT));
}

// The picture turned about its centre by degrees, in a 256 x 256 window.
VImage Turned(const VImage& tiled, double degrees, const char* interpolator) {
  const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
  return tiled.affine({c, -s, s, c}, VImage::option()
                                         ->set("interpolate", VInterpolate::new_from_name(interpolator))
                                         ->set("oarea", std::vector<int>{0, 0, kSize, kSize})
                                         ->set("idx", -(kMargin + kSize / 2.0))
                                         ->set("idy", -(kMargin + kSize / 2.0))
                                         ->set("odx", kSize / 2.0)
                                         ->set("ody", kSize / 2.0));
}

// Resamples the picture through a map made in polar coordinates about the centre: the formula receives the radius
// and the angle (degrees) of every output pixel as float images and returns the radius and angle to read from.
using PolarFormula = std::function<std::pair<VImage, VImage>(const VImage& r, const VImage& a)>;
VImage PolarRemap(const VImage& in, const PolarFormula& formula) {
  const VImage offsets = VImage::xyz(kSize, kSize) - kSize / 2.0;
  const VImage polar = offsets.copy(VImage::option()->set("format", VIPS_FORMAT_COMPLEX)->set("bands", 1))
                           .polar()
                           .copy(VImage::option()->set("format", VIPS_FORMAT_FLOAT)->set("bands", 2));
  const auto [r, a] = formula(polar[0], polar[1]);
  const VImage index = r.bandjoin(a)
                           .copy(VImage::option()->set("format", VIPS_FORMAT_COMPLEX)->set("bands", 1))
                           .rect()
                           .copy(VImage::option()->set("format", VIPS_FORMAT_FLOAT)->set("bands", 2)) +
                       (kMargin + kSize / 2.0);
  return Tiled(in).mapim(index, VImage::option()->set("interpolate", VInterpolate::new_from_name("bilinear")));
}

// 1 inside the disc of radius 128, 0 outside.
VImage InsideDisc(const VImage& r) { return (r <= kSize / 2.0) / 255.0; }

VImage VipsGaussian(const VImage& in, double sigma) {
  return in.gaussblur(sigma, VImage::option()->set("min_ampl", 0.0251));
}

VImage VipsBox(const VImage& in) {
  return in.convsep(Matrix(9, 1, std::vector<double>(9, 1), 9),
                    VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
}

// The whole-pixel offsets our Motion Blur reads for Radius 50 at 45 degrees as an integer mask: sample l of
// -50 ... 50 is at (floor(l * c), floor(-l * s)) with c and s the float cosine and sine, counted once per sample.
VImage VipsMotion(const VImage& in) {
  const float c = std::cos(45 * 3.1415927f / 180), s = std::sin(45 * 3.1415927f / 180);
  constexpr int kRadius = 50, kReach = 36, kSide = 2 * kReach + 1;
  std::vector<double> mask(kSide * kSide, 0);
  for (int l = -kRadius; l <= kRadius; ++l) {
    const int dx = static_cast<int>(std::floor(static_cast<float>(l) * c));
    const int dy = static_cast<int>(std::floor(-static_cast<float>(l) * s));
    mask[(dy + kReach) * kSide + dx + kReach] += 1;
  }
  return in.conv(Matrix(kSide, kSide, mask, 2 * kRadius + 1),
                 VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
}

// Radial Blur 20 reads 41 samples at angles C * 180 / 256 degrees, C = -20 ... 20: the sum of 41 turned pictures.
VImage VipsRotational(const VImage& in) {
  const VImage tiled = Tiled(in);
  std::vector<VImage> turned;
  for (int c = -20; c <= 20; ++c) turned.push_back(Turned(tiled, c * 180.0 / kSize, "nearest"));
  return VImage::sum(turned).linear(1.0 / 41, 0, VImage::option()->set("uchar", true));
}

VImage VipsRotation(const VImage& in) { return Turned(Tiled(in), 45, "bilinear"); }

// Twirl 100, 100: the source angle is the angle plus t * sin(r / 128 * 2 pi) * 10 radians, t = max(0, 1 - r / 128).
VImage VipsSwirl(const VImage& in) {
  return PolarRemap(in, [](const VImage& r, const VImage& a) {
    const VImage t = (1.0 - r / (kSize / 2.0)) * InsideDisc(r);
    const VImage turn = (r * (720.0 / kSize)).sin() * t * (10 * 180 / kPi);
    return std::make_pair(r, a + turn);
  });
}

// Lens 100: the source radius is r + sin(r / 128 * pi) * 100 inside the disc of radius 128.
VImage VipsImplode(const VImage& in) {
  return PolarRemap(in, [](const VImage& r, const VImage& a) {
    return std::make_pair(r + (r * (360.0 / kSize)).sin() * InsideDisc(r) * 100.0, a);
  });
}

// In vips's HSV every band runs 0-255: the hue turns by half (180 degrees), saturation and value double.
VImage VipsHueSaturation(const VImage& in) {
  return in.colourspace(VIPS_INTERPRETATION_HSV)
      .linear({1, 2, 2, 1}, {128, 0, 0, 0})
      .remainder_const({256, 512, 512, 512})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_HSV))
      .colourspace(VIPS_INTERPRETATION_sRGB);
}

VImage VipsDilate(const VImage& in) { return in.rank(21, 1, 20).rank(1, 21, 20); }

VImage VipsGamma(const VImage& in) {
  const VImage table = (VImage::identity(VImage::option()->set("bands", 4)) / 255.0).pow({2.5, 0.5, 1.5, 1}) * 255.0;
  return in.maplut(table.cast(VIPS_FORMAT_UCHAR));
}

VImage VipsPlasma(const VImage&) { return VImage::fractsurf(kSize, kSize, 2.5); }

// ---- ImageMagick calls ------------------------------------------------------------------------------------------

// A MagickCore call on the picture: in-place calls get a private copy and return it, the others return a new image.
using MagickCall = std::function<Image*(Image* image, ExceptionInfo* exception)>;

Image* MagickMorphology(Image* image, MorphologyMethod method, const char* kernelText, bool normalise,
                        ExceptionInfo* exception) {
  KernelInfo* kernel = AcquireKernelInfo(kernelText);
  if (kernel == nullptr) return nullptr;
  if (normalise) ScaleKernelInfo(kernel, 1.0, NormalizeValue);
  Image* out = MorphologyImage(image, method, 1, kernel, exception);
  DestroyKernelInfo(kernel);
  return out;
}

Image* MagickBox(Image* image, ExceptionInfo* x) {
  return MagickMorphology(image, ConvolveMorphology, "Rectangle:9x1;Rectangle:1x9", true, x);
}

Image* MagickRotation(Image* image, ExceptionInfo* x) {
  const double angle = 45;
  return DistortImage(image, ScaleRotateTranslateDistortion, 1, &angle, MagickFalse, x);
}

Image* MagickQuantize(Image* image, ExceptionInfo*) {
  QuantizeInfo* info = AcquireQuantizeInfo(nullptr);
  info->number_colors = 64;
  info->dither = MagickFalse;
  info->dither_method = NoDitherMethod;
  const MagickBooleanType ok = QuantizeImage(info, image);
  DestroyQuantizeInfo(info);
  return ok ? image : nullptr;
}

Image* MagickDilate(Image* image, ExceptionInfo* x) {
  return MagickMorphology(image, DilateMorphology, "Rectangle:21x1;Rectangle:1x21", false, x);
}

Image* MagickPlasma(Image*, ExceptionInfo* x) {
  ImageInfo* info = AcquireImageInfo();
  std::snprintf(info->filename, sizeof info->filename, "plasma:fractal");
  CloneString(&info->size, "256x256");
  Image* out = ReadImage(info, x);
  DestroyImageInfo(info);
  return out;
}

// ---- The families -----------------------------------------------------------------------------------------------

struct Family {
  std::string key;    // benchmark name part
  std::string title;  // table row
  uint32_t id;        // our operation
  std::vector<int32_t> values;
  std::string ours;
  VipsPipeline vips;  // empty where libvips has nothing comparable
  std::string vipsText;
  MagickCall magick;
  bool magickInPlace;
  std::string magickText;
  bool generator = false;  // makes a picture rather than changing one
};

// Our Gaussian Blur's reach for a Radius: the kernel is the unit normal density sampled at (i - 128) * d / 128 with
// d = (1 - cbrt(Radius / 255)) * 127, so sigma is 128 / d pixels, cut where the density falls to 0.01 (0.0251 of
// its peak). Computed in double for the labels; the operation itself does this in float.
Family Gaussian(const std::string& key, int radius) {
  const double d = (1 - std::cbrt(radius / 255.0)) * 127, sigma = 128 / d;
  int e = 0;
  while (e + 1 < 128 && std::exp(-0.5 * std::pow((e + 1) * d / 128, 2)) / std::sqrt(2 * kPi) > 0.01) ++e;
  return {.key = key,
          .title = Format("Gaussian blur, sigma %.1f", sigma),
          .id = 51,
          .values = {radius},
          .ours = Format("Gaussian Blur, Radius %.0f (sigma %.2f px, %.0f taps per pass)", radius, sigma, 2 * e + 1),
          .vips = [sigma](const VImage& in) { return VipsGaussian(in, sigma); },
          .vipsText = Format("vips_gaussblur, sigma %.2f, min_ampl 0.0251 (the same cut)", sigma),
          .magick = [sigma, e](Image* image, ExceptionInfo* x) { return BlurImage(image, e, sigma, x); },
          .magickInPlace = false,
          .magickText = Format("BlurImage (separable), radius %.0f, sigma %.2f", e, sigma)};
}

std::vector<Family> MakeFamilies() {
  std::vector<Family> f = {Gaussian("GaussianSmall", 1), Gaussian("GaussianWide", 200)};
  f.push_back({.key = "Box",
               .title = "Box blur 9 x 9",
               .id = 15,
               .values = {4},
               .ours = "Area Blur, Radius 4 (all 81 pixels of the 9 x 9 square)",
               .vips = VipsBox,
               .vipsText = "vips_convsep, 9-tap uniform integer mask",
               .magick = MagickBox,
               .magickInPlace = false,
               .magickText = "MorphologyImage Convolve, Rectangle:9x1 then Rectangle:1x9, normalised"});
  f.push_back({.key = "Motion",
               .title = "Motion blur, 101 samples at 45 degrees",
               .id = 18,
               .values = {50, 45},
               .ours = "Motion Blur, Radius 50, Angle 45 (101 whole-pixel samples on a line)",
               .vips = VipsMotion,
               .vipsText = "vips_conv, integer mask holding the same 101 samples (73 x 73)",
               .magick = [](Image* image, ExceptionInfo* x) { return MotionBlurImage(image, 50, 50, -45, x); },
               .magickInPlace = false,
               .magickText = "MotionBlurImage, radius 50 (101 taps), sigma 50, angle -45 (the same line)"});
  f.push_back({.key = "Rotational",
               .title = "Rotational blur, 28 degree arc",
               .id = 19,
               .values = {20},
               .ours = "Radial Blur, Radius 20 (41 whole-pixel samples on an arc of 28.125 degrees)",
               .vips = VipsRotational,
               .vipsText = "vips_sum of 41 vips_affine turns across the same arc (nearest pixel, wrapping), / 41",
               .magick = [](Image* image, ExceptionInfo* x) { return RotationalBlurImage(image, 28.125, x); },
               .magickInPlace = false,
               .magickText = "RotationalBlurImage, 28.125 degrees"});
  f.push_back({.key = "Rotation",
               .title = "Rotation 45 degrees",
               .id = 48,
               .values = {45},
               .ours = "Rotate, Angle 45 (bilinear, wrapping)",
               .vips = VipsRotation,
               .vipsText = "vips_affine, 45 degrees about the centre, bilinear, 256 x 256 window, wrapping",
               .magick = MagickRotation,
               .magickInPlace = false,
               .magickText = "DistortImage ScaleRotateTranslate 45, point filter with bilinear interpolation, tiled"});
  f.push_back({.key = "Swirl",
               .title = "Swirl",
               .id = 11,
               .values = {100, 100},
               .ours = "Twirl, Amplitude 100, Periods 100",
               .vips = VipsSwirl,
               .vipsText = "the same polar map from vips arithmetic (polar, sin, rect) into vips_mapim, bilinear",
               .magick = [](Image* image, ExceptionInfo* x) { return SwirlImage(image, 360, x); },
               .magickInPlace = false,
               .magickText = "SwirlImage, 360 degrees, bilinear"});
  f.push_back({.key = "Implode",
               .title = "Implode (lens)",
               .id = 12,
               .values = {100},
               .ours = "Lens, Amplitude 100",
               .vips = VipsImplode,
               .vipsText = "the same polar map from vips arithmetic into vips_mapim, bilinear",
               .magick = [](Image* image, ExceptionInfo* x) { return ImplodeImage(image, 0.5, x); },
               .magickInPlace = false,
               .magickText = "ImplodeImage, amount 0.5, bilinear"});
  f.push_back(
      {.key = "HueSaturation",
       .title = "Hue/saturation",
       .id = 23,
       .values = {180, 200, 200, 0},
       .ours = "Hue/Saturation, Hue 180, Saturation 200, Lightness 200, Master (HSV)",
       .vips = VipsHueSaturation,
       .vipsText = "vips_colourspace to HSV, hue + 180 degrees, saturation and value x 2, back to sRGB",
       .magick = [](Image* image, ExceptionInfo*) { return ModulateImage(image, "200,200,200") ? image : nullptr; },
       .magickInPlace = true,
       .magickText = "ModulateImage 200,200,200 (brightness and saturation x 2, hue + 180 degrees; HSL)"});
  f.push_back(
      {.key = "Quantize",
       .title = "Quantize to 64 colours",
       .id = 45,
       .values = {64},
       .ours = "Quantize, 64 colours (median cut, no dithering)",
       .vips = nullptr,
       .vipsText = "none: its quantiser (libimagequant) is reachable only inside the palette PNG and GIF writers",
       .magick = MagickQuantize,
       .magickInPlace = true,
       .magickText = "QuantizeImage, 64 colours, no dithering"});
  // Maximum 100: r = 10, so 11 taps on each side, and the outer pair has the weight of r's fraction, 0.
  f.push_back({.key = "Dilate",
               .title = "Dilate 21 x 21",
               .id = 43,
               .values = {100},
               .ours = "Maximum, Radius 100 (a 21 x 21 square; 23 taps per pass, the outer pair weighted 0)",
               .vips = VipsDilate,
               .vipsText = "vips_rank maximum, 21 x 1 then 1 x 21",
               .magick = MagickDilate,
               .magickInPlace = false,
               .magickText = "MorphologyImage Dilate, Rectangle:21x1 then Rectangle:1x21"});
  f.push_back(
      {.key = "Gamma",
       .title = "Gamma per channel",
       .id = 46,
       .values = {250, 50, 150},
       .ours = "Gamma Curve, 250 / 50 / 150 (exponents 2.5, 0.5, 1.5)",
       .vips = VipsGamma,
       .vipsText = "vips_maplut through a 256-entry table made from vips_identity and vips_pow_const",
       .magick = [](Image* image, ExceptionInfo*) { return GammaImage(image, "0.4,2,0.666667") ? image : nullptr; },
       .magickInPlace = true,
       .magickText = "GammaImage 0.4,2,0.666667 (its gamma is 1 / exponent)"});
  f.push_back({.key = "Plasma",
               .title = "Plasma",
               .id = 4,
               .values = {3, 50, 50},
               .ours = "Fractalplasma, Grain 50, Decrease 50 (red, green and blue)",
               .vips = VipsPlasma,
               .vipsText = "vips_fractsurf, dimension 2.5 (a fractal surface made through FFTs; libvips has no plasma)",
               .magick = MagickPlasma,
               .magickInPlace = false,
               .magickText = "ReadImage plasma:fractal, 256 x 256",
               .generator = true});
  return f;
}

const std::vector<Family>& Families() {
  static const std::vector<Family> families = MakeFamilies();
  return families;
}

// ---- Running ----------------------------------------------------------------------------------------------------

std::unique_ptr<VImage> g_vipsInput;
Image* g_magickInput = nullptr;
std::map<std::string, std::string> g_failures;  // benchmark name -> why it did not run
std::string g_saveDirectory;                    // --save_results

std::string SavePath(const Family& f, const char* library) {
  return g_saveDirectory + "/" + f.key + "-" + library + ".png";
}

void Fail(benchmark::State& state, const std::string& name, const std::string& why) {
  g_failures[name] = why;
  state.SkipWithError(why.c_str());
}

std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::string MagickError(ExceptionInfo* exception) {
  std::string text = "MagickCore call failed";
  if (exception->reason != nullptr) text += std::string(": ") + exception->reason;
  if (exception->description != nullptr) text += std::string(" (") + exception->description + ")";
  return text;
}

void RunOurs(benchmark::State& state, const std::string& name, const Family& f, bool multi) {
  UseOurThreads(multi);
  testing::TexturedLayers layers(kSize);
  std::vector<uint8_t> bytes = testing::EncodeParameters(f.id, f.values);
  bytes.push_back(0);
  const std::vector<uint32_t> pristine = layers.buffers[0];
  RandomState random = 1;
  InvokeOperation(f.id, 0, bytes.data(), layers.set, &random);
  if (layers.buffers[0] == pristine) return Fail(state, name, "the operation left the picture unchanged");
  if (!g_saveDirectory.empty() && !multi) {
    std::vector<uint8_t> rgba = ToRgba(layers.buffers[0]);
    try {
      VImage::new_from_memory(rgba.data(), rgba.size(), kSize, kSize, 4, VIPS_FORMAT_UCHAR)
          .pngsave(SavePath(f, "ombrel").c_str());
    } catch (const vips::VError& error) {
      std::fprintf(stderr, "peers_bench: %s\n", OneLine(error.what()).c_str());
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(pristine.begin(), pristine.end(), layers.buffers[0].begin());
    state.ResumeTiming();
    InvokeOperation(f.id, 0, bytes.data(), layers.set, &random);
    benchmark::DoNotOptimize(layers.buffers[0][0]);
  }
  UseOurThreads(false);
}

void RunVips(benchmark::State& state, const std::string& name, const Family& f, bool multi) {
  vips_concurrency_set(multi ? AllCores() : 1);
  try {
    const VImage out = f.vips(*g_vipsInput).copy_memory();
    if (out.width() != kSize || out.height() != kSize) return Fail(state, name, "the result is not 256 x 256");
    if (!LooksComputed(static_cast<const uint8_t*>(out.data()), VIPS_IMAGE_SIZEOF_IMAGE(out.get_image()),
                       f.generator)) {
      return Fail(state, name, "the result is flat or equal to the input");
    }
    if (!g_saveDirectory.empty() && !multi) out.pngsave(SavePath(f, "vips").c_str());
    for (auto _ : state) {
      VImage result = f.vips(*g_vipsInput).copy_memory();
      benchmark::DoNotOptimize(result.data());
      state.PauseTiming();
      result = VImage();
      state.ResumeTiming();
    }
  } catch (const vips::VError& error) {
    Fail(state, name, OneLine(error.what()));
  }
}

void RunMagick(benchmark::State& state, const std::string& name, const Family& f, bool multi) {
  SetMagickResourceLimit(ThreadResource, multi ? AllCores() : 1);
  ExceptionInfo* exception = AcquireExceptionInfo();
  // A private copy whose pixels are already its own, so that the copy-on-write happens outside the timing.
  auto privateCopy = [&]() {
    Image* copy = CloneImage(g_magickInput, 0, 0, MagickTrue, exception);
    if (copy != nullptr) GetAuthenticPixels(copy, 0, 0, 1, 1, exception);
    return copy;
  };
  // Runs the call once; null when it failed (the private copy, if any, already released).
  auto call = [&]() {
    Image* work = f.magickInPlace ? privateCopy() : g_magickInput;
    Image* out = work != nullptr ? f.magick(work, exception) : nullptr;
    if (out == nullptr && f.magickInPlace && work != nullptr) DestroyImage(work);
    return out;
  };

  Image* out = call();
  std::string failure = out == nullptr ? MagickError(exception) : "";
  if (out != nullptr) {
    std::vector<uint8_t> rgba(kSize * kSize * 4);
    const bool whole = out->columns == kSize && out->rows == kSize &&
                       ExportImagePixels(out, 0, 0, kSize, kSize, "RGBA", CharPixel, rgba.data(), exception);
    if (!whole) failure = "the result is not 256 x 256";
    if (whole && !LooksComputed(rgba.data(), rgba.size(), f.generator)) {
      failure = "the result is flat or equal to the input";
    }
    if (failure.empty() && !g_saveDirectory.empty() && !multi) {
      ImageInfo* info = AcquireImageInfo();
      std::snprintf(out->filename, sizeof out->filename, "png:%s", SavePath(f, "magick").c_str());
      WriteImage(info, out);
      DestroyImageInfo(info);
    }
    DestroyImage(out);
  }
  if (!failure.empty()) {
    Fail(state, name, failure);
  } else {
    for (auto _ : state) {
      if (f.magickInPlace) state.PauseTiming();
      Image* work = f.magickInPlace ? privateCopy() : g_magickInput;
      if (f.magickInPlace) state.ResumeTiming();
      Image* result = work != nullptr ? f.magick(work, exception) : nullptr;
      if (result == nullptr) {
        if (f.magickInPlace && work != nullptr) DestroyImage(work);
        Fail(state, name, MagickError(exception));
        break;
      }
      state.PauseTiming();
      DestroyImage(result);
      state.ResumeTiming();
    }
  }
  DestroyExceptionInfo(exception);
}

enum Library { kOurs, kVips, kMagick, kLibraries };
const char* const kLibraryKey[kLibraries] = {"ombrel", "vips", "magick"};

std::string BenchmarkName(const Family& f, int library, bool multi) {
  return "Peers/" + f.key + "/" + kLibraryKey[library] + (multi ? "/mt" : "/st");
}

bool Available(const Family& f, int library, bool multi) {
  if (library == kOurs) return !multi || OMBREL_PEERS_HAVE_POOL;
  if (library == kVips) return static_cast<bool>(f.vips);
  return static_cast<bool>(f.magick);
}

// Single-threaded runs first, so that no library's idle worker threads are still spinning while another library
// runs on one core.
void RegisterAll() {
  for (bool multi : {false, true}) {
    for (const Family& f : Families()) {
      for (int library = 0; library < kLibraries; ++library) {
        if (!Available(f, library, multi)) continue;
        const std::string name = BenchmarkName(f, library, multi);
        const Family* family = &f;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [name, family, library, multi](benchmark::State& state) {
                                       if (library == kOurs) RunOurs(state, name, *family, multi);
                                       if (library == kVips) RunVips(state, name, *family, multi);
                                       if (library == kMagick) RunMagick(state, name, *family, multi);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
  }
}

// ---- The table --------------------------------------------------------------------------------------------------

// Keeps every run's wall time (the median aggregate when there are repetitions) while the console shows progress.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medians_[name] = run.GetAdjustedRealTime();
      } else {
        singles_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Milliseconds, or a negative value when the benchmark did not run or failed.
  double Time(const std::string& name) const {
    if (g_failures.count(name)) return -1;
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    if (auto s = singles_.find(name); s != singles_.end()) return s->second;
    return -1;
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
};

std::string Milliseconds(double ms) {
  if (ms < 0) return "-";
  return Format(ms < 1 ? "%.3f" : ms < 10 ? "%.2f" : ms < 100 ? "%.1f" : "%.0f", ms);
}

// How our time compares with the fastest peer's: "2.5x faster" or "1.3x slower".
std::string Lead(double ours, double vips, double magick) {
  double best = -1;
  for (double t : {vips, magick}) {
    if (t >= 0 && (best < 0 || t < best)) best = t;
  }
  if (ours <= 0 || best < 0) return "-";
  return best >= ours ? Format("%.1fx faster", best / ours) : Format("%.1fx slower", ours / best);
}

std::string Table(const TableReporter& times) {
  const std::string n = std::to_string(AllCores()) + " threads";
  std::string t = "| Family | Ombrel, 1 thread | libvips, 1 thread | ImageMagick, 1 thread | Ombrel, " + n +
                  " | libvips, " + n + " | ImageMagick, " + n + " | Ombrel vs fastest peer, 1 thread | " +
                  "Ombrel vs fastest peer, " + n + " |\n|---|---:|---:|---:|---:|---:|---:|---|---|\n";
  for (const Family& f : Families()) {
    double st[kLibraries], mt[kLibraries];
    for (int library = 0; library < kLibraries; ++library) {
      st[library] = times.Time(BenchmarkName(f, library, false));
      mt[library] = times.Time(BenchmarkName(f, library, true));
    }
    t += "| " + f.title;
    for (double ms : st) t += " | " + Milliseconds(ms);
    for (double ms : mt) t += " | " + Milliseconds(ms);
    t += " | " + Lead(st[kOurs], st[kVips], st[kMagick]) + " | " + Lead(mt[kOurs], mt[kVips], mt[kMagick]) + " |\n";
  }
  t += "\nMilliseconds of wall time per call on the same 256 x 256 RGBA picture (the median of the repetitions when";
  t += " there are several); - where a library has nothing comparable or the call failed.";
#if !OMBREL_PEERS_HAVE_POOL
  t += " Our engine has no worker threads in this build, so it has no multi-threaded column.";
#endif
  t += "\n\n| Family | Ombrel | libvips | ImageMagick |\n|---|---|---|---|\n";
  for (const Family& f : Families()) {
    t += "| " + f.title + " | " + f.ours + " | " + f.vipsText + " | " + f.magickText + " |\n";
  }
  t += "\nEdges: ours wrap; ImageMagick is set to tile; libvips's resamplers read the picture repeated on every side";
  t += " (vips_embed), its filters extend the edge pixels. libvips's operation cache is off; ImageMagick works in 16";
  t += " bits per channel (Q16).\n";
  if (!g_failures.empty()) {
    t += "\nFailed:\n";
    for (const auto& [name, why] : g_failures) t += "- " + name + ": " + why + "\n";
  }
  return t;
}

}  // namespace
}  // namespace ombrel

int main(int argc, char** argv) {
  using namespace ombrel;
  std::string tableOut;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--table_out=", 12) == 0) {
      tableOut = argv[i] + 12;
    } else if (std::strncmp(argv[i], "--save_results=", 15) == 0) {
      g_saveDirectory = argv[i] + 15;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());

  if (VIPS_INIT(argv[0])) {
    std::fprintf(stderr, "peers_bench: libvips did not start: %s\n", vips_error_buffer());
    return 1;
  }
  vips_cache_set_max(0);
  MagickCoreGenesis(argv[0], MagickFalse);

  const std::vector<uint8_t>& rgba = PictureRgba();
  ExceptionInfo* exception = AcquireExceptionInfo();
  g_magickInput = ConstituteImage(kSize, kSize, "RGBA", CharPixel, rgba.data(), exception);
  if (g_magickInput == nullptr) {
    std::fprintf(stderr, "peers_bench: ImageMagick did not take the picture: %s\n", MagickError(exception).c_str());
    return 1;
  }
  DestroyExceptionInfo(exception);
  SetImageVirtualPixelMethod(g_magickInput, TileVirtualPixelMethod);
  g_magickInput->interpolate = BilinearInterpolatePixel;
  g_magickInput->filter = PointFilter;
  try {
    g_vipsInput = std::make_unique<VImage>(
        VImage::new_from_memory(const_cast<uint8_t*>(rgba.data()), rgba.size(), kSize, kSize, 4, VIPS_FORMAT_UCHAR)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
  } catch (const vips::VError& error) {
    std::fprintf(stderr, "peers_bench: libvips did not take the picture: %s\n", error.what());
    return 1;
  }

  RegisterAll();
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::string table = Table(reporter);
  std::printf("\n%s", table.c_str());
  bool written = true;
  if (!tableOut.empty()) {
    FILE* file = std::fopen(tableOut.c_str(), "w");
    written = file != nullptr && std::fputs(table.c_str(), file) >= 0;
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) std::fprintf(stderr, "peers_bench: cannot write %s\n", tableOut.c_str());
  }

  g_vipsInput.reset();
  DestroyImage(g_magickInput);
  MagickCoreTerminus();
  vips_shutdown();
  return written ? 0 : 1;
}
