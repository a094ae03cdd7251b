#include "character/PlayerMovement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "character/PlayerReferences.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "core/SliderJoystick.h"
#include "core/JoystickArrows.h"
#include "frontend/AudioManager.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "multiplayer/race/NetworkPlayer.h"
#include "platform/Input.h"
#include "platform/NetworkView.h"
#include "platform/RoomService.h"
#include "platform/World.h"
#include "world/BackgroundLoop.h"
#include "world/LevelGeneratorN.h"
#include "world/PhysicsLayers.h"

namespace zv {

namespace {

std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

constexpr int kBubble = PlayerReferences::kBubble;

}  // namespace

// ------------------------------------------------------------------ moments

void PlayerMovement::Awake() {
  JumpForceStart = m_JumpForce;
  m_Rigidbody2D = GetComponent<Rigidbody2D>();
  if (!rigid) rigid = m_Rigidbody2D;
  if (!player) player = &gameObject();
  if (!networkView) networkView = GetComponent<NetworkView>();
  if (!playerReferences) playerReferences = GetComponent<PlayerReferences>();
  if (!NP) NP = GetComponent<NetworkPlayer>();
  if (OnLandEvent.count() == 0) OnLandEvent.AddListener([this] { OnLanding(); });
  if (OnCrouchEvent.count() == 0) OnCrouchEvent.AddListener([this](bool on) { OnCrouching(on); });
  if (networkView)
    networkView->RegisterRpc(this, "DieAnm", [this](const RoomValue::Array& args, const RpcInfo&) {
      const uint8_t* reason = args.size() > 0 ? args[0].Get<uint8_t>() : nullptr;
      const float* meters = args.size() > 1 ? args[1].Get<float>() : nullptr;
      if (reason && meters) DieAnm(*reason, *meters);
    });
}

void PlayerMovement::Start() {
  GameObject* refs = world().Find("References");
  MainReferences* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  if (IsMine() && hub) {
    mr = hub;
    joystick = hub->JoystickSlider();
    hub->playerMovement = this;
  }
  runSpeed = runSpeedBase;
  nearlava = CheckCloseToTag("Lava", 5);
  inputTimer = noinputTimer = 0;
  isAlive = true;
  if (mr) SetCameraDistance(CameraDistanceStart);
  hasmoved = false;
  mrTemp = hub;
}

void PlayerMovement::Update() { InputStep(); }

void PlayerMovement::FixedUpdate() {
  // Falling off the level: the sequence itself runs only on the owner.
  if (player && player->transform().position().y < -6 && !IERunning &&
      !IsRoutineRunning("StopKill")) {
    isAlive = false;
    DeathReason = kFall;
    StartStopKill();
  }
  if (CheckGroundNext < CheckGroundEveryXTime) {
    ++CheckGroundNext;
  } else {
    CheckGroundNext = 0;
    GroundCheck();
  }
}

void PlayerMovement::OnTriggerEnter2D(const Contact2D& contact) { LavaOrZone(contact, false); }
void PlayerMovement::OnTriggerStay2D(const Contact2D& contact) { LavaOrZone(contact, true); }

void PlayerMovement::OnApplicationPause(bool paused) {
  if (paused) JumpEndN();
}

// ------------------------------------------------------------------ helpers

bool PlayerMovement::IsMine() const { return !networkView || networkView->IsMine(); }

bool PlayerMovement::Phone() const { return mr && mr->IsMobile; }

bool PlayerMovement::MatchStarted() const {
  MainReferences* hub = mrTemp ? mrTemp.Get() : mr.Get();
  return hub && hub->IG && hub->IG->GameStarted;
}

bool PlayerMovement::MatchEnded() const {
  MainReferences* hub = mrTemp ? mrTemp.Get() : mr.Get();
  return hub && hub->multiplayerUI && hub->multiplayerUI->GameEnded;
}

bool PlayerMovement::Offline() const {
  auto* rooms = world().GetSystem<RoomService>();
  return !rooms || rooms->OfflineMode();
}

bool PlayerMovement::CameraFollowsMe() const {
  MainReferences* hub = mrTemp.Get();
  return hub && hub->CMCamera && hub->CMCamera->followed() == &gameObject();
}

bool PlayerMovement::JumpHeldInput() const {
  if (Phone()) return jumpButtonHeld_;
  return Input::Of(world()).GetKey(KeyCode::Space);
}

void PlayerMovement::SetCameraDistance(float d) {
  if (mr && mr->CMCamera && mr->CMCameraComposer) mr->CMCameraComposer->cameraDistance = d;
}

void PlayerMovement::PlaySound(std::string_view name) {
  MainReferences* hub = mrTemp.Get();
  if (AudioManager* am = hub ? hub->FindAudioManager() : nullptr) am->Play(name);
}

void PlayerMovement::StopSound(std::string_view name) {
  MainReferences* hub = mrTemp.Get();
  if (AudioManager* am = hub ? hub->FindAudioManager() : nullptr) am->Stop(name);
}

void PlayerMovement::Hide(GameObject* obj) {
  if (obj) obj->SetActive(false);
}

Animator* PlayerMovement::Rider() const {
  return playerReferences ? playerReferences->AnmPlayerCurrent.Get() : nullptr;
}

Animator* PlayerMovement::Dino() const {
  return playerReferences ? playerReferences->AnmDinoCurrent.Get() : nullptr;
}

Rigidbody2D* PlayerMovement::Body() const {
  return m_Rigidbody2D ? m_Rigidbody2D.Get() : rigid.Get();
}

float PlayerMovement::FrameTime() const { return static_cast<float>(world().time().deltaTime); }

Vector3 PlayerMovement::GetPosition() const { return transform().position(); }

bool PlayerMovement::CheckCloseToTag(std::string_view tag, float minimumDistance) const {
  const Transform* from = player ? &player->transform() : &transform();
  if (Transform* body = from->Find("body")) from = body;
  Vector3 at = from->position();
  for (GameObject* obj : world().FindGameObjectsWithTag(tag))
    if (Vector3::Distance(obj->transform().position(), at) <= minimumDistance) return true;
  return false;
}

// ------------------------------------------------------------------ input step

void PlayerMovement::ApplyDirection(int dir, float iceFactor) {
  const float dt = FrameTime();
  const float ice = dt * SlideMulti * (m_Grounded ? 10.f : 40.f) * iceFactor;
  if (dir < 0) {
    if (!IsOnIce || movespeed <= -1)
      movespeed = -1;
    else
      movespeed = std::max(movespeed - ice, -1.f);
  } else if (dir > 0) {
    if (!IsOnIce || movespeed >= 1)
      movespeed = 1;
    else
      movespeed = std::min(movespeed + ice, 1.f);
  } else if (!IsOnIce) {
    movespeed = 0;
  } else {
    movespeed /= Slide * dt * (m_Grounded ? 20.f : 80.f) + 1;
    if (std::fabs(movespeed) < 0.01f) movespeed = 0;
  }
}

int PlayerMovement::Direction(bool left, bool right) const {
  // Both held: left wins, or right with inverted controls.
  if (!InverteControls) return left ? -1 : (right ? 1 : 0);
  return left ? 1 : (right ? -1 : 0);
}

float PlayerMovement::SliderValue(float horizontal, bool inverted) {
  float b = std::nearbyint(horizontal * 10);  // one decimal, halves to even
  if (std::fmod(b, 2.f) == 1) b += 1;
  float a = b / 10;
  return inverted ? -a : a;
}

void PlayerMovement::InputStep() {
  World& w = world();
  Input& in = Input::Of(w);
  const float dt = FrameTime();
  MainReferences* hub = mr.Get();

  // 1. The camera pulls back while the player moves and comes closer when he rests.
  if (hub) {
    inputTimer += dt;
    if (movespeed != 0) {
      hasmoved = true;
      inputTimer = 0;
    }
    if (inputTimer >= 1.5f && hasmoved) SetCameraDistance(CameraDistanceRest);
    if (inputTimer >= 6 && hasmoved) SetCameraDistance(CameraDistanceLongRest);
    noinputTimer += dt;
    if (movespeed == 0 && !jump)
      noinputTimer = 0;
    else if (noinputTimer >= 0.2f)
      SetCameraDistance(CameraDistanceMoving);
    if (jump) {
      SetCameraDistance(CameraDistanceMoving);
      hasmoved = true;
      inputTimer = 0;
    }
  }

  // 2. Horizontal input.
  if (hub && IsMine() && hub->GameStarted) {
    const bool allowed = isAlive && !DontAllowInput;
    if (!Phone()) {
      if (allowed && (MatchStarted() || Offline())) {
        bool left = in.GetKey(KeyCode::A) || in.GetKey(KeyCode::LeftArrow);
        bool right = in.GetKey(KeyCode::D) || in.GetKey(KeyCode::RightArrow);
        ApplyDirection(Direction(left, right), 1);
      }
    } else if (allowed && !hub->JoystickIsSlider) {
      auto force = [](GameObject* arrow) {
        JoystickArrows* a = arrow ? arrow->GetComponent<JoystickArrows>() : nullptr;
        return a && a->Force != 0;
      };
      ApplyDirection(Direction(force(hub->LeftArrow.Get()), force(hub->RightArrow.Get())), 1);
    } else if (allowed) {
      float a = SliderValue(joystick ? joystick->Horizontal() : 0, InverteControls);
      w.log().Info("movement: " + Num(a));
      ApplyDirection(a < 0 ? -1 : (a > 0 ? 1 : 0), std::fabs(a));
    }
    if (MatchEnded()) movespeed = 0;
  }

  // 3.
  if (Stunned) movespeed = 0;

  // 4.
  if (Animator* r = Rider()) r->SetFloat("Speed", std::fabs(movespeed));
  if (Animator* d = Dino()) d->SetFloat("Speed", std::fabs(movespeed));

  // 5. The lava bubbles for the watched character only; started and stopped on the change.
  nearlava = CheckCloseToTag("Lava", 10);
  bool lavaSound = nearlava && CameraFollowsMe();
  if (lavaSound != lavaSoundOn_) {
    if (lavaSound)
      PlaySound("lavaSound");
    else
      StopSound("lavaSound");
    lavaSoundOn_ = lavaSound;
  }

  // 6. The rest only on the own character.
  if (!IsMine()) return;
  if (in.GetKeyDown(KeyCode::S)) {
    crouch = true;
    if (Animator* r = Rider()) r->SetBool("IsCrouching", true);
  }
  if (in.GetKeyUp(KeyCode::S)) crouch = false;

  // 7.
  if (hub) {
    if (movespeed != 0) Hide(hub->Slidetext.Get());
    if (!isAlive) {
      Hide(hub->Joystick.Get());
      Hide(hub->ArrowsParent.Get());
      Hide(hub->Slidetext.Get());
      Hide(hub->Taptext.Get());
      Hide(hub->JumpHoldText.Get());
    }
  }

  // 8. Jump input, with a 0.15 s buffer so that a press just before landing still counts.
  bool pressed = false;
  if (Phone() || DontAllowInput) {
    if (jump) {
      RestartRoutine("WaitForJump", WaitForJump());
      pressed = true;
    }
  } else if (in.GetKeyDown(KeyCode::Space)) {
    jump = true;
    RestartRoutine("WaitForJump", WaitForJump());
    pressed = true;
    // The jump hint has been followed; on phones the jump button does the same.
    if (mr) Hide(mr->Taptext.Get());
  } else {
    jump = false;
  }
  if (!pressed && JumpIERunning) jump = true;

  // A jump input still held after the ground jump holds the jump (rises longer).
  Rigidbody2D* rb = Body();
  if (!JumpHeldInput()) {
    JumpHold = false;
  } else if (!JumpHold && ContinuesJump && !m_Grounded && rb && rb->velocity().y > 0 &&
             JumptTimeCounter > 0) {
    JumpHold = true;
    // The hint has been followed for this run; it is learnt once a hold has run its full time.
    if (hub) Hide(hub->JumpHoldText.Get());
  }

  // 9. The air rule: a press in the air survives only while the buffer is open.
  const bool inAir = !m_Grounded;
  if (!(MayDoubleJump && inAir)) {
    if (jump && inAir && !JumpIERunning) DidJump = true;
    if (!jump && !inAir) DidJump = false;
    if (DidJump || (!MayDoubleJump && inAir)) jump = false;
  }
  if (JumpHold) jump = true;

  // 10.
  if (!MatchStarted() && !Offline()) movespeed = 0;

  // 11.
  if (Stunned) {
    movespeed = 0;
    jump = false;
  }
  if (MatchEnded()) {
    jump = false;
    return;
  }
  if (NP)
    NP->Move(movespeed, crouch, jump);
  else
    Move(movespeed, crouch, jump);
}

Routine PlayerMovement::WaitForJump() {
  JumpIERunning = true;
  co_await WaitForSecondsRealtime(0.15);
  JumpIERunning = false;
}

Routine PlayerMovement::WaitJ() {
  co_await WaitForSeconds(0.2);
  jjumped = false;
}

Routine PlayerMovement::WaitJump() {
  canjump = false;
  while (m_Grounded) co_await WaitForEndOfFrame();
  co_await WaitForSeconds(0.2);
  canjump = true;
}

// ------------------------------------------------------------------ movement step

void PlayerMovement::JumpFlags() {
  if (Animator* d = Dino()) {
    d->SetBool("Grounded", false);
    d->SetBool("IsJumping", true);
  }
  if (Animator* r = Rider()) r->SetBool("IsJumping", true);
}

void PlayerMovement::Move(float move, bool crouchInput, bool jumpInput) {
  Rigidbody2D* rb = Body();
  if (!rb) return;
  World& w = world();
  const float dt = FrameTime();

  if (jumpInput) {
    JumpStart = true;
  } else {
    JumpStart = false;
    JumpHold = false;
  }

  if (isAlive) {
    Vector2 v = rb->velocity();
    if (m_Grounded && jumpInput && !JumpHold && !jjumped) {
      RestartRoutine("WaitJ", WaitJ());
      ContinuesJump = true;
      jjumped = true;
      JumpFlags();
      m_Grounded = false;
      JumptTimeCounter = MaxJumpTime;
      rb->SetVelocity({v.x, m_JumpForce});
      Random& rnd = w.random();
      float pitch = rnd.Range(1, 3) == 1 ? 1.1f : (rnd.Range(1, 3) == 1 ? 0.9f : 1.f);
      if (auto* src = GetComponent<AudioSource>()) {
        MainReferences* hub = mrTemp.Get();
        AudioManager* am = hub ? hub->FindAudioManager() : nullptr;
        if (AudioClipPtr clip = am ? am->FindClip("jumpSound") : nullptr) {
          src->clip = clip;
          src->pitch = pitch;
          am->PlayEffect(*src);
        }
      }
    } else if (JumpHold && v.y > 0) {
      ContinuesJump = true;
      if (JumptTimeCounter > 0) {
        rb->SetVelocity({v.x, m_JumpForce});
        JumpFlags();
        JumptTimeCounter -= dt;
      } else {
        if (mr) Hide(mr->JumpHoldText.Get());
        w.store().SetInt(keys::DidJumpHold, 1);
        JumpStart = false;
        JumpHold = false;
      }
    } else if (!JumpStart && !m_Grounded) {
      ContinuesJump = false;
    } else if (MayDoubleJump && !DoubleJumpUsed && JumpStart && !ContinuesJump) {
      if (Animator* dj = playerReferences ? playerReferences->DoubleJumpAnm.Get() : nullptr)
        if (dj->HasState("DoubleJump")) dj->Play("DoubleJump");
      JumpFlags();
      JumpHold = false;
      m_Grounded = false;
      JumptTimeCounter = MaxJumpTime;
      rb->SetVelocity({v.x, 7});
      PlaySound("jumpSound");
      DoubleJumpUsed = true;
    }
    if (m_Grounded && MayDoubleJump && DoubleJumpUsed) DoubleJumpUsed = false;
  }

  bool crouching = crouchInput;
  if (!crouching && m_CeilingCheck)
    crouching = Physics2D::Of(w).OverlapCircle(m_CeilingCheck->transform().position().XY(), 0.2f,
                                               m_WhatIsGround) != nullptr;

  if (!(m_Grounded || m_AirControl)) return;
  if (crouching) {
    if (!m_wasCrouching) {
      m_wasCrouching = true;
      OnCrouchEvent.Invoke(true);
    }
    move *= m_CrouchSpeed;
    if (m_CrouchDisableCollider) m_CrouchDisableCollider->SetEnabled(false);
  } else {
    if (m_CrouchDisableCollider) m_CrouchDisableCollider->SetEnabled(true);
    if (m_wasCrouching) {
      m_wasCrouching = false;
      OnCrouchEvent.Invoke(false);
    }
  }

  Vector2 target;
  if (IsMine() && mr && mr->IsInLava) {
    target = {0, 0};
  } else {
    move *= 0.25f;
    if (Animator* d = Dino()) d->SetFloat("RSpeed", std::fabs(move * 4));
    target = {move * 10 * runSpeed, rb->velocity().y};
  }
  Vector2 cur = rb->velocity();
  Vector2 next = cur;
  if (dt > 0) {
    next.x = Mathf::SmoothDamp(cur.x, target.x, m_Velocity.x, m_MovementSmoothing, dt);
    next.y = Mathf::SmoothDamp(cur.y, target.y, m_Velocity.y, m_MovementSmoothing, dt);
  }
  if (target.x == 0 && m_Grounded && !IsOnIce) next.x = 0;
  rb->SetVelocity(next);

  if (IsMine()) {
    if (move > 0 && !m_FacingRight)
      Flip();
    else if (move < 0 && m_FacingRight)
      Flip();
  }
}

void PlayerMovement::Flip() {
  m_FacingRight = !m_FacingRight;
  Vector3 s = transform().localScale();
  s.x = -s.x;
  transform().SetLocalScale(s);
  if (playerReferences) playerReferences->TurnNamePlate();
}

void PlayerMovement::JumpStartN() {
  jump = true;
  jumpButtonHeld_ = true;
  if (!mr) return;
  Hide(mr->Taptext.Get());
  if (world().store().GetInt(keys::DidJumpHold, 0) == 0 && mr->JumpHoldText)
    mr->JumpHoldText->SetActive(true);
}

void PlayerMovement::JumpEndN() {
  jump = false;
  jumpButtonHeld_ = false;
}

void PlayerMovement::OnLanding() {
  if (Animator* r = Rider()) r->SetBool("IsJumping", false);
  if (Animator* d = Dino()) d->SetBool("IsJumping", false);
}

void PlayerMovement::OnCrouching(bool on) {
  if (Animator* r = Rider()) r->SetBool("IsCrouching", on);
}

// ------------------------------------------------------------------ physics step

void PlayerMovement::GroundCheck() {
  Rigidbody2D* rb = Body();
  if (!rb || !m_GroundCheck) return;
  World& w = world();
  const bool wasGrounded = m_Grounded;
  m_Grounded = false;
  const Vector2 base = m_GroundCheck->transform().position().XY();
  const Vector2 offsets[3] = {{-0.2f, -0.05f}, {0.2f, -0.05f}, {0, 0}};
  const float vy = rb->velocity().y;
  Physics2D& physics = Physics2D::Of(w);
  for (Vector2 off : offsets) {
    for (const RaycastHit2D& hit : physics.CircleCastAll(base + off, 0.04f, {0, -1}, 0, m_WhatIsGround)) {
      GameObject* obj = hit.gameObject();
      if (!obj || hit.collider->isTrigger() || vy >= 3) continue;
      if (obj->CompareTag("Player") || obj->CompareTag("Cactus")) continue;
      m_Grounded = true;
      GameObject& root = obj->transform().root().gameObject();
      if (root.CompareTag("Platforms") && root.name().find("Iconic") != std::string::npos) IsOnIce = true;
      break;
    }
  }
  if (!wasGrounded && rb->velocity().y < 0) OnLandEvent.Invoke();
  if (m_Grounded) {
    Animator* r = Rider();
    if (r && r->GetBool("IsJumping") && canjump) {
      r->SetBool("IsJumping", false);
      if (Animator* d = Dino()) d->SetBool("IsJumping", false);
    }
  }
  if (Animator* d = Dino()) d->SetBool("Grounded", m_Grounded);
}

void PlayerMovement::LavaOrZone(const Contact2D& contact, bool stay) {
  if (!IsMine() || !isAlive) return;
  if (stay && DeathReason != 0) return;
  MainReferences* hub = mr.Get();
  if (contact.CompareTag("Lava")) {
    if (ParticleSystem* ps = playerReferences ? playerReferences->PlayerLavaParticles.Get() : nullptr) {
      ps->gameObject().SetActive(true);
      ps->Play();
    }
    MultiplayerUI* ui = hub ? hub->multiplayerUI.Get() : nullptr;
    if (ui && ui->CurrentItem == kBubble && playerReferences) {
      playerReferences->StartUseBubble();
      ui->ItemReset();
      return;
    }
    if (playerReferences && playerReferences->AllCollectableItems[kBubble].ItemActive) return;
    if (Rigidbody2D* rb = Body()) rb->SetVelocity({0, rb->velocity().y});
    if (hub) hub->IsInLava = true;
    StartStopKill(kLava);
  } else if (contact.CompareTag("Zone")) {
    StartStopKill(kZone);
  }
}

// ------------------------------------------------------------------ death

void PlayerMovement::StartStopKill() {
  // One death per character: a second hazard in the same moment must not pay the run twice.
  if (IERunning) return;
  StartRoutine("StopKill", StopKill());
}

void PlayerMovement::StartStopKill(uint8_t deathReason) {
  if (IERunning) return;
  DeathReason = deathReason;
  StartStopKill();
}

void PlayerMovement::StartWait1Sek() { StartRoutine("Wait1Sek", Wait1Sek()); }

Routine PlayerMovement::StopKill() {
  if (!IsMine()) co_return;
  World& w = world();
  MainReferences* hub = mr.Get();
  IERunning = true;
  if (hub) {
    Hide(hub->Joystick.Get());
    Hide(hub->ArrowsParent.Get());
    Hide(hub->pauseButton.Get());
  }
  const bool offline = Offline();
  if (offline && hub && hub->scoreManager) hub->addEmeralds(hub->scoreManager->emeraldRun / 8);

  bool deathSoundDone = false;
  if (DeathReason == kFall) {
    isAlive = false;
    PlaySound("fallSound");
    co_await WaitForSeconds(0.9);
  } else {
    if (MatchEnded()) co_return;
    if (DeathReason == kLava) {
      if (hub) hub->PlayerSpritesSetToBackground(true);
      gameObject().SetLayer(layers::DeadPlayer);
    }
    isAlive = false;
    switch (DeathReason) {
      case kComet:
        co_await WaitForSeconds(0);
        break;
      case kZone:
        co_await WaitForSeconds(0.1);
        break;
      case kFlytrap:
        co_await WaitForSecondsRealtime(0.23);
        break;
      case kLava:
      case kCactus:
        PlaySound("dieSound");
        if (hub) hub->OnDeath();
        co_await WaitForSeconds(0.001);
        deathSoundDone = true;
        break;
      default:
        if (hub) hub->OnDeath();
        co_await WaitForSeconds(0.001);
        deathSoundDone = true;
        break;
    }
  }
  if (!deathSoundDone) {
    PlaySound("dieSound");
    if ((hub = mr.Get())) hub->OnDeath();
    co_await WaitForSeconds(0.001);
  }

  switch (DeathReason) {
    case kZone:
    case kFall:
      co_await WaitForSeconds(0.1);
      break;
    case kLava:
      co_await WaitForSeconds(0.5);
      break;
    default:
      break;
  }

  isAlive = false;
  hub = mr.Get();
  Rigidbody2D* rb = Body();
  if (offline) {
    if (hub && hub->scoreManager) hub->scoreManager->RunOver(DeathReason);
    if (rb) {
      rb->SetBodyType(RigidbodyType2D::Kinematic);
      rb->SetVelocity({0, 0});
    }
    w.time().timeScale = 0;
    if (hub) {
      if (hub->LevelGenerator) hub->LevelGenerator->SpawnComets = false;
      Hide(hub->Zone.Get());
      if (hub->deathGUI) hub->deathGUI->SetActive(true);
    }
    if (rb) rb->SetBodyType(RigidbodyType2D::Static);
  } else {
    float meters = 0;
    if (hub && playerReferences) {
      int id = playerReferences->ThisID;
      if (id >= 1 && size_t(id) <= hub->playerProfiles.size()) meters = hub->playerProfiles[size_t(id - 1)].Meters;
    }
    if (networkView) networkView->RPC("DieAnm", RpcTarget::AllViaServer, {uint8_t(DeathReason), meters});
    if (hub && hub->multiplayerUI) hub->multiplayerUI->GameEnd();
  }
}

Routine PlayerMovement::Wait1Sek() {
  if (!mr) co_return;
  if (!hasfallen) PlaySound("fallSound");
  hasfallen = true;
  Hide(fixedJoystick.Get());
  Hide(pauseButton.Get());
  co_await WaitForSeconds(0.01);
  StartStopKill();
}

Routine PlayerMovement::DieAnmIE(uint8_t deathReason) {
  if (deathReason == kFall) {
    PlaySound("fallSound");
    co_await WaitForSeconds(0.9);
  } else {
    co_await WaitForSeconds(0);
  }
  PlaySound("dieSound");
}

void PlayerMovement::DieAnm(uint8_t deathReason, float DiedAtMeters) {
  World& w = world();
  MainReferences* hub = mrTemp.Get();
  const bool local = hub && hub->LocalPlayer.Get() == &gameObject();
  if (!local && CameraFollowsMe()) StartRoutine("DieAnmIE", DieAnmIE(deathReason));

  int id = playerReferences ? playerReferences->ThisID : 0;
  if (hub && id >= 1 && size_t(id) <= hub->playerProfiles.size()) hub->playerProfiles[size_t(id - 1)].Alive = false;
  isAlive = false;

  if (hub && CameraFollowsMe()) {
    for (auto& p : hub->playerProfiles) {
      PlayerReferences* other = p.playerReferences.Get();
      if (!other || !p.Alive || &other->gameObject() == &gameObject()) continue;
      hub->CMCamera->SetFollow(&other->gameObject());
      hub->CMCamera->SetLookAt(&other->gameObject());
      if (hub->backgroundLoop) hub->backgroundLoop->LoadAgain();
      if (w.random().Range(0, 1) == 1) break;
    }
  }

  DeathReason = deathReason;
  std::string message = DeathMessage(deathReason, DiedAtMeters, gameObject().name(), w.random());
  if (hub && hub->multiplayerUI) hub->multiplayerUI->InstantiateTextMessage(message);
  if (playerReferences) playerReferences->StartGetTransparentDead(DiedAtMeters);
}

std::string PlayerMovement::DeathMessage(uint8_t cause, float DiedAtMeters, const std::string& name,
                                         Random& random) {
  static constexpr const char* kTexts[5][2] = {
      {" forgot his Parachute (", " fell off a cliff ("},
      {" cought a Comet with his face (", " loves eating Comets ("},
      {" took a bath in Lava (", " dipped his toe into Lava ("},
      {" was to slow for the Zone (", " got devoured by the Zone ("},
      {" was poked by a Cactus (", " tried to hug a Cactus ("},
  };
  const std::string m = std::to_string(static_cast<int>(DiedAtMeters / 0.4f));
  if (cause >= kFall && cause <= kCactus)
    return name + kTexts[cause - 1][random.Range(0, 1)] + m + "m)";
  if (cause == kFlytrap) {
    if (random.Range(0, 1) == 0) return name + " turned into a Flytrap snack (" + m + "m)";
    return "\"" + name + " tastes delicious\"- Flytrap(" + m + "m)";
  }
  return "";
}

}  // namespace zv
