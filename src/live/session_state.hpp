#pragma once
/// Inside a session: the songs and bridges playing, the parameter store and
/// its fades, the commands waiting for their frame, and the output so far.
/// Shared by the files that make up `Session`; not for use outside them.

#include <cstdint>
#include <deque>
#include <expected>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/song/song.hpp"
#include "src/live/session.hpp"
#include "src/live/tempo_map.hpp"
#include "src/render/document_bank.hpp"
#include "src/render/layer_mix.hpp"
#include "src/render/song_layers.hpp"
#include "src/render/studio_stages.hpp"
#include "src/track/song_program.hpp"

namespace melodrome::live {

/// No frame: what never comes.
inline constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

/// The song parameters' values, the fades moving them on the control grid,
/// and whether the songs playing have taken in the latest values.
struct ParameterStore {
  /// A fade of one parameter: `steps` grid points from `first`, the last
  /// landing exactly on `to`.
  struct Fade {
    std::string param;
    float from;
    float to;
    std::uint64_t steps;
    std::uint64_t done = 0;
    std::uint64_t first;  ///< the grid frame of the first step
  };

  render::Parameters values;
  std::uint64_t version = 0;  ///< counts the changes
  std::uint64_t latched = 0;  ///< the version the songs playing follow
  std::vector<Fade> fades;

  /// The value held, 0 for one never set.
  float read(std::string_view name) const;
  void set(const std::string& param, float value);
  /// Adds the song's defaults for the parameters not held yet.
  void add_defaults(const std::map<std::string, float, std::less<>>& defaults);
  /// The volume a layer of `song` plays at (render::bound_volume).
  float volume_of(const track::Layer& layer, const song::Song& song) const;
  /// Moves `param` to `to`: at once without a fade, else in steps on the
  /// control grid over `frames`, the first at the grid point at or after
  /// `now` (taken at once when that is `now`). Replaces a fade of it.
  void start_fade(const std::string& param, float to, std::optional<std::uint64_t> frames, std::uint64_t now);
  /// Takes the fades' steps due at `now`, dropping the fades done.
  void step_fades(std::uint64_t now);
  /// The frame of the next fade step after `now`, kNever when none.
  std::uint64_t next_step(std::uint64_t now) const;
};

/// A document the session plays from, with its bank. Songs, buses and new
/// content waiting share it, so it is let go once none of them needs it.
struct Content {
  explicit Content(std::shared_ptr<const track::SongProgram> loaded) : program(std::move(loaded)), bank(*program) {}
  std::shared_ptr<const track::SongProgram> program;
  render::DocumentBank bank;
};

/// One pass through a song.
struct Instance {
  std::shared_ptr<const Content> content;  ///< its song, layers and notes come from there
  std::string name;
  const song::Song* song = nullptr;
  float length = 0.0f;  ///< beats
  song::Tempo tempo;    ///< the first segment's
  TempoMap map{0.0f, 0, song::Tempo{}};
  std::int64_t offset = 0;                 ///< session frame of the layers' frame 0
  std::vector<render::MixedLayer> layers;  ///< in song order
  struct DueJump {
    float beat;
    std::size_t index;  ///< in the song's jump-ats
  };
  std::optional<float> bpm;       ///< chosen by the jump that entered it
  std::vector<DueJump> jump_ats;  ///< after the entry beat, by position then written order
  std::size_t next_jump_at = 0;
  bool end_evaluated = false;
  float next_bar = 0.0f;  ///< where a tempo binding is read next
  float bound_value = 0.0f;
  const track::SubtitleTrack* subtitles = nullptr;
  std::size_t next_subtitle = 0;

  /// The layers' frame of a session frame.
  std::uint64_t local(std::uint64_t frame) const;
  /// Whether one of its layers has frames left to write.
  bool sounding() const;
  /// Its layers start no note at or after session frame `frame`.
  void stop_starting_at(std::uint64_t frame);
  /// Left by a jump at session frame `frame`: its layers start no note from
  /// there, and those with effects ring on until quiet (LayerStream::leave_at).
  void leave_at(std::uint64_t frame);
  /// The whole beat sounding at session frame `frame`.
  std::int64_t whole_beat_at(std::uint64_t frame) const;
  /// The frame of the next marker (any, or the named one) at or after
  /// `from`, kNever when none comes.
  std::uint64_t marker_frame(const std::string& marker, std::uint64_t from) const;
};

/// A motif played once with a sound, outside every song (a bridge or a
/// stinger): pan 0, volume 1, no effects, the default tuning and root.
struct Bus {
  std::shared_ptr<const Content> content;  ///< its motif and sound come from there
  std::unique_ptr<track::Layer> layer;
  render::MixedLayer mixed;
  std::int64_t offset = 0;  ///< session frame of the stream's frame 0
};

/// A bus named `name` playing `motif` with `sound` from session frame
/// `frame`, its beats at the constant tempo `held`, in `profile`.
std::expected<std::unique_ptr<Bus>, SessionError> start_bus(std::string name, const std::string& motif,
                                                            const std::string& sound,
                                                            std::shared_ptr<const Content> content,
                                                            const song::Tempo& held, std::uint64_t frame,
                                                            song::Profile profile);

/// A command waiting for its frame.
struct Scheduled {
  std::uint64_t frame;
  std::size_t order;  ///< arrival order, which breaks ties
  TimedCommand command;
};

/// A jump about to be taken, from where and how.
struct Taking {
  song::Jump jump;
  float beat;  ///< of the song left, where it is taken
};

/// A bridge playing: the song entered when it ends.
struct Bridge {
  std::string song;
  float skip;
  float bpm;  ///< NaN: the song's own tempo
  std::uint64_t frame;
  TempoMap map;
  std::uint32_t beats_per_bar;
};

/// New content waiting for the next bar line of the song that played when
/// it came (`frame`), or for the next song entered (kNever).
struct Reload {
  std::shared_ptr<const Content> content;
  const Instance* instance;
  std::uint64_t frame;
  float beat;  ///< the bar line's
};

struct Session::State {
  explicit State(render::WorkerPool& pool) : pool(&pool), mixer(pool) {}

  /// The profile every song and bus is planned in.
  song::Profile profile = song::Profile::Exact;

  /// The content in force; `program` and `bank` are its.
  std::shared_ptr<const Content> content;
  const track::SongProgram* program = nullptr;
  render::WorkerPool* pool = nullptr;
  const render::DocumentBank* bank = nullptr;
  SessionSetup setup;
  ParameterStore store;
  std::map<std::string, std::uint64_t, std::less<>> plays;
  std::map<std::string, std::uint32_t, std::less<>> draws;

  // What plays.
  std::deque<std::unique_ptr<Instance>> instances;  ///< in entry order
  Instance* current = nullptr;
  std::vector<std::unique_ptr<Bus>> buses;  ///< in start order
  std::optional<Bridge> bridge;
  std::optional<Reload> reloading;

  // Commands: the setup's from `next_arrival` on are still to come.
  std::size_t next_arrival = 0;
  std::size_t arrivals = 0;
  std::vector<Scheduled> scheduled;
  std::vector<Scheduled> waiting_marker;

  // Jumps taken at the frame being processed, to tell a cycle.
  int jumps_now = 0;
  std::vector<std::string> jumped_songs;

  // The output: `now` is the frame processed next, `emitted` the frames written.
  std::uint64_t now = 0;
  std::uint64_t emitted = 0;
  std::optional<std::uint64_t> processed;
  bool stopped = false;
  std::uint64_t stop_frame = 0;
  bool finished = false;
  bool skipping = false;  ///< passing changes in silence that start no sound

  std::vector<SessionError> refused;  ///< commands refused, not yet taken by `Session::take_refused`

  std::string shown;  ///< the subtitle shown
  std::vector<Cue> cues;

  /// Mixes as the exact profile does: the studio profile's limiter runs
  /// over the whole output below, silences and changes of song included.
  render::BlockMixer mixer;
  std::vector<render::MixedLayer*> mixed;  ///< the layers of a block, in mix order

  // The studio profile's output: the limiter looks `kDelay` frames ahead, so
  // it is fed that far beyond what is written (silence past the end).
  std::unique_ptr<render::TruePeakLimiter> limiter;
  bool primed = false;
  std::uint64_t delivered = 0;  ///< frames written out of the limiter
  std::vector<float> unlimited;

  /// What comes next in the output from `emitted`.
  struct Next {
    enum class Kind { Silence, Sound, End } kind;
    std::uint64_t until;  ///< the frame it lasts up to
  };

  // The output (session.cpp).

  /// Processes the changes due up to the next output and says what it is:
  /// silence up to a frame, sound from `now` up to the next change (at most
  /// a block), or the end.
  std::expected<Next, SessionError> next_output();
  /// Writes the sound of the next `out.size() / 2` frames from `now`, and
  /// tells how many of them sound: fewer when the last tail ringing finds
  /// its end within them (the rest is silence).
  std::expected<std::uint64_t, SessionError> render_block(std::span<float> out);
  /// Writes the next frames as the exact profile mixes them, fewer only at the end.
  std::expected<std::size_t, SessionError> render_mix(std::span<float> out);
  /// Everything due at `now`, once: fades, new content, a bridge's end,
  /// commands, jumps, a tempo binding, subtitles, the latch.
  std::expected<void, SessionError> process();
  bool sounding() const;
  /// The frame after the last one anything sounding writes.
  std::uint64_t sounding_until() const;
  /// Whether the session goes on: stopped not, and a command, a bridge or a
  /// jump still to come.
  bool alive() const;
  /// Whether a sound may still start: a bridge's song, a stinger or jump
  /// waiting, a jump of the song playing still to be evaluated, new content
  /// to enter.
  bool may_sound() const;
  /// The next frame after `now` at which a song may be entered or left (a
  /// command, a jump, a bridge's end, new content), kNever when none.
  std::uint64_t next_entry() const;
  /// The next frame after `now` at which something changes, kNever when none.
  std::uint64_t next_change() const;
  /// A good block length for the layers and buses playing.
  std::uint64_t block_frames() const;
  void trace(std::string what);

  // Songs, bridges and jumps (session_songs.cpp).

  /// Enters a song at `frame` from beat `skip`, at `bpm` when a jump chose
  /// one; `replaced` is the instance of the same song a reload leaves at
  /// this frame, which the new one continues.
  std::expected<void, SessionError> enter(const std::string& name, std::uint64_t frame, float skip,
                                          std::optional<float> bpm, const Instance* replaced = nullptr);
  /// Leaves the song playing (or the bridge) for the jump's target, through
  /// its bridge if it has one; too many jumps at one frame are a cycle.
  std::expected<void, SessionError> take(const Taking& taking);
  /// Takes the first jump of the song playing that is due and holds, again
  /// in the song entered, until none is.
  std::expected<void, SessionError> evaluate_jumps();
  /// Enters the song playing again from the new content, at its bar line.
  std::expected<void, SessionError> apply_reload();
  /// At each bar line of a song with a tempo binding, a changed value
  /// retimes the song from there.
  void read_tempo_binding();
  /// Shows the subtitles of the song playing due at `now`.
  void update_subtitle();
  void show(const std::string& text);
  /// The bpm a song's tempo binding asks for now: the store's value, or the
  /// song's own default while no song has set it yet.
  float bound_bpm(const song::Song& song) const;
  /// The tempo map of the song or bridge playing, if any.
  const TempoMap* map() const;
  /// The random draw for a jump condition of the song: the song's seed or
  /// the session's, and the number of draws so far.
  float draw(const std::string& song_name);
  float condition_value(const song::JumpCondition& condition, const std::string& song_name);

  // Commands (session_commands.cpp).

  /// Puts `loaded` in force.
  void use(std::shared_ptr<const Content> loaded);
  /// Why the content in force cannot carry out `command`, if it cannot:
  /// it names a motif, sound or song (or a song that cannot be played) the
  /// document playing lacks.
  std::optional<std::string> refusal(const Command& command) const;
  std::expected<void, SessionError> apply(const TimedCommand& command);
  /// Applies the commands due at `now`: those quantised earlier first, then
  /// those arriving, in order.
  std::expected<void, SessionError> apply_due_commands();
  void schedule(const TimedCommand& command, std::size_t order);
  /// Commands waiting for a marker find it in the song playing now.
  void resolve_markers();
  /// The frame a command arriving at `arrival` takes effect at (not for markers).
  std::uint64_t quantised(const Quantise& at, std::uint64_t arrival) const;
  /// Moves a parameter to `to`, over a fade in seconds or in beats of the
  /// song playing counted from `beat`.
  void start_fade(const std::string& param, float to, const std::optional<Duration>& fade, float beat);
  /// The beat of the song or bridge playing that a command applied at `now`
  /// takes its tempo from: the beat, bar line or marker it waited for, else
  /// the beat of `now` (TempoMap::beat_at); 0 with nothing playing.
  float command_beat(const Quantise& at) const;
  /// On a grid point after a change of the store, the songs playing take in
  /// its values: bound volumes and effect parameters.
  void latch();
  void stop_all();
  /// The commands waiting, as `command_text` writes them, in the order they apply.
  std::vector<std::string> pending_commands() const;
};

}  // namespace melodrome::live
