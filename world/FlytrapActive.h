#pragma once
// A flytrap that snaps at the dinosaur touching it. The snap is announced to every player
// (room event 35) 0.1 s ahead in server time, so all screens play it together; while the jaws
// are shut (`Closed`, raised by the snap animation) a dinosaur inside dies unless protected.
#include "platform/GameObject.h"
#include "platform/Physics.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/RoomService.h"

namespace zv {

class MainReferences;

class FlytrapActive : public Component {
 public:
  static constexpr double kSnapLead = 0.1;
  static constexpr double kSnapSeconds = 2.3;

  Ref<Animator> anm;
  Ref<MainReferences> mr;
  bool Closed = false;
  int ID = -1;
  bool busy = false;

  void OnEnable() override;
  void OnDisable() override;
  void OnTriggerEnter2D(const Contact2D& contact) override;
  void OnTriggerStay2D(const Contact2D& contact) override;

  Routine WaitForFly(double time);

  // The snap clip: open, snapping shut (raising `Closed`) and opening again.
  static std::shared_ptr<const AnimatorController> SnapController();

 private:
  void OnRoomEvent(const RoomEvent& e);
  bool IsLocalDino(const Contact2D& contact) const;
  bool BubbleActive() const;
  double ServerTime() const;
  RoomListenerId listener_ = 0;
  bool registered_ = false;
};

}  // namespace zv
