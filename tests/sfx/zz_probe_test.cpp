// Temporary probe: figures per family. Not committed.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include "src/export/loudness.hpp"
#include "src/render/song_stream.hpp"
#include "src/render/worker_pool.hpp"
#include "src/sfx/generators.hpp"
#include "src/text/parse_error.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::sfx {
namespace {
// Renders a generated track into interleaved stereo. `own` selects the program's own profile
// instead of `profile`. Each pass writes at most 4096 frames into the buffer at the stream's
// current position, so the loop ends only as render_mix moves that position forward.
std::vector<float> probe_render(const std::string& text, song::Profile profile, bool own) {
  auto document = track::TrackDocument::parse_with(text, false);
  auto program = track::SongProgram::from_document(std::move(*document), std::nullopt);
  render::WorkerPool pool;
  auto stream = render::SongStream::open(*program, program->entry, std::nullopt, true, pool,
                                         own ? program->profile : profile);
  std::vector<float> mix(2 * stream->frames(), 0.0f);
  while (stream->position() < stream->frames()) {
    const std::uint64_t count = std::min<std::uint64_t>(4096, stream->frames() - stream->position());
    const auto at = stream->position();
    (void)stream->render_mix(std::span(mix).subspan(2 * at, 2 * count));
  }
  mix.resize(2 * stream->frames());
  return mix;
}
double probe_lufs(std::vector<float> stereo) {
  // Short renders are padded with silence to 17640 frames, which is 0.4 s at 44100 Hz, before they
  // are metered.
  if (stereo.size() < 2 * 17640) stereo.resize(2 * 17640, 0.0f);
  auto meter = exporter::LoudnessMeter::create();
  (void)meter->add(stereo);
  return meter->loudness()->integrated_lufs;
}
TEST(Probe, Figures) {
  // PROBE_SEEDS sets how many seeds each family renders, with 8 as the default. A value that is
  // not a number gives 0 through atoi, so no seeds are rendered.
  const int seeds = std::getenv("PROBE_SEEDS") ? std::atoi(std::getenv("PROBE_SEEDS")) : 8;
  for (const auto& f : families()) {
    std::string line = fmt::format("{:<10}", f.name);
    double lo = 1e9, hi = -1e9, worst_dc = -1e9;
    for (int seed = 1; seed <= seeds; ++seed) {
      // Ambience families get the optional value 8.0; the other families pass none.
      const auto text = *generate({f.family, std::uint32_t(seed), 1, f.ambience ? std::optional(8.0f) : std::nullopt, ""});
      const auto audio = probe_render(text, song::Profile::Studio, true);
      const double l = probe_lufs(audio);
      double sums[2] = {0, 0};
      for (std::size_t i = 0; i < audio.size(); ++i) sums[i % 2] += audio[i];
      const double frames = double(audio.size() / 2);
      // The DC figure is each channel's mean sample, taking the larger magnitude, in dB. For
      // example, a mean of 0.001 gives -60 dB. The 1e-12 keeps the log finite when the sum is
      // exactly zero, which gives -240 dB.
      const double dc = 20 * std::log10(std::max(std::fabs(sums[0]), std::fabs(sums[1])) / frames + 1e-12);
      lo = std::min(lo, l); hi = std::max(hi, l); worst_dc = std::max(worst_dc, dc);
      // Each seed adds loudness/DC dB/seconds, for example " -23.1/-80/8.00".
      line += fmt::format(" {:.1f}/{:.0f}/{:.2f}", l, dc, frames / 44100.0);
    }
    fmt::print("{}\n   spread {:.2f} LU  worst DC {:.1f} dBFS\n", line, hi - lo, worst_dc);
    if (!f.ambience) continue;
    std::string seams = "   studio:";
    // The seam check uses four seeds and the left channel only; PROBE_OWN switches to the
    // program's own profile.
    for (int seed = 1; seed <= 4; ++seed) {
      const auto text = *generate({f.family, std::uint32_t(seed), 1, std::optional(8.0f), ""});
      const auto st = probe_render(text, song::Profile::Studio, std::getenv("PROBE_OWN") != nullptr);
      std::vector<float> audio;
      for (std::size_t i = 0; i < st.size(); i += 2) audio.push_back(st[i]);
      // n is at most 8 s (352800 frames). The slices below assume at least 2205 frames (0.05 s) of
      // audio.
      const std::size_t n = std::min<std::size_t>(audio.size(), 8 * 44100);
      // This builds the last 2205 frames before n followed by the first 2205 frames, so index 2205
      // is the step across the loop point.
      std::vector<float> around(audio.begin() + (n - 2205), audio.begin() + n);
      around.insert(around.end(), audio.begin(), audio.begin() + 2205);
      double largest = 0.0;
      // This finds the largest step between neighbouring samples on either side of the loop point,
      // leaving out the loop-point step itself.
      for (std::size_t i = 1; i < around.size(); ++i)
        if (i != 2205) largest = std::max(largest, double(std::fabs(double(around[i]) - double(around[i - 1]))));
      // len is the frame count beyond 8 s. ratio is the jump across the loop point divided by the
      // largest ordinary step, so a value at or under 1 means the loop point is no rougher than
      // the audio around it.
      seams += fmt::format(" len {} ratio {:.2f};", long(audio.size()) - 8 * 44100,
                           std::fabs(double(audio[n - 1]) - double(audio[0])) / largest);
    }
    fmt::print("{}\n", seams);
  }
}
}  // namespace
}  // namespace melodrome::sfx
