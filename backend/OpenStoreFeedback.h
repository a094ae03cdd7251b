#pragma once
// The rating and feedback links: opening either records on the backend that the player rated the
// game (user data "ratedGame"), so the rating prompt stays away from then on.
#include <functional>
#include <string>

#include "platform/GameObject.h"

namespace zv {

class OpenStoreFeedback : public Component {
 public:
  std::string AndroidStoreURL = "https://play.google.com/store/apps/details?id=com.zidovezi.game";
  std::string AppleStoreURL = "https://apps.apple.com/app/zidovezi/id0000000000";
  std::string FeedbackURL = "https://zidovezi.example.com/feedback";

  // The store page of this system (none on the desktop), then the record.
  void openStorePage();
  void openFeedbackForms();
  // Whether this system has a store page to open.
  bool HasStorePage() const;

 private:
  void RecordRated();
};

}  // namespace zv
