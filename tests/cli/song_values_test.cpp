// melodrome exports any song of a document, and with --set or --snapshot as
// a session holding those values plays it: each export is compared, sample
// for sample, with melodrome-play's render of the same song and values.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_cli.hpp"
#include "test_files.hpp"

namespace melodrome::testing_cli {
namespace {

namespace fs = std::filesystem;

const std::string kPlay = std::string(PROGRAMS_DIR) + "/melodrome-play";

/// A scratch directory holding vault.track.
struct Vault : test_files::ScratchDir {
  Vault() { fs::copy_file(fs::path(FIXTURES_DIR) / "cli" / "vault.track", path() / "vault.track"); }
  void write(const std::string& name, const std::string& text) const { test_files::write_text(path() / name, text); }
  std::vector<unsigned char> bytes(const std::string& name) const { return test_files::read_bytes(path() / name); }
};

TEST(SongValues, ExportsPlayAsTheSessionHoldingTheSameValues) {
  const struct {
    std::vector<std::string> exported;  ///< after "vault.track out.wav"
    std::string script;                 ///< the session's commands, if any
    std::vector<std::string> session;   ///< melodrome-play's arguments after its input and --render
  } cases[] = {
      // The first song, named, is the export of old.
      {{"--song", "calm"}, "", {"--song", "calm"}},
      // A song without bindings, exactly as the first one is exported.
      {{"--song", "chase"}, "", {"--song", "chase"}},
      // At danger 0 the danger layer is silent, as the game hears it.
      {{"--song", "combat", "--set", "danger=0"}, "", {"--song", "combat"}},
      // A volume binding and a parameter filter follow the values set.
      {{"--set", "danger=0.5", "--song", "combat", "--set", "tone=0.2"},
       "0 set danger 0.5\n0 set tone 0.2\n",
       {"--song", "combat"}},
      // The song's volume binding scales every layer's volume, a bound one included.
      {{"--song", "ducked", "--set", "music=0.25"}, "0 set music 0.25\n", {"--song", "ducked"}},
      {{"--song", "ducked", "--set", "music=0.5", "--set", "danger=0.6"},
       "0 set music 0.5\n0 set danger 0.6\n",
       {"--song", "ducked"}},
      // Later settings win, a snapshot's included.
      {{"--song", "combat", "--set", "danger=1", "--snapshot", "alarm", "--set", "pace=100"},
       "0 set danger 0.75\n",
       {"--song", "combat"}},
  };
  for (const auto& c : cases) {
    const Vault vault;
    std::vector<std::string> exported{"vault.track", "out.wav"};
    exported.insert(exported.end(), c.exported.begin(), c.exported.end());
    const CliRun run = run_cli(exported, vault.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "Exported vault.track \u2192 out.wav\n");

    std::vector<std::string> session{"vault.track", "--render", "session.wav"};
    session.insert(session.end(), c.session.begin(), c.session.end());
    if (!c.script.empty()) {
      vault.write("values.session", c.script);
      session.insert(session.end(), {"--session", "values.session"});
    }
    const CliRun played = run_program(kPlay, session, vault.path());
    ASSERT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(vault.bytes("out.wav"), vault.bytes("session.wav")) << exported[3];
  }
}

TEST(SongValues, TheTempoBindingFollowsFromTheFirstFrame) {
  // A session enters a song at the tempo its binding reads then: the same
  // song with the snapshot's values as its defaults.
  const Vault vault;
  std::string text = test_files::read_text(vault.path() / "vault.track");
  for (const auto& [from, to] :
       {std::pair{"@param danger 0\n", "@param danger 0.75\n"}, std::pair{"@param pace 100\n", "@param pace 150\n"}}) {
    text.replace(text.find(from), std::string(from).size(), to);
  }
  vault.write("alarmed.track", text);
  const CliRun run = run_cli({"vault.track", "--snapshot", "alarm", "out.wav", "--song", "combat"}, vault.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const CliRun played =
      run_program(kPlay, {"alarmed.track", "--song", "combat", "--render", "session.wav"}, vault.path());
  ASSERT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(vault.bytes("out.wav"), vault.bytes("session.wav"));
}

TEST(SongValues, StemsFollowTheValuesLayerByLayer) {
  const Vault vault;
  ASSERT_EQ(run_cli({"vault.track", "--song", "combat", "--set", "danger=0", "--stems", "quiet"}, vault.path()).status,
            0);
  ASSERT_EQ(run_cli({"vault.track", "--song", "combat", "--set", "danger=1", "--stems", "loud"}, vault.path()).status,
            0);
  // At danger 0 the danger layer's stem is silence (floats of either sign)
  // after its header, as long as the other; the filtered layer does not read
  // danger.
  const auto silent = [](const std::vector<unsigned char>& wav) {
    for (std::size_t at = 68; at + 4 <= wav.size(); at += 4) {
      if ((test_files::little_endian(wav, at) & 0x7fffffffu) != 0) return false;
    }
    return true;
  };
  const auto quiet = vault.bytes("quiet/01 danger_layer.wav");
  const auto loud = vault.bytes("loud/01 danger_layer.wav");
  ASSERT_EQ(quiet.size(), loud.size());
  ASSERT_GT(quiet.size(), 68u);
  EXPECT_TRUE(silent(quiet));
  EXPECT_FALSE(silent(loud));
  EXPECT_EQ(vault.bytes("quiet/02 filtered.wav"), vault.bytes("loud/02 filtered.wav"));
}

TEST(SongValues, UnknownNamesAndMalformedSettingsAreRefused) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--song", "combt"}, "Loading vault.track: unknown song 'combt' (did you mean 'combat'?)"},
      {{"--song", "boss"}, "Loading vault.track: unknown song 'boss'"},
      {{"--song", "combat", "--set", "dangr=1"},
       "Loading vault.track: song 'combat' has no parameter 'dangr' (did you mean 'danger'?)"},
      // Only the song exported counts.
      {{"--set", "danger=1"}, "Loading vault.track: song 'calm' has no parameter 'danger'"},
      {{"--song", "combat", "--snapshot", "alarn"},
       "Loading vault.track: unknown snapshot 'alarn' (did you mean 'alarm'?)"},
      {{"--set", "danger"}, "invalid --set 'danger' (write <param>=<number>)"},
      {{"--set", "=1"}, "invalid --set '=1' (write <param>=<number>)"},
      {{"--set", "danger=loud"}, "invalid --set 'danger=loud' (write <param>=<number>)"},
      {{"--song"}, "--song needs a value"},
      {{"--snapshot"}, "--snapshot needs a value"},
  };
  for (const auto& c : cases) {
    const Vault vault;
    std::vector<std::string> args{"vault.track"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = run_cli(args, vault.path());
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, c.err + "\n");
    EXPECT_FALSE(fs::exists(vault.path() / "vault.wav")) << c.err;
  }
}

}  // namespace
}  // namespace melodrome::testing_cli
