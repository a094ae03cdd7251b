#pragma once
// The controller on every character. On the own character it turns the player's input into
// (speed, crouch, jump), hands it to the replication sender, which calls Move back every frame;
// Move drives the body. A ground check on every third physics step decides whether the character
// stands. The controller also owns the character's death: falling, lava and the zone are found
// here, the other causes arrive from hazards, and the death sequence ends the run.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Physics.h"
#include "platform/Random.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;
class NetworkPlayer;
class NetworkView;
class PlayerReferences;
class SliderJoystick;

// The death marker's parts; it has no behaviour.
class PlayerDeathReferencese : public Component {
 public:
  Ref<Text> PlayerName;
  Ref<Image> image;
  Ref<Image> underline;
};

class PlayerMovement : public Component {
 public:
  // Death causes.
  static constexpr uint8_t kFall = 1, kComet = 2, kLava = 3, kZone = 4, kCactus = 5, kFlytrap = 6;

  Ref<MainReferences> mr;      // own character only
  Ref<MainReferences> mrTemp;  // every character
  Ref<NetworkPlayer> NP;
  Ref<Rigidbody2D> rigid, m_Rigidbody2D;
  Ref<PlayerReferences> playerReferences;
  Ref<NetworkView> networkView;
  Ref<GameObject> player;  // the character's root; its child "body" is used for distances
  float runSpeed = 1;
  float runSpeedBase = 1;
  float Slide = 1.2f;
  float SlideMulti = 10;
  float movespeed = 0;
  bool jump = false, crouch = false;
  bool canjump = true;
  bool MayDoubleJump = false;
  bool DoubleJumpUsed = false;
  bool DontAllowInput = false;
  bool InverteControls = false;
  bool Stunned = false;
  bool IsOnIce = false;
  bool isAlive = true;
  bool hasfallen = false;
  bool nearlava = false;
  bool IERunning = false;
  uint8_t DeathReason = 0;
  float inputTimer = 0, noinputTimer = 0;
  // The camera's distance from the run: at the start, after 1.5 s and 6 s without movement, and
  // while moving or jumping. Tuning values of the character template.
  float CameraDistanceStart = 5, CameraDistanceRest = 9, CameraDistanceLongRest = 6, CameraDistanceMoving = 12;
  bool hasmoved = false;
  bool JumpIERunning = false;
  bool DidJump = false;
  bool jjumped = false;
  bool ContinuesJump = false;
  bool JumpStart = false;
  bool JumpHold = false;
  float JumptTimeCounter = 0;
  float MaxJumpTime = 1;
  float m_JumpForce = 4.9f;
  float JumpForceStart = 4.9f;
  float m_CrouchSpeed = 0.36f;
  float m_MovementSmoothing = 0.05f;
  Vector3 m_Velocity{};
  bool m_AirControl = true;
  LayerMask m_WhatIsGround;
  Ref<GameObject> m_GroundCheck, m_CeilingCheck;
  Ref<Collider2D> m_CrouchDisableCollider;
  bool m_Grounded = false;
  bool m_FacingRight = true;
  bool m_wasCrouching = false;
  uint8_t CheckGroundEveryXTime = 2;
  uint8_t CheckGroundNext = 0;
  Callbacks<> OnLandEvent;
  Callbacks<bool> OnCrouchEvent;
  Ref<SliderJoystick> joystick;
  Ref<GameObject> fixedJoystick, pauseButton;

  // --- moments ---
  void Awake() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void OnTriggerEnter2D(const Contact2D& contact) override;
  void OnTriggerStay2D(const Contact2D& contact) override;
  void OnApplicationPause(bool paused) override;

  // --- operations ---
  void Move(float move, bool crouchInput, bool jumpInput);
  void Flip();
  void JumpStartN();
  void JumpEndN();
  // Space on desktop, the jump button on phones and tablets.
  bool JumpHeldInput() const;
  void DoJump() {}
  void OnLanding();
  void OnCrouching(bool on);
  void disableJump() { canjump = false; }
  void enableJump() { canjump = true; }
  Vector3 GetPosition() const;
  bool CheckCloseToTag(std::string_view tag, float minimumDistance) const;
  // The death: the sequence (started by name "StopKill") and the announcement every client runs.
  void StartStopKill();
  // A death of this cause, unless one already runs: the first cause decides the waits and the message.
  void StartStopKill(uint8_t deathReason);
  void StartWait1Sek();
  void DieAnm(uint8_t deathReason, float DiedAtMeters);
  // The message every client shows for a death; empty for an unknown cause.
  static std::string DeathMessage(uint8_t cause, float DiedAtMeters, const std::string& name,
                                  Random& random);

  // The slider joystick's value as the controller uses it: one decimal, odd tenths raised.
  static float SliderValue(float horizontal, bool inverted);

  // This client controls the character.
  bool IsMine() const;

  Routine StopKill();
  Routine Wait1Sek();
  Routine DieAnmIE(uint8_t deathReason);
  Routine WaitForJump();
  Routine WaitJ();
  Routine WaitJump();

 private:
  void InputStep();
  void GroundCheck();
  void LavaOrZone(const Contact2D& contact, bool stay);
  // -1 left, +1 right, 0 stop; on ice the change is scaled by iceFactor.
  void ApplyDirection(int dir, float iceFactor);
  int Direction(bool left, bool right) const;
  void JumpFlags();
  bool Phone() const;
  bool MatchStarted() const;
  bool MatchEnded() const;
  bool Offline() const;
  bool CameraFollowsMe() const;
  void SetCameraDistance(float d);
  void PlaySound(std::string_view name);
  void StopSound(std::string_view name);
  void Hide(GameObject* obj);
  Animator* Rider() const;
  Animator* Dino() const;
  Rigidbody2D* Body() const;
  float FrameTime() const;

  bool lavaSoundOn_ = false;
  bool jumpButtonHeld_ = false;  // the phone's jump button is down
};

}  // namespace zv
