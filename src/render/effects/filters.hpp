#pragma once
/// One-pole low-pass and high-pass filters, fixed or following a song parameter.

#include <span>

namespace melodrome::render {

/// Low-pass at `cutoff_hz` (below 0 or NaN is 0, which gives silence), both
/// channels, its state kept from block to block.
class LowpassEffect {
 public:
  LowpassEffect(float cutoff_hz, float sample_rate);
  void process(std::span<float> frames);
  /// A new cutoff from the next frame on; the state stays.
  void set_cutoff(float cutoff_hz, float sample_rate);

 private:
  float alpha_;
  float left_ = 0.0f;
  float right_ = 0.0f;
};

/// High-pass at `cutoff_hz` (below 0 or NaN is 0, which passes the signal
/// unchanged), both channels, its state kept from block to block.
class HighpassEffect {
 public:
  HighpassEffect(float cutoff_hz, float sample_rate);
  void process(std::span<float> frames);
  /// A new cutoff from the next frame on; the state stays.
  void set_cutoff(float cutoff_hz, float sample_rate);

 private:
  struct Channel {
    float y = 0.0f;
    float x_prev = 0.0f;
  };
  float a_;
  Channel left_;
  Channel right_;
};

/// The cutoff of a parameter-following filter: `max_cutoff_hz` at parameter
/// value 0, `min_cutoff_hz` at 1, on a straight line through both.
float parameter_cutoff(float max_cutoff_hz, float min_cutoff_hz, float value);

}  // namespace melodrome::render
