#pragma once
/// Plays one layer of a song as a stream of interleaved stereo blocks at
/// 44100 frames per second: expands it into a flat list of notes once, then
/// for each block plays the notes sounding in it with their voices, adds them
/// with the layer's pan gains and runs the layer's effects.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/song/profile.hpp"
#include "src/song/sound.hpp"
#include "src/song/tempo.hpp"
#include "src/track/entries/layer.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/effects/effects.hpp"
#include "src/render/render_error.hpp"
#include "src/synth/voice.hpp"
#include "src/synth/waveforms.hpp"

namespace melodrome::render {

/// Interleaved stereo: element 2f is the left and 2f + 1 the right sample of
/// frame f.
using LayerBuffer = std::vector<float>;

/// A layer played a block at a time: its notes planned once (expansion,
/// sounds, wave tables, samples, every error the layer can cause), then the
/// parts of the notes sounding in each block added in flat-list order into
/// silence, then the layer's effects. Blocks of any length give the same
/// values as one block of the whole layer. The layer, the bank and the
/// documents behind them must outlive the stream.
class LayerStream {
 public:
  /// Plans the layer; its errors come in the order of its notes, and notes
  /// on voice sounds fail it only after every other note was checked.
  static std::expected<LayerStream, RenderError> plan(const track::Layer& layer, const DocumentBank& bank,
                                                      const std::optional<std::filesystem::path>& base_directory,
                                                      const song::Tempo& tempo,
                                                      song::Profile profile = song::Profile::Exact);
  LayerStream(LayerStream&&) noexcept;
  LayerStream& operator=(LayerStream&&) noexcept;
  ~LayerStream();

  /// The effects every block runs through after its notes. In the studio
  /// profile they ring on after the last note (or the loop's end) until the
  /// layer's output stays below -100 dBFS in both channels for whole 64-frame
  /// steps (counted from frame 0) that outlast the chain's memory, at most a
  /// minute: the layer then ends after the last of those steps. A studio
  /// layer whose loop is marked `wrap`, played from its start, never rings
  /// on: it plays as the second time round of its loop (its effects and
  /// high-pass as the first left them) and ends at the loop's length.
  void set_effects(EffectChain effects);

  /// Where the layer ends: after the last frame a note writes, or exactly at
  /// its loop's length; for a tail still ringing, the furthest it can end,
  /// which shrinks to its end when a block finds it.
  std::uint64_t frames() const;
  /// Whether `frames()` is where the layer ends, not only a bound.
  bool ends_known() const;
  /// The first frame the next block starts at.
  std::uint64_t position() const;
  const std::string& name() const;

  /// Writes the next `out.size() / 2` frames (interleaved stereo), which
  /// must not go past `frames()`. A failed allocation throws.
  void render(std::span<float> out);

  /// The effects the stream runs, if it has any.
  EffectChain* effects();

  // What a song entered, left or retimed while it plays asks of its layers.

  /// Moves the stream to `frame` before its first block: notes sounding there
  /// start in the middle, their voices advanced by rendering the frames they
  /// missed (notes only, discarded); notes that end before it never start.
  void advance_to(std::uint64_t frame);
  /// Moves the stream to `frame` before its first block, starting none of
  /// the notes that start before it: for new content taking over from old
  /// whose notes still ring.
  void start_at(std::uint64_t frame);
  /// No note that starts at or after `frame` starts; the layer then ends
  /// with the last of the notes it started.
  void stop_starting_at(std::uint64_t frame);
  /// Left by a jump: as `stop_starting_at`, but a layer with effects runs
  /// them on silence after its last started note until its output stays
  /// below 2^-20 in both channels for a whole 64-frame grid step (steps
  /// start where frame % 64 is `grid_phase`), and never past where it would
  /// have ended had the song gone on.
  void leave_at(std::uint64_t frame, std::uint64_t grid_phase);
  /// Notes not yet started from `beat` on (and the loop's end) are placed
  /// again under `tempo`, counted from `frame`, the frame of `beat`: their
  /// starts and lengths as a song at that tempo from that beat would give.
  void retime_from(float beat, std::uint64_t frame, const song::Tempo& tempo);

 private:
  struct State;
  explicit LayerStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// Renders the whole layer, notes only, in one block. The buffer ends after the last frame a note wrote;
/// with a loop it is exactly the loop's length. A layer that would write a
/// frame at or beyond 536870903 (more than a WAV file can hold) fails with
/// `TooLong` before its buffer is allocated. Notes on voice sounds fail the
/// layer with `VoiceSoundUnsupported`, after every other note was checked.
std::expected<LayerBuffer, RenderError> render_layer(const track::Layer& layer, const DocumentBank& bank,
                                                     const std::optional<std::filesystem::path>& base_directory,
                                                     const song::Tempo& tempo);

}  // namespace melodrome::render
