// The 53 operation functions. Each works in place on the target layer's pixels (width x height, rows top first)
// and receives its parameters in descriptor order; see the operation table (catalog.cpp) for ranges and defaults.
//
// Types of the parameters: Integer, RgbChannel, Channel, HueRange and Constant arrive as int32_t (one-byte values
// zero-extended), ApplyTo as its channel mask, Layer as that layer's pixels in the same layer set (it may be the
// target itself), EmbeddedImage as the address of the embedded 256 x 256 picture. Operations that draw random
// numbers take the RandomState last.
//
// Operation functions keep no state between calls: the live preview runs them on two threads at once.
#pragma once

#include <cstdint>

#include "engine/random.h"

namespace ombrel::ops {

// Generators (generators.cpp)
void EnvironmentMap(uint32_t* pixels, uint32_t width, uint32_t height, int32_t size, uint32_t applyTo);
void Sineplasma(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t xPeriod,
                int32_t xOffset, int32_t yPeriod, int32_t yOffset);
void Subplasma(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t blockSize,
               RandomState* random);
void Fractalplasma(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t grain,
                   int32_t decrease, RandomState* random);
void LensFlare(uint32_t* pixels, uint32_t width, uint32_t height, int32_t linear, int32_t gauss, int32_t mix,
               int32_t ringSize, int32_t ringWidth);
void Noise(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amount, int32_t turbulence,
           RandomState* random);
void Brick(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t horizontal, int32_t vertical,
           int32_t spacing, int32_t edgeGrain, int32_t shift, RandomState* random);
void Crystallize(uint32_t* pixels, uint32_t width, uint32_t height, int32_t cells, RandomState* random);
void Cells(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t amount, int32_t intensity,
           RandomState* random);
void MandelbrotFractal(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t zoom,
                       int32_t positionX, int32_t positionY);

// Geometry (geometry.cpp)
void Offset(uint32_t* pixels, uint32_t width, uint32_t height, int32_t xOffset, int32_t yOffset);
void FlipX(uint32_t* pixels, uint32_t width, uint32_t height);
void FlipY(uint32_t* pixels, uint32_t width, uint32_t height);
void Rotate90Clockwise(uint32_t* pixels, uint32_t width, uint32_t height);
void Rotate90AntiClockwise(uint32_t* pixels, uint32_t width, uint32_t height);
void Rotate180(uint32_t* pixels, uint32_t width, uint32_t height);
void Rotate(uint32_t* pixels, uint32_t width, uint32_t height, int32_t angle);
// Tile Horizontal (direction 0) and Tile Vertical (direction 1).
void Tile(uint32_t* pixels, uint32_t width, uint32_t height, int32_t tiles, int32_t shift, int32_t direction);

// Blur and sharpen (blur.cpp)
// Area Blur; Blur is Area Blur with radius 1.
void AreaBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius);
void Sharpen(uint32_t* pixels, uint32_t width, uint32_t height, int32_t factor);
void MotionBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t angle);
// Radial Blur (variant 0) and Zoom Blur (variant 1).
void RadialBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t variant);
void Maximum(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius);
void GaussianBlur(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius);

// Colour and channel adjustments (colour.cpp)
void Contrast(uint32_t* pixels, uint32_t width, uint32_t height, int32_t contrast);
void HueSaturation(uint32_t* pixels, uint32_t width, uint32_t height, int32_t hue, int32_t saturation,
                   int32_t lightness, int32_t edit);
void Invert(uint32_t* pixels, uint32_t width, uint32_t height);
void ExchangeChannels(uint32_t* pixels, uint32_t width, uint32_t height, int32_t red, int32_t green, int32_t blue);
void CutoffChannel(uint32_t* pixels, uint32_t width, uint32_t height, int32_t channel, int32_t cutoff);
void RangeChannel(uint32_t* pixels, uint32_t width, uint32_t height, int32_t channel, int32_t low, int32_t high);
void ChannelToRgb(uint32_t* pixels, uint32_t width, uint32_t height, int32_t sourceChannel, int32_t redStart,
                  int32_t redEnd, int32_t greenStart, int32_t greenEnd, int32_t blueStart, int32_t blueEnd);
void Threshold(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t threshold);
void Quantize(uint32_t* pixels, uint32_t width, uint32_t height, int32_t colours);
void GammaCurve(uint32_t* pixels, uint32_t width, uint32_t height, int32_t red, int32_t green, int32_t blue);

// Lighting, mixing and copying (lighting.cpp)
void Phong(uint32_t* pixels, uint32_t width, uint32_t height, int32_t sourceChannel, int32_t red, int32_t green,
           int32_t blue, int32_t light, int32_t reflection, int32_t ambient);
void Bump(uint32_t* pixels, uint32_t width, uint32_t height, int32_t light);
void MixLayers(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixWith, int32_t source, int32_t add);
void MultiplyLayers(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* multiplyWith);
void MixWithMap(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, uint32_t* mapLayer,
                int32_t mapChannel);
// Copy: the target is the source; destination is the layer that changes.
void Copy(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* destination);
void MixChannels(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, int32_t outputChannel,
                 int32_t mixChannel, int32_t source, int32_t add);
void MultiplyChannels(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, int32_t outputChannel,
                      int32_t mixChannel);
// Copy Channel: the target is the source; destination is the layer that changes.
void CopyChannel(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* destination, int32_t sourceChannel,
                 int32_t destinationChannel);
void Import(uint32_t* pixels, uint32_t width, uint32_t height, const uint8_t* image);

// Distortion (distortion.cpp)
void Twirl(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amplitude, int32_t periods);
void Lens(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amplitude);
void Sinedistort(uint32_t* pixels, uint32_t width, uint32_t height, int32_t xPeriod, int32_t xOffset,
                 int32_t xTurbulence, int32_t yPeriod, int32_t yOffset, int32_t yTurbulence);
void Diffuse(uint32_t* pixels, uint32_t width, uint32_t height, RandomState* random);
void MapDistort(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mapLayer, int32_t mapChannel,
                int32_t xAmplitude, int32_t yAmplitude);
void Twist(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amplitude);

// The scaled replay's versions (engine/sizes.h) of the operations whose look depends on the layer size, for layers
// of 256 * s pixels a side with s from 2 to 16 (read from the width). Each draws from the RandomState exactly what
// its document version draws at 256 x 256. The other operations give the document's look at any size as they are.
void EnvironmentMapScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t size, uint32_t applyTo);
void SineplasmaScaled(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t xPeriod,
                      int32_t xOffset, int32_t yPeriod, int32_t yOffset);
void FractalplasmaScaled(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t grain,
                         int32_t decrease, RandomState* random);
void LensFlareScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t linear, int32_t gauss, int32_t mix,
                     int32_t ringSize, int32_t ringWidth);
void NoiseScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t amount, int32_t turbulence,
                 RandomState* random);
void BrickScaled(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t horizontal,
                 int32_t vertical, int32_t spacing, int32_t edgeGrain, int32_t shift, RandomState* random);
void OffsetScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t xOffset, int32_t yOffset);
void TileScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t tiles, int32_t shift, int32_t direction);
void DiffuseScaled(uint32_t* pixels, uint32_t width, uint32_t height, RandomState* random);
void AreaBlurScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius);
void SharpenScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t factor);
void MotionBlurScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t angle);
void RadialBlurScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius, int32_t variant);
void MaximumScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius);
void GaussianBlurScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t radius);
void QuantizeScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t colours);
void BumpScaled(uint32_t* pixels, uint32_t width, uint32_t height, int32_t light);
void ImportScaled(uint32_t* pixels, uint32_t width, uint32_t height, const uint8_t* image);

}  // namespace ombrel::ops
