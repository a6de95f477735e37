// Lighting, mixing and copying.
// Placeholder bodies until the family is written; every one of them leaves the layer unchanged.
#include "ops/operations.h"

namespace ombrel::ops {

void Phong(uint32_t* pixels, uint32_t width, uint32_t height, int32_t sourceChannel, int32_t red, int32_t green, int32_t blue, int32_t light, int32_t reflection, int32_t ambient) {
  (void)pixels;
}

void Bump(uint32_t* pixels, uint32_t width, uint32_t height, int32_t light) {
  (void)pixels;
}

void MixLayers(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixWith, int32_t source, int32_t add) {
  (void)pixels;
}

void MultiplyLayers(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* multiplyWith) {
  (void)pixels;
}

void MixWithMap(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, uint32_t* mapLayer, int32_t mapChannel) {
  (void)pixels;
}

void Copy(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* destination) {
  (void)pixels;
}

void MixChannels(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, int32_t outputChannel, int32_t mixChannel, int32_t source, int32_t add) {
  (void)pixels;
}

void MultiplyChannels(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* mixLayer, int32_t outputChannel, int32_t mixChannel) {
  (void)pixels;
}

void CopyChannel(uint32_t* pixels, uint32_t width, uint32_t height, uint32_t* destination, int32_t sourceChannel, int32_t destinationChannel) {
  (void)pixels;
}

void Import(uint32_t* pixels, uint32_t width, uint32_t height, const uint8_t* image) {
  (void)pixels;
}

}  // namespace ombrel::ops
