#pragma once
// The parallax background behind the level: three endless strips (mountains in front, then the
// ocean, the rocks farthest back) built piece by piece ahead of the view, each piece in the biome
// of the level part nearest to it; clouds drifting across the sky; the run's start land; and the
// biome banner whenever the followed character enters another biome (at most once every 5 s).
//
// The background index of a level part is its stage within its stage group, plus
// `BackgroundIndexOffset` when the group is not the first. The offset is the number of stages of
// the first group, so every (group, stage) pair has its own entry in `StartLands`, `BiomeBanners`
// and `Stages`, and the start land, the banners and the strips address the same entries.
#include <string>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;

// The pictures of one background index.
struct StageBackgounrd {
  Sprite OceanSprite;
  Sprite BackgroundRocks;
  Sprite Mountains;
};

struct Cloud {
  Ref<GameObject> CloudObject;
  float Speed = 0;
};

class BackgroundLoop : public Component {
 public:
  Ref<MainReferences> mr;
  std::vector<Ref<GameObject>> levels;  // strip parents: [0] ocean, [1] rocks, [2] mountains
  std::vector<StageBackgounrd> Stages;
  std::vector<Sprite> BiomeBanners;
  std::vector<Sprite> Clouds;
  std::string CloudPrefab;  // the template a new cloud is made from
  std::vector<Cloud> AllClouds;
  float CloudTotalSpeed = 0.1f;
  float scrollSpeed = 0;

  std::vector<Ref<GameObject>> BackgroundFront, BackgroundBack, BackgroundOcean;
  int BeginBG = -1;
  int CurrentUIStage = -1;
  double BiomeChangedTime = 0;

  int BackgroundIndexOffset = 2;
  // The banner's title and the sky follow the banner's biome (per background index).
  std::vector<std::string> BiomeTitles;
  Ref<Text> BannerTitle;
  std::vector<Sprite> Skies;
  Ref<SpriteRenderer> Sky;

  // The strips stay framed to the view: each follows this share of the camera's climb or drop
  // since the run began (one per strip of `levels`; missing ones stay where they are).
  std::vector<float> FollowHeight;
  // Below the mountains, the biome's deep colour, so a fall into a gap shows ground, not sky.
  std::vector<Sprite> DeepFills;  // per background index
  Ref<SpriteRenderer> DeepFill;

  // Asked for when the camera takes another character: the banner names that one's biome next.
  int ReloadCount = 0;
  void LoadAgain();

  int BackgroundIndex(int group, int stage) const;

  void Start() override;
  void Update() override;
  void LateUpdate() override;

  Routine StartLandRoutine();

 private:
  MainReferences* Hub();
  double Now() const;
  // The background index of the level part nearest to `at` (part positions shifted by `shift`).
  bool NearestPartIndex(Vector3 at, float shift, int& group, int& stage) const;
  void ShowBanner(int index);
  void BuildStrips();
  GameObject* AddPiece(size_t strip, float x, int order, const std::string& name);
  void UpdateClouds();
  void FrameToCamera();
  float velocity_ = 0;
  bool framed_ = false;
  float cameraStartY_ = 0;
  std::vector<float> stripStartY_;
  bool endLogged_ = false;
};

}  // namespace zv
