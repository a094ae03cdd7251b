#pragma once
// Where the game's data lives: level parts, texts, sounds, art (content/ of the source tree).
#include <string>

namespace zv {

// $ZIDOVEZI_CONTENT_DIR if set, else the content folder installed beside the program
// (<bin>/../share/zidovezi/content), else the source tree's content/ this build was made from.
std::string ContentDir();

}  // namespace zv
