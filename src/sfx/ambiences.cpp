#include "src/sfx/ambiences.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace melodrome::sfx {

namespace {

/// The settings every ambience layer shares: the ambience's volume; its
/// exact length, played as the second time round of the loop, so that the
/// tails of its effects ring across the seam into the start; the intensity
/// bound to its brightness, so that a player can move it; and a high-pass
/// far below what it plays, which takes out the offset of its noise: every
/// note starts the same noise, and the first stretch of it does not
/// average to zero.
std::string ambience_layer(const std::string& name, float gain, float length, float dull, float bright) {
  return fmt::format("## {}\n@volume {}\n@loop {} wrap\n@effect lowpass param intensity {} {}\n@effect highpass 20\n",
                     name, num(gain), num(length), num(dull), num(bright));
}

/// Noise through a low-pass filter loses most of its level: the gain that
/// brings it back near that of noise at 4 kHz.
float makeup(float cutoff) { return rounded(std::sqrt(4000.0f / cutoff)); }

/// A bed: one noise note over the whole loop at a steady level, so the
/// level at the end is the level at the start.
void add_bed(Blocks& out, const std::string& name, float gain, float length, float cutoff, float volume,
             std::string_view extra) {
  out.sounds +=
      fmt::format("## {}\n@noise 1\n@filter {}\n@volume {}\n{}", name, num(cutoff), num(makeup(cutoff)), extra);
  out.layers += ambience_layer(name, gain, length, cutoff, rounded(cutoff * 4.0f));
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

}  // namespace

void ambience(Blocks& out, Family family, Draws& draws, const std::string& name, std::uint32_t seed, float length,
              float gain) {
  // Draws are taken one statement at a time: the arguments of one call may
  // be worked out in any order, and the text must not depend on the compiler.
  std::vector<std::string> layers;
  switch (family) {
    case Family::Rain: {
      const float bed = draws.hertz(800, 2000);
      add_bed(out, name + "_bed", gain, length, bed, draws.between(0.12, 0.2), "");
      std::vector<std::string> drops;
      for (int i = 1; i <= 3; ++i) {
        drops.push_back(fmt::format("{}_drop{}", name, i));
        const float cutoff = draws.hertz(2500, 9000);
        out.sounds += fmt::format("## {}\n@noise 1\n@filter {}\n@attack 0.001 linear\n@decay {} ease-out\n",
                                  drops.back(), num(cutoff), num(draws.between(0.008, 0.02)));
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
      out.layers += ambience_layer(layer, gain, length, 2500, 12000);
      out.layers += event_lines(std::move(events), drops, length);
      layers = {name + "_bed", layer};
      break;
    }
    case Family::Wind: {
      const float bed = draws.hertz(300, 700);
      add_bed(out, name + "_bed", gain, length, bed, draws.between(0.1, 0.2), "");
      const std::string gust = name + "_gust";
      const float cutoff = draws.hertz(250, 600);
      const float opening = draws.hertz(600, 1800);
      const float seconds = draws.between(2, 6);
      const float rate = draws.between(0.1, 0.35);
      const float depth = draws.between(0.1, 0.3);
      out.sounds += fmt::format("## {}\n@noise 1\n@filter {} {} {}\n@tremolo {} {}\n@volume {}\n", gust, num(cutoff),
                                num(opening), num(seconds), num(rate), num(depth), num(makeup(cutoff)));
      out.layers += ambience_layer(gust, gain, length, 400, 4000);
      out.layers += swell_lines(draws, gust, length, 3, 8, 0.4, 0.8);
      layers = {name + "_bed", gust};
      break;
    }
    case Family::Sea: {
      const float bed = draws.hertz(200, 400);
      add_bed(out, name + "_bed", gain, length, bed, draws.between(0.15, 0.3), "");
      const std::string swell = name + "_swell";
      const float cutoff = draws.hertz(300, 700);
      const float opening = draws.hertz(800, 2500);
      out.sounds += fmt::format("## {}\n@noise 1\n@filter {} {} {}\n@volume {}\n", swell, num(cutoff), num(opening),
                                num(draws.between(2, 4)), num(makeup(cutoff)));
      out.layers += ambience_layer(swell, gain, length, 500, 5000);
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
      const float roar = draws.hertz(150, 400);
      const float level = draws.between(0.5, 0.8);
      add_bed(out, name + "_roar", gain, length, roar, level,
              fmt::format("@tremolo {} {}\n", num(rate), num(draws.between(0.2, 0.4))));
      std::vector<std::string> crackles;
      for (int i = 1; i <= 2; ++i) {
        crackles.push_back(fmt::format("{}_crackle{}", name, i));
        const float cutoff = draws.hertz(3000, 9000);
        const float decay = draws.between(0.003, 0.008);
        out.sounds += fmt::format(
            "## {}\n@noise 1\n@filter {}\n@attack 0.0005 linear\n@decay {} ease-out\n"
            "@distortion {}\n@volume 0.9\n",
            crackles.back(), num(cutoff), num(decay), num(draws.between(1, 3)));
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
      out.layers += ambience_layer(layer, gain, length, 3000, 14000);
      out.layers += event_lines(std::move(events), crackles, length);
      layers = {name + "_roar", layer};
      break;
    }
    default:  // the sound effects, made by `sound_effect`
      break;
  }
  add_song(out, name, seed, length, layers, true);
}

}  // namespace melodrome::sfx
