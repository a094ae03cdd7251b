/*
 * Stops the sound on start and on every enable; without an AudioManager instance it does nothing.
 */
#include "frontend/SoundFixer.h"

#include "frontend/AudioManager.h"
#include "platform/World.h"

namespace zv {

void SoundFixer::StopLava() {
  if (auto& am = world().Instance<AudioManager>()) am->Stop("lavaSound");
}

void SoundFixer::Start() { StopLava(); }
void SoundFixer::OnEnable() { StopLava(); }

}  // namespace zv
