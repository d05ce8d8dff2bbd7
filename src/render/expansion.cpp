#include "src/render/expansion.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>

#include "src/text/platform.hpp"
#include "src/text/result.hpp"

namespace melodrome::render {

using text::fail;

namespace {

/// The tuning a placement or layer names, when the bank has it.
const song::Tuning* named_tuning(const SoundBank& bank, const std::optional<std::string>& name) {
  return name ? bank.tuning(*name) : nullptr;
}

/// One layer being expanded, with what its enclosing placements decided.
struct Frame {
  const track::Layer* layer = nullptr;
  float offset = 0.0f;
  float transpose = 0.0f;
  std::optional<std::string_view> sound;
  Voicing voicing;
  std::size_t next_subtrack = 0;
};

/// Everything of a layer's expansion but its subtracks: its own notes, then
/// its motif placements.
std::expected<void, RenderError> place_own_content(const Frame& frame, const std::optional<Placement>& placement,
                                                   const SoundBank& bank, FlatNotes& out) {
  const track::Layer& layer = *frame.layer;
  push_placed_notes(layer.notes, frame.offset, frame.transpose, frame.sound, frame.voicing, placement, out);
  for (const auto& instance : layer.motifs) {
    const track::Motif* motif = bank.motif(instance.motif);
    if (!motif) return fail(RenderError{UnknownMotif{instance.motif}});
    Voicing voicing = frame.voicing;
    if (const song::Tuning* tuning = named_tuning(bank, instance.tuning)) voicing = {tuning, layer.root};
    push_placed_notes(motif->notes, frame.offset + instance.start, frame.transpose + instance.transpose,
                      std::string_view(instance.sound), voicing, Placement{instance.trim, instance.overrides}, out);
  }
  return {};
}

}  // namespace

Voicing layer_voicing(const track::Layer& layer, const SoundBank& bank) {
  const song::Tuning* tuning = named_tuning(bank, layer.tuning);
  return Voicing{tuning ? tuning : &song::default_tuning(), layer.root};
}

void push_placed_notes(std::span<const song::Note> notes, float offset, float transpose,
                       std::optional<std::string_view> sound_override, Voicing voicing,
                       const std::optional<Placement>& placement, FlatNotes& out) {
  // The overrides ordered by index, written order kept among equal indices,
  // so that one walk alongside the notes meets the first override of each
  // index: linear in the notes however many overrides there are.
  std::vector<const song::NoteOverride*> by_index;
  if (placement && !placement->overrides.empty()) {
    by_index.reserve(placement->overrides.size());
    for (const auto& override : placement->overrides) by_index.push_back(&override);
    std::stable_sort(by_index.begin(), by_index.end(),
                     [](const song::NoteOverride* a, const song::NoteOverride* b) { return a->index < b->index; });
  }
  auto next_override = by_index.begin();
  const song::PlacementTrim* trim = placement && placement->trim ? &*placement->trim : nullptr;

  // Room for every note at once, growing as the list would: a big layer's
  // notes land in one list, never moved, that asks for large pages.
  if (out.capacity() - out.size() < notes.size()) {
    out.reserve(std::max(out.size() + notes.size(), 2 * out.capacity()));
    text::advise_large_pages(out.data() + out.size(), (out.capacity() - out.size()) * sizeof(PlacedNote));
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (trim && !trim->keeps(i)) continue;
    while (next_override != by_index.end() && (*next_override)->index < i) ++next_override;
    const song::NoteOverride* override =
        next_override != by_index.end() && (*next_override)->index == i ? *next_override : nullptr;
    if (override && override->skip) continue;

    song::Note note = notes[i].apply_override(override);
    if (sound_override) note.sound.assign(*sound_override);
    note.pitch = note.pitch + transpose;
    note.start = note.start + offset;
    out.push_back(PlacedNote{std::move(note), voicing});
  }
}

std::expected<void, RenderError> flatten_into(const track::Layer& layer, float offset, float transpose,
                                              std::optional<std::string_view> sound_override, Voicing voicing,
                                              const std::optional<Placement>& placement, const SoundBank& bank,
                                              NameStack& names, FlatNotes& out) {
  // Depth first with an explicit stack of frames rather than recursion, so
  // that a long chain of layers placing one another cannot exhaust the
  // rendering thread's stack. The order of the flat list is that of the
  // recursive expansion: a subtrack's whole expansion before the next
  // placement of its parent.
  std::vector<Frame> frames;
  frames.push_back(Frame{&layer, offset, transpose, sound_override, voicing});
  if (auto placed = place_own_content(frames.back(), placement, bank, out); !placed) return placed;

  const std::size_t given_names = names.size();
  // Membership in `names` without a scan of it at every level: the names the
  // caller gave, and the layers entered here. A name finds one layer and a
  // layer has one name, so a layer stands for the name that placed it, and
  // a pointer is quicker to find than a name.
  const std::unordered_set<std::string_view> given(names.begin(), names.end());
  std::unordered_set<const track::Layer*> entered;
  const auto failed = [&](RenderError error) {
    names.resize(given_names);
    return fail(std::move(error));
  };

  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next_subtrack == top.layer->subtracks.size()) {
      const track::Layer* top_layer = top.layer;
      frames.pop_back();
      // Every frame but the first was entered through a name of its own.
      if (!frames.empty()) {
        entered.erase(top_layer);
        names.pop_back();
      }
      continue;
    }
    const song::SubtrackInstance& instance = top.layer->subtracks[top.next_subtrack++];
    const track::Layer* placed = bank.layer(instance.layer);
    if (given.contains(instance.layer) || (placed && entered.contains(placed))) {
      return failed(CyclicSubtrack{instance.layer});
    }
    if (!placed) return failed(UnknownLayer{instance.layer});

    Frame next{placed, top.offset + instance.start, top.transpose + instance.transpose, top.sound, top.voicing};
    if (instance.sound) next.sound = *instance.sound;
    if (const song::Tuning* tuning = named_tuning(bank, instance.tuning)) next.voicing = {tuning, placed->root};

    names.push_back(instance.layer);
    entered.insert(placed);
    frames.push_back(next);  // `top` is not used past here
    if (auto own = place_own_content(frames.back(), Placement{instance.trim, instance.overrides}, bank, out); !own) {
      return failed(std::move(own.error()));
    }
  }
  return {};
}

}  // namespace melodrome::render
