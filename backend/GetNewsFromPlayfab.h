#pragma once
// The news list: at start, 1 s later and then every 60 s it shows the ten newest title news items,
// one row each (made from a template with two texts: the title, then the body).
#include <cstdint>
#include <string>

#include "platform/GameObject.h"

namespace zv {

class GetNewsFromPlayfab : public Component {
 public:
  Ref<GameObject> newsContentArea;
  std::string newsContainerPrefab = "NewsRow";
  double FirstRefreshSeconds = 1, RefreshSeconds = 60;
  int MaxItems = 10;

  void Start() override;
  void OnEnable() override;
  void RefreshNews();

 private:
  uint64_t asked_ = 0;  // the newest request; an older answer would put its rows up twice
  bool started_ = false;
};

}  // namespace zv
