/*
 * Turns each kind of issue the checker collects into its message text and tells errors apart from
 * the rest. message visits the issue variant with one lambda per kind; most append a "did you
 * mean" hint from the issue's suggestion, and a few choose their wording from counts or flags the
 * issue carries. is_error is a fixed list of kinds, so a new kind counts as an error only once it
 * is added there.
 */
#include "src/check/issues.hpp"

#include <fmt/format.h>

#include "src/text/result.hpp"
#include "src/text/suggest.hpp"

namespace melodrome::check {

namespace {

using text::did_you_mean;

// Only exactly 1 takes the singular: count(1, ...) gives "1 block", while count(0, ...) and
// count(3, ...) give "0 blocks" and "3 blocks".
std::string count(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

// Five kinds are errors: unresolved names, failed loads, definitions in unread sections, unknown
// waves and subtrack cycles. Every other kind returns false.
bool is_error(const Issue& issue) {
  return std::holds_alternative<Unresolved>(issue) || std::holds_alternative<LoadFailed>(issue) ||
         std::holds_alternative<UnreadDefinition>(issue) || std::holds_alternative<UnknownWaveName>(issue) ||
         std::holds_alternative<SubtrackCycle>(issue);
}

std::string message(const Issue& issue) {
  return std::visit(
      text::Overloaded{
          [](const Unresolved& u) { return render::message(u.error) + did_you_mean(u.suggestion); },
          [](const UnreadDefinition& u) {
            return fmt::format("{} (its block is under '# {}', which is not read)", render::message(u.error),
                               u.section);
          },
          [](const LoadFailed& f) {
            // The clause-order hint comes after any suggestion.
            const std::string_view order =
                f.clause_order ? " (a jump's clauses go in the order skip, tempo, via, if)" : "";
            return f.text + did_you_mean(f.suggestion) + std::string(order);
          },
          [](const UnknownWaveName& u) {
            // Without a suggestion, the standard waves are listed instead, so the message always
            // ends with a hint.
            return render::message(render::UnknownWave{u.name}) +
                   (u.suggestion ? did_you_mean(u.suggestion)
                                 : std::string(" (the standard waves are sine, saw, triangle, hard_square, "
                                               "soft_square and hill)"));
          },
          [](const SubtrackCycle& c) {
            return fmt::format("{} ({})", render::message(render::CyclicSubtrack{c.name}), c.chain);
          },
          [](const UnknownSectionHeader& u) {
            std::string hidden;
            // The verb agrees with what is named. For example, 2 blocks and 1 line give "its 2
            // blocks and 1 line are not read", a single block gives "its 1 block is not read", and
            // neither gives "it is empty and not read".
            if (u.blocks > 0 && u.lines > 0) {
              hidden =
                  fmt::format("its {} and {} are", count(u.blocks, "block", "blocks"), count(u.lines, "line", "lines"));
            } else if (u.blocks > 0) {
              hidden = fmt::format("its {} {}", count(u.blocks, "block", "blocks"), u.blocks == 1 ? "is" : "are");
            } else if (u.lines > 0) {
              hidden = fmt::format("its {} {}", count(u.lines, "line", "lines"), u.lines == 1 ? "is" : "are");
            } else {
              hidden = "it is empty and";
            }
            // The suggestion is written in header form, as '# name'.
            const std::string hint = u.suggestion ? fmt::format(" (did you mean '# {}'?)", *u.suggestion) : "";
            return fmt::format("unknown section '# {}'{}: {} not read", u.name, hint, hidden);
          },
          [](const SwallowingHeader& s) {
            std::string text =
                fmt::format("'# {}' inside {} '{}' starts a new section, since track documents have no comment lines",
                            s.name, s.block_kind, s.block);
            // first == 0 means no line after the header was swallowed, so only the header is
            // described.
            if (s.first == 0) return text;
            if (s.first == s.last) return fmt::format("{}: line {} after it is not read", text, s.first);
            const std::string among =
                s.blocks > 0 ? fmt::format(" ({} among them)", count(s.blocks, "block", "blocks")) : "";
            return fmt::format("{}: lines {}-{} after it are not read{}", text, s.first, s.last, among);
          },
          [](const ImportUnreadable& i) {
            return fmt::format("import '{}' cannot be read and is skipped: {}{}", i.path, i.reason,
                               did_you_mean(i.suggestion));
          },
          [](const UnknownTuning& t) {
            // An unknown tuning does not stop rendering: the message says that twelve equal steps
            // are used instead.
            return fmt::format("unknown tuning '{}'{}: the default tuning (twelve equal steps) is used", t.name,
                               did_you_mean(t.suggestion));
          },
          [](const NoteDurationNotPositive& n) {
            return fmt::format("note duration {} is not positive: the note makes no sound", n.duration);
          },
          [](const NoteBeforeStart& n) {
            return fmt::format("note starts at beat {}, before 0: it plays from beat 0", n.start);
          },
          [](const NoteAfterLoop& n) {
            return fmt::format("note starts at beat {}, at or after the layer's loop end at beat {}: it is never heard",
                               n.start, n.loop_end);
          },
          [](const SongWithoutLayer& s) { return fmt::format("song '{}' has no layer: it renders silence", s.song); },
          [](const Unused& u) { return fmt::format("{} '{}' is never used", u.kind, u.name); },
          [](const DefinedTwice& d) {
            // first_path and first_line locate the definition that is used.
            return fmt::format(
                "{} '{}' is defined again: the first definition, at {}:{}, is used and this one is ignored", d.kind,
                d.name, d.first_path, d.first_line);
          },
          [](const MissingMarker& m) {
            return fmt::format("song '{}' has no marker '{}'{}: this jump is never taken", m.song, m.marker,
                               did_you_mean(m.suggestion));
          },
          [](const UndeclaredParam& p) {
            const std::string text = fmt::format("parameter '{}' is not declared by song '{}'", p.param, p.song);
            // With a suggestion, the likely misspelling is named; without one, the message tells
            // how to declare the parameter instead.
            if (p.suggestion) return text + did_you_mean(p.suggestion);
            return fmt::format("{}: add '@param {}' to the song", text, p.param);
          },
          [](const SubtitlesWithoutSong& s) {
            return fmt::format("subtitle track '{}' names no song{}: it is never shown", s.name,
                               did_you_mean(s.suggestion));
          },
          [](const MuteWithoutValue& m) {
            return fmt::format("'@mute' without a value reads as '@mute false': layer '{}' plays", m.layer);
          },
          [](const TailCut& t) {
            // t.effect is the word check_tail chose: echo, delay_sync or reverb.
            return fmt::format(
                "layer '{}' ends with its last note: its {} tail is cut (end the layer later with a silent note or "
                "'@loop', or use '@profile studio')",
                t.layer, t.effect);
          },
          [](const LopsidedPulse& p) {
            // The studio profile is offered because its DC blocker removes the offset that a
            // lopsided pulse adds.
            return fmt::format(
                "pulse duty {} is not 0.5: the wave adds an offset (DC) to the mix (use '@profile studio', which "
                "takes it out)",
                p.duty);
          },
          [](const UnknownSnapshotParam& p) {
            return fmt::format("snapshot parameter '{}' is declared by no song{}", p.param, did_you_mean(p.suggestion));
          },
      },
      issue);
}

}  // namespace melodrome::check
