// Colour and channel adjustments.
// Placeholder bodies until the family is written; every one of them leaves the layer unchanged.
#include "ops/operations.h"

namespace ombrel::ops {

void Contrast(uint32_t* pixels, uint32_t width, uint32_t height, int32_t contrast) {
  (void)pixels;
}

void HueSaturation(uint32_t* pixels, uint32_t width, uint32_t height, int32_t hue, int32_t saturation, int32_t lightness, int32_t edit) {
  (void)pixels;
}

void Invert(uint32_t* pixels, uint32_t width, uint32_t height) {
  (void)pixels;
}

void ExchangeChannels(uint32_t* pixels, uint32_t width, uint32_t height, int32_t red, int32_t green, int32_t blue) {
  (void)pixels;
}

void CutoffChannel(uint32_t* pixels, uint32_t width, uint32_t height, int32_t channel, int32_t cutoff) {
  (void)pixels;
}

void RangeChannel(uint32_t* pixels, uint32_t width, uint32_t height, int32_t channel, int32_t low, int32_t high) {
  (void)pixels;
}

void ChannelToRgb(uint32_t* pixels, uint32_t width, uint32_t height, int32_t sourceChannel, int32_t redStart, int32_t redEnd, int32_t greenStart, int32_t greenEnd, int32_t blueStart, int32_t blueEnd) {
  (void)pixels;
}

void Threshold(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t applyTo, int32_t threshold) {
  (void)pixels;
}

void Quantize(uint32_t* pixels, uint32_t width, uint32_t height, int32_t colours) {
  (void)pixels;
}

void GammaCurve(uint32_t* pixels, uint32_t width, uint32_t height, int32_t red, int32_t green, int32_t blue) {
  (void)pixels;
}

}  // namespace ombrel::ops
