#include "src/sfx/effects.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace melodrome::sfx {

namespace {

/// A pulse `width` of each cycle wide, centred on zero: a square, or a
/// wave of its own for `name` that swings from 1 - width down to -width.
std::string pulse_line(Blocks& out, const std::string& name, float width) {
  if (width == 0.5f) return "hard_square 1";
  const std::string wave = name + "_pulse";
  out.waves += fmt::format("## {}\n0 {}\n{} {}\n{} {}\n1 {}\n", wave, num(rounded(1.0f - width)), num(width),
                           num(rounded(1.0f - width)), num(width), num(-width), num(-width));
  return "wave " + wave + " 1";
}

/// A tone for `name`: a plain wave or a pulse, the pulse widths making the
/// classic retro colours. Every wave is centred on zero, so that no offset
/// is left for the studio high-pass, which cannot settle within so short a
/// sound: a narrow pulse is drawn as a wave of its own that swings from
/// 1 - width down to -width. With `symmetric` only waves whose halves
/// mirror each other are drawn, as a distortion would turn a lopsided wave's
/// uneven halves into an offset again.
std::string tone_line(Blocks& out, Draws& draws, const std::string& name, bool allow_saw, bool symmetric) {
  constexpr std::array<std::string_view, 4> kPlain{"triangle", "soft_square", "sine", "saw"};
  constexpr std::array kWidth{0.125f, 0.25f, 0.5f};
  if (draws.chance(50)) return pulse_line(out, name, symmetric ? 0.5f : draws.pick(kWidth));
  const auto which = static_cast<std::size_t>(draws.whole(0, allow_saw ? 3 : 2));
  return std::string(kPlain[which]) + " 1";
}

}  // namespace

void sound_effect(Blocks& out, Family family, Draws& draws, const std::string& name, std::uint32_t seed,
                  std::optional<float> asked, float gain, bool padded) {
  std::string sound = "## " + name + "\n";
  std::string notes;
  std::string effects;
  // Draws are taken one statement at a time: the arguments of one call may
  // be worked out in any order, and the text must not depend on the compiler.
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
      sound += tone_line(out, draws, name, false, false) + "\n";
      sound += "@attack 0.002 linear\n";
      sound += fmt::format("@decay {} ease-in\n", num(rounded(seconds * draws.between(0.3, 0.6))));
      notes = fmt::format("{} 0 {} {}\n  pitch 0 0 linear, {} 0 linear, {} {} linear, 1 {}\n", name, pitch,
                          num(seconds), num(at), num(at), step, step);
      total = seconds;
      break;
    }
    case Family::Laser: {
      const float seconds = length(0.12, 0.45);
      const auto pitch = draws.whole(12, 30);
      const auto fall = draws.whole(12, 36);
      sound += (draws.chance(35) ? std::string("saw 1") : pulse_line(out, name, draws.between(0.1, 0.5))) + "\n";
      sound += "@attack 0.002 linear\n";
      sound += fmt::format("@decay {}\n", num(rounded(seconds * draws.between(0.3, 0.8))));
      if (draws.chance(30)) {
        const float rate = draws.between(15, 40);
        sound += fmt::format("@vibrato {} {}\n", num(rate), num(draws.between(0.2, 0.8)));
      }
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
      sound += fmt::format("@decay {} ease-out\n", num(rounded(seconds * draws.between(0.75, 0.95))));
      sound += fmt::format("@distortion {}\n", num(drive));
      // Every note of a sound starts the same noise, so the crack waits a
      // drawn moment in silence: each seed hears its own stretch of it.
      const float wait = draws.between(0.002, 0.04);
      const float crack_seconds = std::min(draws.between(0.08, 0.3), seconds);
      const float crack_total = rounded(wait + crack_seconds);
      const float from = rounded(wait / crack_total);
      const float full = rounded((wait + 0.002f) / crack_total);
      const float balance = draws.between(0.2, 0.6);
      const float cutoff = draws.hertz(300, 900);
      const float opening = draws.hertz(1000, 3000);
      const float fade = rounded(crack_seconds * draws.between(0.6, 0.9));
      sound +=
          fmt::format("## {}\n@noise 1\n@filter {} {} {} ease-out\n@decay {} ease-out\n@distortion {}\n@volume {}\n",
                      crack, num(cutoff), num(opening), num(rounded(crack_seconds * 0.5f)), num(fade),
                      num(draws.between(0.5, 2.5)), num(balance));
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
      sound += tone_line(out, draws, name, false, false) + "\n";
      sound += "@attack 0.003 linear\n";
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
        }
        total = rounded(each * static_cast<float>(count));
      } else {
        // Slide: one rising note with a fast vibrato for shimmer.
        sound += fmt::format("@decay {}\n", num(rounded(seconds * draws.between(0.2, 0.4))));
        const float rate = draws.between(8, 14);
        sound += fmt::format("@vibrato {} {}\n", num(rate), num(draws.between(0.2, 0.5)));
        notes = fmt::format("{} 0 {} {} glide {} ease-in\n", name, pitch, num(seconds), draws.whole(7, 19));
        total = seconds;
      }
      break;
    }
    case Family::Hit: {
      const float seconds = length(0.06, 0.2);
      // The distortion saturates tone and noise together: mirrored halves only.
      sound += tone_line(out, draws, name, true, true) + "\n";
      sound += fmt::format("@noise {}\n", num(draws.between(0.3, 0.7)));
      const float cutoff = draws.hertz(800, 2000);
      const float opening = draws.hertz(3000, 6000);
      sound += fmt::format("@filter {} {} {} ease-out\n", num(cutoff), num(opening), num(rounded(seconds * 0.5f)));
      sound += "@attack 0.001 linear\n";
      sound += fmt::format("@decay {} ease-out\n", num(rounded(seconds * draws.between(0.5, 0.9))));
      sound += fmt::format("@distortion {}\n", num(draws.between(0, 1)));
      const auto pitch = draws.whole(-12, 5);
      notes = fmt::format("{} 0 {} {} glide -{} ease-out\n", name, pitch, num(seconds), draws.whole(12, 24));
      effects = "@effect highpass 60\n";
      total = seconds;
      break;
    }
    case Family::Jump: {
      const float seconds = length(0.15, 0.4);
      sound += tone_line(out, draws, name, false, false) + "\n";
      sound += "@attack 0.002 linear\n";
      sound += fmt::format("@decay {}\n", num(rounded(seconds * draws.between(0.2, 0.5))));
      const auto pitch = draws.whole(-7, 7);
      const auto rise = draws.whole(5, 14);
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
      sound += tone_line(out, draws, name, false, false) + "\n";
      sound += "@attack 0.002 linear\n";
      sound += fmt::format("@decay {} linear\n", num(rounded(seconds * draws.between(0.3, 0.7))));
      notes = fmt::format("{} 0 {} {}", name, draws.whole(3, 24), num(seconds));
      // Now and then a stutter: the level falls and comes back, once or twice.
      if (draws.chance(30)) {
        const float depth = draws.between(0.2, 0.5);
        notes += fmt::format(" vol-ramp {} linear repeat {}", num(depth), draws.whole(1, 2));
      }
      notes += "\n";
      total = seconds;
      break;
    }
    default:  // the ambiences, made by `ambience`
      break;
  }
  // Measured, a short effect is followed by a silent note up to a meter's block.
  if (padded && total < kMeterBlockSeconds) notes += fmt::format("{} 0 0 {} volume 0\n", name, num(kMeterBlockSeconds));
  add_song(out, name, seed, total, {name}, false);
  out.layers += fmt::format("## {}\n@volume {}\n{}{}", name, num(gain), effects, notes);
  out.sounds += sound;
}

}  // namespace melodrome::sfx
