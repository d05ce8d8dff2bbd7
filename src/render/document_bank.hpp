#pragma once
/// Where rendering finds sounds, layers, motifs, tunings, waves and reverb
/// presets by name.

#include <memory>
#include <string_view>
#include <unordered_map>

#include "src/text/section_list.hpp"
#include "src/song/sound.hpp"
#include "src/song/tuning.hpp"
#include "src/track/entries/layer.hpp"
#include "src/track/entries/motif.hpp"
#include "src/track/entries/reverb_preset.hpp"
#include "src/track/entries/wave.hpp"
#include "src/track/song_program.hpp"
#include "src/track/track_sections.hpp"
#include "src/render/shared_controls.hpp"

namespace melodrome::render {

/// Name lookups for rendering: exact, case-sensitive names; the first entry of
/// a name wins; nullptr when there is none (the caller decides whether that is
/// an error). Pointers stay valid as long as the entries they point into.
class SoundBank {
 public:
  virtual ~SoundBank() = default;

  virtual const song::Sound* sound(std::string_view name) const = 0;
  virtual const track::Layer* layer(std::string_view name) const = 0;
  virtual const track::Motif* motif(std::string_view name) const = 0;
  virtual const song::Tuning* tuning(std::string_view name) const = 0;
  virtual const track::Wave* wave(std::string_view name) const = 0;
  virtual const track::ReverbPreset* reverb_preset(std::string_view name) const = 0;

 protected:
  SoundBank() = default;
  SoundBank(const SoundBank&) = default;
  SoundBank& operator=(const SoundBank&) = default;
};

/// The first entry of each name in one list, found in constant time. Built in
/// one pass over the list; keeps views of its names, so the list must neither
/// change nor move while the index is in use.
template <class T>
class FirstByName {
 public:
  explicit FirstByName(const text::SectionList<T>& list) {
    first_.reserve(list.entries.size());
    // try_emplace keeps the entry already there: the first of a name wins.
    for (const auto& entry : list.entries) first_.try_emplace(entry.name, &entry.value);
  }

  const T* find(std::string_view name) const {
    const auto found = first_.find(name);
    return found == first_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string_view, const T*> first_;
};

/// The loaded document as a `SoundBank`, answering exactly as a scan of each
/// section list in document order would. Building it indexes every name once,
/// so a song render builds one bank and shares it read-only with all its layer
/// threads. The sections must outlive the bank and stay unchanged.
class DocumentBank final : public SoundBank {
 public:
  explicit DocumentBank(const track::TrackSections& sections);
  DocumentBank(const track::TrackSections&&) = delete;  // would dangle
  /// The program's sections, and its samples when it decoded them while loading.
  explicit DocumentBank(const track::SongProgram& program);
  DocumentBank(const track::SongProgram&&) = delete;  // would dangle

  /// The sample files decoded while loading, or null.
  const track::DecodedSamples* samples() const { return samples_; }
  /// The sounds' frame controls, shared by every layer rendered with this bank.
  SharedControls& shared_controls() const { return *shared_controls_; }

  const song::Sound* sound(std::string_view name) const override { return sounds_.find(name); }
  const track::Layer* layer(std::string_view name) const override { return layers_.find(name); }
  const track::Motif* motif(std::string_view name) const override { return motifs_.find(name); }
  const song::Tuning* tuning(std::string_view name) const override { return tunings_.find(name); }
  const track::Wave* wave(std::string_view name) const override { return waves_.find(name); }
  const track::ReverbPreset* reverb_preset(std::string_view name) const override { return reverbs_.find(name); }

 private:
  FirstByName<song::Sound> sounds_;
  FirstByName<track::Layer> layers_;
  FirstByName<track::Motif> motifs_;
  FirstByName<song::Tuning> tunings_;
  FirstByName<track::Wave> waves_;
  FirstByName<track::ReverbPreset> reverbs_;
  const track::DecodedSamples* samples_ = nullptr;
  std::shared_ptr<SharedControls> shared_controls_ = std::make_shared<SharedControls>();
};

}  // namespace melodrome::render
