#pragma once
// The news popup: 2 s after start and then every 15 s it shows the newest title news item once,
// remembering the last one shown in the user data "LastNewsShownID". The news are asked for only
// after that user data has come, so an item already seen never pops up again after a restart.
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class GetNewsAndShowPopup : public Component {
 public:
  Ref<GameObject> NewsPopup;
  Ref<Text> NewsHeadline, NewsContent;
  std::string LASTIDSHOWN;
  double FirstCheckSeconds = 2, CheckSeconds = 15;

  void OnEnable() override;
  void SetLastSeenNewsID(const std::string& id);
  void CheckNews();

 private:
  void AskNews();
  bool busy_ = false;
};

}  // namespace zv
