#include "src/sfx/generators.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/text/parse_error.hpp"
#include "src/track/track_sections.hpp"
#include "src/writer/writer.hpp"

namespace melodrome::sfx {

namespace {

constexpr std::array kFamilies{
    FamilyInfo{Family::Pickup, "pickup", "a coin's two-step rise", false, 0.05f, 10.0f},
    FamilyInfo{Family::Laser, "laser", "a falling square or saw with a duty sweep", false, 0.05f, 10.0f},
    FamilyInfo{Family::Explosion, "explosion", "a low boom sliding down under a short crack of noise", false, 0.05f,
               10.0f},
    FamilyInfo{Family::Powerup, "powerup", "a rising arpeggio or slide", false, 0.05f, 10.0f},
    FamilyInfo{Family::Hit, "hit", "a short noise burst with a fast pitch drop", false, 0.05f, 10.0f},
    FamilyInfo{Family::Jump, "jump", "a quick rising slide", false, 0.05f, 10.0f},
    FamilyInfo{Family::Blip, "blip", "a short clean tone for menus", false, 0.02f, 10.0f},
    FamilyInfo{Family::Rain, "rain", "short noise drops over a soft noise bed", true, 2.0f, 600.0f},
    FamilyInfo{Family::Wind, "wind", "long noise gusts whose level and filter move slowly", true, 2.0f, 600.0f},
    FamilyInfo{Family::Sea, "sea", "slow swells of filtered noise", true, 2.0f, 600.0f},
    FamilyInfo{Family::Fire, "fire", "crackles over a low roar", true, 2.0f, 600.0f},
};

/// SplitMix64: small, fast and the same on every machine.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  /// A whole number from `low` to `high`, both included.
  std::int64_t whole(std::int64_t low, std::int64_t high) {
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<std::int64_t>(next() % span);
  }

  /// A value from `low` to `high` in whole thousandths, so that it is
  /// written back exactly as drawn.
  float between(double low, double high) {
    return thousandths(whole(std::llround(low * 1000.0), std::llround(high * 1000.0)));
  }

  /// A frequency in whole hertz.
  float hertz(std::int64_t low, std::int64_t high) { return static_cast<float>(whole(low, high)); }

  bool chance(int percent) { return whole(0, 99) < percent; }

  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& choices) {
    return choices[static_cast<std::size_t>(whole(0, static_cast<std::int64_t>(N) - 1))];
  }

  static float thousandths(std::int64_t count) { return static_cast<float>(count) / 1000.0f; }

 private:
  std::uint64_t state_;
};

/// `value` rounded to whole thousandths, for values computed from draws.
float rounded(float value) { return Draws::thousandths(std::llround(static_cast<double>(value) * 1000.0)); }

std::string num(float value) { return writer::float_text(value); }

/// The blocks of one variation, gathered per section.
struct Blocks {
  std::string songs;
  std::string layers;
  std::string sounds;
};

void add_song(Blocks& out, const std::string& name, std::uint32_t seed, float length,
              const std::vector<std::string>& layers, bool ambience) {
  out.songs += fmt::format("## {}\n@tempo 60\n@length {}\n@seed {}\n", name, num(length), seed);
  if (ambience) out.songs += "@param intensity 0.5\n";
  for (const auto& layer : layers) out.songs += "@layer " + layer + "\n";
}

// ---- sound effects: one layer of one sound; at 60 bpm a beat is a second ----

/// A tone line and its mean power at full level, as a loudness meter
/// hears it before weighting.
struct Tone {
  std::string line;
  double power;
};

/// A pulse or plain tone; pulse widths make the classic retro colours.
Tone tone_line(Draws& draws, bool allow_saw) {
  constexpr std::array<std::string_view, 4> kPlain{"triangle", "soft_square", "sine", "saw"};
  constexpr std::array<double, 4> kPower{1.0 / 3.0, 0.18, 0.5, 1.0 / 3.0};
  constexpr std::array kDuty{0.125f, 0.25f, 0.5f};
  if (draws.chance(50)) {
    const float duty = draws.pick(kDuty);
    // A pulse less its offset, which the studio high-pass takes out; the
    // narrower, the more of it lies in the highs a meter hears louder.
    return {fmt::format("hard_square 1 duty {}", num(duty)),
            4.0 * double(duty) * (1.0 - double(duty)) * (1.0 + 1.2 * (0.5 - double(duty)))};
  }
  const auto which = static_cast<std::size_t>(draws.whole(0, allow_saw ? 3 : 2));
  return {std::string(kPlain[which]) + " 1", kPower[which]};
}

/// How loud a meter hears a tone of `hertz` against one at 1 kHz (power):
/// about 4 dB more above 3 kHz, and far less below 60 Hz.
double weighting(double hertz) {
  const double shelf = std::clamp(std::log2(hertz / 1000.0) / std::log2(3.0), 0.0, 1.0);
  const double low = std::pow(hertz, 4.0) / (std::pow(hertz, 4.0) + std::pow(45.0, 4.0));
  return std::pow(10.0, 0.4 * shelf) * low;
}

/// The hertz of a pitch in steps above A4.
double hertz_of(double pitch) { return 440.0 * std::exp2(pitch / 12.0); }

/// The energy a fade-out of each curve keeps, as a share of holding the level.
double fade_share(std::string_view curve) {
  if (curve == "linear") return 1.0 / 3.0;
  if (curve == "ease-in") return 0.533;
  if (curve == "ease-out") return 0.2;
  return 0.371;
}

/// The `@volume` that brings an effect to the loudness `target` (a mean
/// power): `power` is its tone's, weighted at `hertz`, sounding at full
/// level for `held` seconds of its `seconds`. A meter averages a short
/// sound over 0.4 s, a longer one over its length. Never above 1.
float level_for(double target, double power, double hertz, double held, double seconds) {
  const double heard = power * weighting(hertz) * std::max(held, 0.001) / std::max(0.4, seconds);
  return rounded(static_cast<float>(std::min(1.0, std::sqrt(target / heard))));
}

/// Seconds at full level: the length less what its decay takes away.
double held_seconds(double seconds, double decay, std::string_view curve) {
  return seconds - std::min(decay, seconds) * (1.0 - fade_share(curve));
}

void sound_effect(Blocks& out, Family family, Draws& draws, const std::string& name, std::uint32_t seed,
                  std::optional<float> asked) {
  std::string sound = "## " + name + "\n";
  std::string notes;
  std::string effects;
  // The length is drawn in every case, so that asking for a length changes
  // nothing else that the seed chose.
  const auto length = [&](double low, double high) {
    const float drawn = draws.between(low, high);
    return asked ? *asked : drawn;
  };
  float total = 0.0f;
  switch (family) {
    case Family::Pickup: {
      constexpr std::array kSteps{4, 5, 7, 12};
      const float seconds = length(0.12, 0.4);
      const auto pitch = draws.whole(0, 19);
      const int step = draws.pick(kSteps);
      const float at = draws.between(0.25, 0.45);
      const Tone tone = tone_line(draws, false);
      sound += tone.line + "\n";
      sound += "@attack 0.002 linear\n";
      const float decay = rounded(seconds * draws.between(0.3, 0.6));
      sound += fmt::format("@decay {} ease-in\n", num(decay));
      sound += fmt::format("@volume {}\n", num(level_for(0.1, tone.power, hertz_of(double(pitch) + step * 0.6),
                                                         held_seconds(seconds, decay, "ease-in"), seconds)));
      notes = fmt::format("{} 0 {} {}\n  pitch 0 0 linear, {} 0 linear, {} {} linear, 1 {}\n", name, pitch,
                          num(seconds), num(at), num(at), step, step);
      total = seconds;
      break;
    }
    case Family::Laser: {
      const float seconds = length(0.12, 0.45);
      const auto pitch = draws.whole(12, 30);
      const auto fall = draws.whole(12, 36);
      const bool saw = draws.chance(35);
      double power = 1.0 / 3.0;
      if (saw) {
        sound += "saw 1\n";
      } else {
        const float duty = draws.between(0.1, 0.5);
        const float sweep = draws.between(-0.4, 0.4);
        sound += fmt::format("hard_square 1 duty {}\n", num(duty));
        sound += fmt::format("@duty_sweep {}\n", num(sweep));
        const double middle = std::clamp(double(duty) + double(sweep) / 2.0, 0.02, 0.98);
        power = 4.0 * middle * (1.0 - middle);
      }
      sound += "@attack 0.002 linear\n";
      const float decay = rounded(seconds * draws.between(0.3, 0.8));
      sound += fmt::format("@decay {}\n", num(decay));
      if (draws.chance(30))
        sound += fmt::format("@vibrato {} {}\n", num(draws.between(15, 40)), num(draws.between(0.2, 0.8)));
      sound += fmt::format("@volume {}\n", num(level_for(0.1, power, hertz_of(double(pitch) - double(fall) * 0.4),
                                                         held_seconds(seconds, decay, "ease"), seconds)));
      if (draws.chance(25)) effects = fmt::format("@effect bitcrusher {}\n", draws.whole(4, 7));
      notes = fmt::format("{} 0 {} {} glide -{} {}\n", name, pitch, num(seconds), fall,
                          draws.chance(50) ? "linear" : "ease-out");
      total = seconds;
      break;
    }
    case Family::Explosion: {
      // A boom: a low body sliding down under a short crack of noise. The
      // layer's root is the body's first pitch, so the note reads 0.
      const float seconds = length(0.8, 2.0);
      const std::string crack = name + "_crack";
      const float root = draws.hertz(55, 95);
      const auto fall = draws.whole(9, 17);
      const bool sine = draws.chance(50);
      const float drive = draws.between(0.3, 1.5);
      sound += std::string(sine ? "sine" : "triangle") + " 1\n";
      sound += fmt::format("@attack {} linear\n", num(draws.between(0.002, 0.008)));
      const float decay = rounded(seconds * draws.between(0.75, 0.95));
      sound += fmt::format("@decay {} ease-out\n", num(decay));
      sound += fmt::format("@distortion {}\n", num(drive));
      const float body = level_for(0.08, sine ? 0.5 : 1.0 / 3.0, double(root) * std::exp2(-double(fall) / 36.0),
                                   held_seconds(seconds, decay, "ease-out"), seconds);
      // Every note of a sound starts the same noise, so the crack waits a
      // drawn moment in silence: each seed hears its own stretch of it.
      const float wait = draws.between(0.002, 0.04);
      const float crack_seconds = std::min(draws.between(0.08, 0.3), seconds);
      const float crack_total = rounded(wait + crack_seconds);
      const float from = rounded(wait / crack_total);
      const float full = rounded((wait + 0.002f) / crack_total);
      const float balance = draws.between(0.2, 0.6);
      sound += fmt::format("@volume {}\n", num(body));
      sound +=
          fmt::format("## {}\n@noise 1\n@filter {} {} {} ease-out\n@decay {} ease-out\n@distortion {}\n@volume {}\n",
                      crack, num(draws.hertz(300, 900)), num(draws.hertz(1000, 3000)),
                      num(rounded(crack_seconds * 0.5f)), num(rounded(crack_seconds * draws.between(0.6, 0.9))),
                      num(draws.between(0.5, 2.5)), num(rounded(body * balance)));
      effects = fmt::format("@root {}\n", num(root));
      notes =
          fmt::format("{} 0 0 {} glide -{} {}\n", name, num(seconds), fall, draws.chance(50) ? "ease-out" : "linear");
      notes += fmt::format("{} 0 0 {}\n  volume 0 0 linear, {} 0 linear, {} 1, 1 1\n", crack, num(crack_total),
                           num(from), num(full));
      total = seconds;
      break;
    }
    case Family::Powerup: {
      constexpr std::array<std::array<int, 5>, 3> kChords{{{0, 4, 7, 12, 16}, {0, 3, 7, 12, 15}, {0, 5, 7, 12, 17}}};
      const float seconds = length(0.35, 0.9);
      const auto pitch = draws.whole(-5, 10);
      const Tone tone = tone_line(draws, false);
      sound += tone.line + "\n";
      sound += "@attack 0.003 linear\n";
      double held = 0.0;
      double rise = 0.0;
      if (draws.chance(50)) {
        // Steps: the chord's notes one after another, each a little louder.
        const auto& chord = draws.pick(kChords);
        const auto count = draws.whole(3, 5);
        const float each = rounded(seconds / static_cast<float>(count));
        sound += fmt::format("@decay {}\n", num(rounded(each * 0.4f)));
        for (std::int64_t i = 0; i < count; ++i) {
          const float volume = rounded(0.7f + 0.3f * static_cast<float>(i) / static_cast<float>(count - 1));
          notes += fmt::format("{} {} {} {} volume {}\n", name, num(rounded(each * static_cast<float>(i))),
                               pitch + chord[static_cast<std::size_t>(i)], num(each), num(volume));
          held += double(volume) * double(volume) * held_seconds(each, rounded(each * 0.4f), "ease");
        }
        rise = chord[static_cast<std::size_t>(count - 1)] / 2.0;
        total = rounded(each * static_cast<float>(count));
      } else {
        // Slide: one rising note with a fast vibrato for shimmer.
        const float decay = rounded(seconds * draws.between(0.2, 0.4));
        sound += fmt::format("@decay {}\n", num(decay));
        sound += fmt::format("@vibrato {} {}\n", num(draws.between(8, 14)), num(draws.between(0.2, 0.5)));
        const auto glide = draws.whole(7, 19);
        notes = fmt::format("{} 0 {} {} glide {} ease-in\n", name, pitch, num(seconds), glide);
        held = held_seconds(seconds, decay, "ease");
        rise = double(glide) * 0.3;
        total = seconds;
      }
      sound +=
          fmt::format("@volume {}\n", num(level_for(0.08, tone.power, hertz_of(double(pitch) + rise), held, total)));
      break;
    }
    case Family::Hit: {
      const float seconds = length(0.06, 0.2);
      const Tone tone = tone_line(draws, true);
      sound += tone.line + "\n";
      const float noise = draws.between(0.3, 0.7);
      sound += fmt::format("@noise {}\n", num(noise));
      const float cutoff = draws.hertz(800, 2000);
      const float opening = draws.hertz(3000, 6000);
      sound += fmt::format("@filter {} {} {} ease-out\n", num(cutoff), num(opening), num(rounded(seconds * 0.5f)));
      // White noise through the filter keeps about the share of the band
      // below its cutoff (a third of its power at full level).
      const double passed = std::min(1.0, 1.57 * (double(cutoff) + 0.3 * double(opening)) / 22050.0);
      sound += "@attack 0.001 linear\n";
      const float decay = rounded(seconds * draws.between(0.5, 0.9));
      sound += fmt::format("@decay {} ease-out\n", num(decay));
      sound += fmt::format("@distortion {}\n", num(draws.between(0, 1)));
      // The noise heard through the filter as much as the tone.
      sound += fmt::format("@volume {}\n", num(level_for(0.1, tone.power + double(noise) * double(noise) / 3.0 * passed,
                                                         1000.0, held_seconds(seconds, decay, "ease-out"), seconds)));
      notes =
          fmt::format("{} 0 {} {} glide -{} ease-out\n", name, draws.whole(-12, 5), num(seconds), draws.whole(12, 24));
      total = seconds;
      break;
    }
    case Family::Jump: {
      const float seconds = length(0.15, 0.4);
      const Tone tone = tone_line(draws, false);
      sound += tone.line + "\n";
      sound += "@attack 0.002 linear\n";
      const float decay = rounded(seconds * draws.between(0.2, 0.5));
      sound += fmt::format("@decay {}\n", num(decay));
      const auto pitch = draws.whole(-7, 7);
      const auto rise = draws.whole(5, 14);
      sound += fmt::format("@volume {}\n", num(level_for(0.08, tone.power, hertz_of(double(pitch) + double(rise) * 0.5),
                                                         held_seconds(seconds, decay, "ease"), seconds)));
      if (draws.chance(50)) {
        notes = fmt::format("{} 0 {} {} glide {} {}\n", name, pitch, num(seconds), rise,
                            draws.chance(50) ? "linear" : "ease-out");
      } else {
        // The sound's own slide: the note starts below and arrives early.
        sound += fmt::format("@slide -{} {}\n", rise, num(rounded(seconds * draws.between(0.6, 0.9))));
        notes = fmt::format("{} 0 {} {}\n", name, pitch, num(seconds));
      }
      total = seconds;
      break;
    }
    case Family::Blip: {
      const float seconds = length(0.04, 0.12);
      const Tone tone = tone_line(draws, false);
      sound += tone.line + "\n";
      sound += "@attack 0.002 linear\n";
      const float decay = rounded(seconds * draws.between(0.3, 0.7));
      sound += fmt::format("@decay {} linear\n", num(decay));
      const auto pitch = draws.whole(3, 24);
      notes = fmt::format("{} 0 {} {}", name, pitch, num(seconds));
      // Now and then a stutter: the level falls and comes back, once or twice.
      double held = held_seconds(seconds, decay, "linear");
      if (draws.chance(30)) {
        const float depth = draws.between(0.2, 0.5);
        notes += fmt::format(" vol-ramp {} linear repeat {}", num(depth), draws.whole(1, 2));
        held *= 1.0 - double(depth) * 0.6;
      }
      sound += fmt::format("@volume {}\n", num(level_for(0.004, tone.power, hertz_of(double(pitch)), held, seconds)));
      notes += "\n";
      total = seconds;
      break;
    }
    default:  // the ambiences, made by `ambience`
      break;
  }
  add_song(out, name, seed, total, {name}, false);
  out.layers += "## " + name + "\n" + effects + notes;
  out.sounds += sound;
}

// ---- ambiences: layers exactly as long as the loop, ending where they start ----

/// The settings every ambience layer shares: its exact length, and the
/// intensity bound to its brightness, so that a player can move it.
std::string ambience_layer(const std::string& name, float length, float dull, float bright) {
  return fmt::format("## {}\n@loop {}\n@effect lowpass param intensity {} {}\n", name, num(length), num(dull),
                     num(bright));
}

/// Noise through a low-pass filter loses most of its level: the gain that
/// brings it back near that of noise at 4 kHz.
float makeup(float cutoff) { return rounded(std::sqrt(4000.0f / cutoff)); }

/// A bed: one noise note over the whole loop at a steady level, so the
/// level at the end is the level at the start.
void add_bed(Blocks& out, const std::string& name, float length, float cutoff, float volume, std::string_view extra) {
  out.sounds +=
      fmt::format("## {}\n@noise 1\n@filter {}\n@volume {}\n{}", name, num(cutoff), num(makeup(cutoff)), extra);
  out.layers += ambience_layer(name, length, cutoff, rounded(cutoff * 4.0f));
  // Noise cut off at the loop's end would step to the start's value: the
  // bed fades out over its last 10 ms and in over its first, so the loop
  // passes through silence for a moment rather than over a step.
  const float fade = 0.01f / length;
  out.layers += fmt::format("{} 0 0 {} volume {}\n  volume 0 0, {} 1, {} 1, 1 0\n", name, num(length), num(volume),
                            num(fade), num(1.0f - fade));
}

/// Short events (drops, crackles) at the given starts; one that would run
/// past the end of the loop wraps to its start, by the loop's length less
/// its own duration, so the seam has events like anywhere else.
struct Event {
  float start;
  float duration;
  float volume;
  std::size_t sound;
};

std::string event_lines(std::vector<Event> events, const std::vector<std::string>& sounds, float length) {
  for (auto& event : events) {
    if (event.start + event.duration > length) event.start = rounded(event.start - (length - event.duration));
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
  std::string lines;
  for (const auto& event : events) {
    lines += fmt::format("{} {} 0 {} volume {}\n", sounds[event.sound], num(event.start), num(event.duration),
                         num(event.volume));
  }
  return lines;
}

/// Long swells (gusts, waves) that tile the loop: the first starts at 0,
/// the last ends exactly at its end, each rises from silence and falls back
/// to it, so the loop's seam falls where only the bed sounds.
std::string swell_lines(Draws& draws, const std::string& sound, float length, double shortest, double longest,
                        double overlap_low, double overlap_high) {
  const double cap = std::min<double>(longest, length);
  std::string lines;
  float start = 0.0f;
  while (true) {
    float duration = draws.between(std::min(shortest, cap), cap);
    const float peak = draws.between(0.3, 0.7);
    const float volume = draws.between(0.5, 1.0);
    const bool last = start + duration >= length - 3.0f;
    if (last) duration = rounded(length - start);
    lines += fmt::format("{} {} 0 {} volume {}\n  volume 0 0, {} 1, 1 0\n", sound, num(start), num(duration),
                         num(volume), num(peak));
    if (last) break;
    start = rounded(start + duration * draws.between(overlap_low, overlap_high));
  }
  return lines;
}

void ambience(Blocks& out, Family family, Draws& draws, const std::string& name, std::uint32_t seed, float length) {
  std::vector<std::string> layers;
  switch (family) {
    case Family::Rain: {
      add_bed(out, name + "_bed", length, draws.hertz(800, 2000), draws.between(0.12, 0.2), "");
      std::vector<std::string> drops;
      for (int i = 1; i <= 3; ++i) {
        drops.push_back(fmt::format("{}_drop{}", name, i));
        out.sounds += fmt::format("## {}\n@noise 1\n@filter {}\n@attack 0.001 linear\n@decay {} ease-out\n",
                                  drops.back(), num(draws.hertz(2500, 9000)), num(draws.between(0.008, 0.02)));
      }
      const float rate = draws.between(15, 40);
      const auto count =
          std::max<std::int64_t>(1, std::llround(static_cast<double>(rate) * static_cast<double>(length)));
      std::vector<Event> events;
      for (std::int64_t i = 0; i < count; ++i) {
        const float start = Draws::thousandths(draws.whole(0, std::llround(static_cast<double>(length) * 1000.0) - 1));
        events.push_back(
            {start, draws.between(0.01, 0.04), draws.between(0.3, 1.0), static_cast<std::size_t>(draws.whole(0, 2))});
      }
      const std::string layer = name + "_drops";
      out.layers += ambience_layer(layer, length, 2500, 12000);
      out.layers += event_lines(std::move(events), drops, length);
      layers = {name + "_bed", layer};
      break;
    }
    case Family::Wind: {
      add_bed(out, name + "_bed", length, draws.hertz(300, 700), draws.between(0.1, 0.2), "");
      const std::string gust = name + "_gust";
      const float cutoff = draws.hertz(250, 600);
      out.sounds += fmt::format("## {}\n@noise 1\n@filter {} {} {}\n@tremolo {} {}\n@volume {}\n", gust, num(cutoff),
                                num(draws.hertz(600, 1800)), num(draws.between(2, 6)), num(draws.between(0.1, 0.35)),
                                num(draws.between(0.1, 0.3)), num(makeup(cutoff)));
      out.layers += ambience_layer(gust, length, 400, 4000);
      out.layers += swell_lines(draws, gust, length, 3, 8, 0.4, 0.8);
      layers = {name + "_bed", gust};
      break;
    }
    case Family::Sea: {
      add_bed(out, name + "_bed", length, draws.hertz(200, 400), draws.between(0.15, 0.3), "");
      const std::string swell = name + "_swell";
      const float cutoff = draws.hertz(300, 700);
      out.sounds += fmt::format("## {}\n@noise 1\n@filter {} {} {}\n@volume {}\n", swell, num(cutoff),
                                num(draws.hertz(800, 2500)), num(draws.between(2, 4)), num(makeup(cutoff)));
      out.layers += ambience_layer(swell, length, 500, 5000);
      out.layers += swell_lines(draws, swell, length, 5, 10, 0.5, 0.9);
      layers = {name + "_bed", swell};
      break;
    }
    case Family::Fire: {
      // The roar breathes with a slow tremolo of whole cycles over the loop.
      const auto cycles = std::max<std::int64_t>(
          1, std::llround(static_cast<double>(length) * static_cast<double>(draws.between(0.2, 0.5))));
      // Not rounded to thousandths: the rate must fit the loop exactly.
      const float rate = static_cast<float>(cycles) / length;
      add_bed(out, name + "_roar", length, draws.hertz(150, 400), draws.between(0.5, 0.8),
              fmt::format("@tremolo {} {}\n", num(rate), num(draws.between(0.2, 0.4))));
      std::vector<std::string> crackles;
      for (int i = 1; i <= 2; ++i) {
        crackles.push_back(fmt::format("{}_crackle{}", name, i));
        out.sounds += fmt::format(
            "## {}\n@noise 1\n@filter {}\n@attack 0.0005 linear\n@decay {} ease-out\n"
            "@distortion {}\n@volume 0.9\n",
            crackles.back(), num(draws.hertz(3000, 9000)), num(draws.between(0.003, 0.008)), num(draws.between(1, 3)));
      }
      // Crackles come in bursts of a few, close together.
      const float bursts = draws.between(2, 5);
      const auto count =
          std::max<std::int64_t>(1, std::llround(static_cast<double>(bursts) * static_cast<double>(length)));
      std::vector<Event> events;
      for (std::int64_t i = 0; i < count; ++i) {
        float at = Draws::thousandths(draws.whole(0, std::llround(static_cast<double>(length) * 1000.0) - 1));
        const auto size = draws.whole(1, 6);
        for (std::int64_t k = 0; k < size; ++k) {
          events.push_back(
              {at, draws.between(0.004, 0.02), draws.between(0.3, 1.0), static_cast<std::size_t>(draws.whole(0, 1))});
          at = rounded(at + draws.between(0.01, 0.06));
          if (at >= length) at = rounded(at - length);
        }
      }
      const std::string layer = name + "_crackles";
      out.layers += ambience_layer(layer, length, 3000, 14000);
      out.layers += event_lines(std::move(events), crackles, length);
      layers = {name + "_roar", layer};
      break;
    }
    default:  // the sound effects, made by `sound_effect`
      break;
  }
  add_song(out, name, seed, length, layers, true);
}

bool valid_name(std::string_view name) {
  if (name.empty() || name == "motif" || name == "subtrack") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

std::span<const FamilyInfo> families() { return kFamilies; }

const FamilyInfo& info(Family family) { return kFamilies[static_cast<std::size_t>(family)]; }

std::optional<Family> family_named(std::string_view name) {
  for (const auto& entry : kFamilies) {
    if (entry.name == name) return entry.family;
  }
  return std::nullopt;
}

std::string message(const GenerateError& error) {
  struct Printer {
    std::string operator()(const LengthOutOfRange& e) const {
      return fmt::format("a {} lasts from {} to {} seconds, not {}", e.family, writer::float_text(e.shortest),
                         writer::float_text(e.longest), writer::float_text(e.seconds));
    }
    std::string operator()(const NoVariations&) const { return "--variations needs at least 1"; }
    std::string operator()(const SeedsBeyondLimit& e) const {
      return fmt::format("seed {} with {} variations goes beyond the largest seed, 4294967295", e.seed, e.variations);
    }
    std::string operator()(const InvalidName& e) const {
      return fmt::format("invalid name '{}': use letters, digits, '_' and '-' (not 'motif' or 'subtrack')", e.name);
    }
    std::string operator()(const GeneratedDocumentRejected& e) const {
      return "the generated document does not load: " + e.reason;
    }
  };
  return std::visit(Printer{}, error);
}

std::expected<std::string, GenerateError> generate(const Options& options) {
  const FamilyInfo& family = info(options.family);
  if (options.length && !(*options.length >= family.shortest && *options.length <= family.longest)) {
    return std::unexpected(
        LengthOutOfRange{std::string(family.name), *options.length, family.shortest, family.longest});
  }
  if (options.variations == 0) return std::unexpected(NoVariations{});
  if (options.variations - 1 > std::numeric_limits<std::uint32_t>::max() - options.seed) {
    return std::unexpected(SeedsBeyondLimit{options.seed, options.variations});
  }
  const std::string base = options.name.empty() ? std::string(family.name) : options.name;
  if (!valid_name(base)) return std::unexpected(InvalidName{base});

  // Lengths are whole thousandths, like every drawn value.
  const std::optional<float> length = options.length ? std::optional(rounded(*options.length)) : std::nullopt;
  Blocks blocks;
  for (std::uint32_t i = 0; i < options.variations; ++i) {
    const std::uint32_t seed = options.seed + i;
    const std::string name = options.variations == 1 ? base : fmt::format("{}_{}", base, seed);
    // The family takes part in the stream, so rain and wind of one seed
    // are not built from the same draws.
    Draws draws(seed * 0x100000001B3ull + static_cast<std::uint64_t>(options.family) + 1);
    if (family.ambience) {
      ambience(blocks, options.family, draws, name, seed, length.value_or(kDefaultAmbienceSeconds));
    } else {
      sound_effect(blocks, options.family, draws, name, seed, length);
    }
  }
  // The description says how to make the document again.
  std::string made = fmt::format("Made by melodrome-sfx {} --seed {}", family.name, options.seed);
  if (options.variations > 1) made += fmt::format(" --variations {}", options.variations);
  if (length) made += " --length " + writer::float_text(*length);
  if (!options.name.empty()) made += " --name " + options.name;
  // Effects render in the studio profile. Ambiences stay exact: a studio
  // layer's effects ring on past its `@loop`, which would make the file
  // longer than the loop it must repeat.
  const std::string profile = family.ambience ? "" : "@profile studio\n";
  const std::string text = "# Meta\n@title " + base + "\n" + profile + "\n## Description\n" + made + "\n\n# Songs\n" +
                           blocks.songs + "# Layers\n" + blocks.layers + "# Sounds\n" + blocks.sounds;
  auto document = track::TrackDocument::parse_with(text, false);
  if (!document) return std::unexpected(GeneratedDocumentRejected{text::message(document.error())});
  return writer::write_document(*document);
}

}  // namespace melodrome::sfx
