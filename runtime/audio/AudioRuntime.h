#pragma once
// Starting the audio of a world: open the sound card (or a silent device) and synthesise the clips.
#include <string>
#include <vector>

#include "platform/Audio.h"

namespace zv {

struct AudioOptions {
  // No sound card: tests, bots, the headless game.
  bool headless = false;
  // Where the clip descriptions are; empty for the game's own (see DefaultSoundsDirectory).
  std::string soundsDirectory;
};

// Adds the world's audio and loads every clip. Without a usable device it logs a warning and runs
// silent; a broken description is logged as an error and its clip left out.
Audio* AddAudio(World& world, const AudioOptions& options);
inline Audio* AddAudio(World& world, bool headless) { return AddAudio(world, AudioOptions{headless, {}}); }

// $ZIDOVEZI_SOUNDS if set, else content/sounds of the source tree the program was built from.
std::string DefaultSoundsDirectory();

// The game's clips, synthesised once per process and shared by its worlds (they never change).
// `errors` gets the problems of the first load.
const std::vector<AudioClipPtr>& GameClips(std::vector<std::string>* errors = nullptr);

}  // namespace zv
