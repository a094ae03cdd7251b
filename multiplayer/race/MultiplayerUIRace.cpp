// The race half of the match interface: standings, the race end, the winner, the result panel,
// spectating and the return to the lobby.
#include <algorithm>
#include <cmath>

#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "frontend/AudioManager.h"
#include "frontend/LoadingManager.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "multiplayer/race/SetStatusImage.h"
#include "platform/Input.h"
#include "platform/NetworkView.h"
#include "platform/World.h"
#include "world/BackgroundLoop.h"
#include "world/ZoneMove.h"

namespace zv {

namespace {
// World distances are divided by this to get metres, so 100 world units are shown as 250 m.
constexpr float kUnitsPerMetre = 0.4f;
// A racer of the roster whose character has not come yet still counts as racing this long after
// the start, so a late starter is not alone in the race before the others' characters arrive.
constexpr double kArrivalGrace = 5;
// The progress bar is 100 world units long (50 behind and 50 ahead of the followed player).
constexpr float kProgressPxPerUnit = 6;
// Horizontal screen positions for the followed player: the first while the result panel is small,
// the second while it is maximized. RaceFrame hands one of them to ShiftCamera.
constexpr float kFramingSmall = 0.36f, kFramingLarge = 0.73f;
// Space between two stacked name plates, in world units.
constexpr float kPlateGap = 0.04f;
const Color kRowAlive = Color::Rgb(120, 180, 240);
const Color kRowDead = Color::Rgb(170, 170, 170);

// The cast drops the fraction: 10.1 units are 25.25 and count as 25 m. Result rows, bonuses and
// final standings all go through here, so they agree on the same whole number.
int WholeMetres(float units) { return static_cast<int>(units / kUnitsPerMetre); }
}  // namespace

// ------------------------------------------------------------------ rules

int MultiplayerUI::Bonus(int rank, int count, float metres, float multiplier) {
  // Rank counts from 0, so this is the number of racers behind plus one: 4 for the first of four,
  // 1 for the last. Even the last place therefore earns something.
  const int ahead = count - rank;
  if (ahead <= 0) return 0;
  // First of four at 220 m with multiplier 1: 4 * 0.5 * 220 * 0.01 is 4.4, cut to 4. The 50 and
  // 150 steps then add int(4 / 3) = 1 each, which makes 6. The last of the four gets 1 + 1 + 1 =
  // 3, because a reached step never pays less than 1.
  int bonus = static_cast<int>(float(ahead) * 0.5f * metres * 0.01f * multiplier);
  for (float step : {50.f, 150.f, 400.f})
    if (metres >= step) bonus += std::max(1, static_cast<int>(float(ahead) / 3.f * multiplier));
  return bonus;
}

// A last survivor has not won just by outliving the others: it must also be more than the margin
// ahead of every dead racer. With a margin of 5 and a best dead racer at 96, a survivor at 100
// races on (96 >= 95), and one at 101.5 decides the race. With no dead racer in the list, a single
// living one decides it at once, which is why racers still arriving must be counted as alive.
bool MultiplayerUI::RaceDecided(const std::vector<Standing>& standings, float margin) {
  int alive = 0;
  float survivor = 0;
  for (const Standing& s : standings)
    if (s.alive) {
      ++alive;
      survivor = s.meters;
    }
  if (alive == 0) return true;
  if (alive > 1) return false;
  return std::none_of(standings.begin(), standings.end(),
                      [&](const Standing& s) { return !s.alive && s.meters >= survivor - margin; });
}

// Picks who must leave so that at most `limit` active players remain. Roster members and `keep`
// are never picked, so the result can be shorter than the excess. With limit 8, ten players
// present and spectators 4, 9 and 11, the excess is 2 and the result is 11, 9.
std::vector<int> MultiplayerUI::ExcessPlayers(const std::vector<RoomPlayer>& players, const std::vector<int>& roster,
                                              int limit, int keep) {
  std::vector<int> spectators;
  int present = 0;
  for (const RoomPlayer& p : players) {
    // Inactive players take no part in the count and are not picked either.
    if (p.isInactive) continue;
    ++present;
    if (p.actorNumber != keep && std::find(roster.begin(), roster.end(), p.actorNumber) == roster.end())
      spectators.push_back(p.actorNumber);
  }
  // Actor numbers grow with every join: the latest joined go first.
  std::sort(spectators.begin(), spectators.end(), std::greater<>());
  const int over = std::max(0, present - limit);
  if (int(spectators.size()) > over) spectators.resize(size_t(over));
  return spectators;
}

// Returns indices into playerProfiles, best place first. It only computes the order; callers store
// it in SortedProfiles, which RankOf and FillRows then read.
std::vector<int> MultiplayerUI::SortProfiles() const {
  std::vector<int> order;
  MainReferences* hub = Hub();
  if (!hub) return order;
  // The race's players: the roster, and for a spectator (who never saw the roster) the
  // characters that came; its own empty place is nobody's row.
  InGameNetwork* ig = Net();
  const size_t roster = ig ? ig->Roster.size() : 0;
  for (int i = 0; i < int(hub->playerProfiles.size()); ++i)
    if (size_t(i) < roster || hub->playerProfiles[size_t(i)].ActorID != 0) order.push_back(i);
  const auto& p = hub->playerProfiles;
  // Distance decides, and equal distances give the higher index the better place. Indices differ,
  // so no two entries compare equal and the order does not depend on std::sort, which is not
  // stable.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (p[size_t(a)].Meters != p[size_t(b)].Meters) return p[size_t(a)].Meters > p[size_t(b)].Meters;
    return a > b;
  });
  return order;
}

// The place counts from 0 and is -1 for a profile without a row. It is as fresh as the last
// assignment to SortedProfiles, so callers refresh that first when they run outside RaceFrame.
int MultiplayerUI::RankOf(int profileIndex) const {
  auto it = std::find(SortedProfiles.begin(), SortedProfiles.end(), profileIndex);
  return it == SortedProfiles.end() ? -1 : int(it - SortedProfiles.begin());
}

// ------------------------------------------------------------------ lookups

MainReferences* MultiplayerUI::Hub() const {
  GameObject* refs = world().Find("References");
  return refs ? refs->GetComponent<MainReferences>() : nullptr;
}

InGameNetwork* MultiplayerUI::Net() const {
  MainReferences* hub = Hub();
  return hub ? hub->IG.Get() : nullptr;
}

RoomService* MultiplayerUI::Rooms() const { return world().GetSystem<RoomService>(); }

bool MultiplayerUI::IsSpectator() const {
  InGameNetwork* ig = Net();
  return ig && ig->JustSpectator;
}

// ThisID counts from 1 and profiles from 0. The result is -1 for a spectator, before an id is set,
// or when the profile list is too short; any other value can index playerProfiles directly.
int MultiplayerUI::LocalIndex() const {
  InGameNetwork* ig = Net();
  if (!ig || ig->JustSpectator || ig->ThisID < 1) return -1;
  MainReferences* hub = Hub();
  return hub && size_t(ig->ThisID) <= hub->playerProfiles.size() ? ig->ThisID - 1 : -1;
}

// The camera's target is the one record of who is being watched; the place text, progress bar,
// spectator keys and item display all start from it.
GameObject* MultiplayerUI::Followed() const {
  MainReferences* hub = Hub();
  return hub && hub->CMCamera ? hub->CMCamera->followed() : nullptr;
}

// ------------------------------------------------------------------ every frame

std::vector<MultiplayerUI::Standing> MultiplayerUI::RaceStandings(const std::vector<RacerState>& racers, bool arriving) {
  std::vector<Standing> out;
  // A created character counts by its own alive flag. One not yet created counts as alive only
  // while its player is present and the arrival grace still runs, so a player who never arrives
  // cannot hold the race open.
  for (const RacerState& r : racers) out.push_back({r.meters, r.created ? r.alive : r.present && arriving});
  return out;
}

// Besides returning the standings, this refreshes PlayersAlive and ActivePlayers, and leaves both
// at 0 when the hub or network object is missing. The standings follow profile order, not place.
std::vector<MultiplayerUI::Standing> MultiplayerUI::CountPlayers() {
  MainReferences* hub = Hub();
  InGameNetwork* ig = Net();
  RoomService* rooms = Rooms();
  PlayersAlive = ActivePlayers = 0;
  if (!hub || !ig) return {};
  // A start time of 0 means no grace. With a start at 100, missing characters are waited for until
  // the server clock reaches 105.
  const bool arriving = ig->GameStartTimeR > 0 && rooms && rooms->ServerTime() < ig->GameStartTimeR + kArrivalGrace;
  // The race's players are the roster frozen at the match start, not the characters made so far.
  std::vector<RacerState> racers;
  for (size_t i = 0; i < hub->playerProfiles.size(); ++i) {
    const PlayerProfile& p = hub->playerProfiles[i];
    RacerState r;
    r.created = p.ActorID != 0;
    // The flag alone is not enough: a profile whose character object is gone counts as dead even
    // if Alive was never cleared.
    r.alive = p.Alive && bool(p.playerReferences);
    r.present = bool(p.playerReferences);
    // For roster places the room decides who is present, so a player without a character counts
    // and one who dropped out does not. Beyond the roster, having a character is the only sign.
    if (i < ig->Roster.size() && rooms) {
      const RoomPlayer* rp = rooms->FindPlayer(ig->Roster[i]);
      r.present = rp && !rp->isInactive;
    }
    r.meters = p.Meters;
    // Counts everyone still present, the dead included; PlayersAlive below is the narrower number.
    if (r.present) ++ActivePlayers;
    racers.push_back(r);
  }
  std::vector<Standing> standings = RaceStandings(racers, arriving);
  for (const Standing& s : standings)
    if (s.alive) ++PlayersAlive;
  return standings;
}

// The steps depend on their order: the counts feed the end and win checks, and the new standings
// feed the place text, the rows and the running bonus.
void MultiplayerUI::RaceFrame() {
  MainReferences* hub = Hub();
  InGameNetwork* ig = Net();
  RoomService* rooms = Rooms();
  if (!hub || !ig || !rooms) return;
  const int me = LocalIndex();
  const auto& profiles = hub->playerProfiles;

  // 4. Counts and the lead.
  if (ig->GameStarted && me >= 0 && !runOpened_) {
    // The backend measures the run from here, so a bonus paid at the end is not the run's first
    // credit (a racer who picked up no emerald would have it refused as too far too soon).
    runOpened_ = true;
    if (hub->scoreManager) hub->scoreManager->CreditRunEmeralds(0);
  }
  if (ig->GameStarted) {
    const std::vector<Standing> standings = CountPlayers();
    // The local player leads only when every other profile, living or dead, is more than
    // PassFirstAfterX behind. With a margin of 5 and 50 of its own, another at 45 still denies the
    // lead.
    IAmHighest = me >= 0;
    if (me >= 0) {
      const float mine = profiles[size_t(me)].Meters;
      for (size_t i = 0; i < profiles.size(); ++i)
        if (int(i) != me && profiles[i].Meters >= mine - PassFirstAfterX) IAmHighest = false;
    }
    AliveIsHighest = PlayersAlive == 1 && RaceDecided(standings, PassFirstAfterX);

    // 5. The master client decides the end, once.
    if (rooms->IsMasterClient() && !NextGameStarted && RaceDecided(standings, PassFirstAfterX)) {
      // Reopens the room to the lobby's size before the return is announced.
      rooms->SetRoomMaxPlayers(kLobbySize);
      // Keeps the master from announcing the end again on each following frame, since RaceDecided
      // normally stays true.
      NextGameStarted = true;
      // The deadline is a moment on the server clock, so clients can count down to the same
      // instant whenever the message reaches them.
      TimeToStartG = rooms->ServerTime() + kReturnSeconds;
      world().log().Info("Race over: back to the lobby at " + std::to_string(TimeToStartG));
      // The message below goes to the others only, so the master has to start its own countdown
      // here.
      StartReturn();
      if (auto* view = GetComponent<NetworkView>())
        view->RPC("StartNextGame", RpcTarget::Others, {TimeToStartG, ActivePlayers > 0});
    }

    // 6. The win.
    if (me >= 0 && !winStarted_) {
      const PlayerProfile& mine = profiles[size_t(me)];
      // AboutToDie and dead rule out a win during the death fade, when the profile may still read
      // as alive.
      const bool alive = mine.Alive && mine.playerReferences && !AboutToDie && !dead;
      // Zero is accepted as well as one, because the local player's own state was just checked on
      // the line above.
      if (PlayersAlive <= 1 && alive && IAmHighest) {
        winStarted_ = true;
        StartRoutine("Win", WinIE(false));
      } else if (alive && PlayersAlive == 1 && ActivePlayers == 1 && rooms->CurrentRoom() &&
                 rooms->CurrentRoom()->playerCount == 1 && hub->LocalPlayer &&
                 hub->LocalPlayer->transform().position().x < ig->transform().position().x + 0.1f) {
        // Someone alone in the room and still at the start position wins without running.
        // WinIE(true) then skips the lead check and the short wait.
        winStarted_ = true;
        StartRoutine("Win", WinIE(true));
      }
    }
  }

  // 7. Standings.
  SortedProfiles = SortProfiles();

  // 8. The place text.
  int followedRank = -1;
  GameObject* followed = Followed();
  for (int r = 0; r < int(SortedProfiles.size()); ++r) {
    const PlayerProfile& p = profiles[size_t(SortedProfiles[size_t(r)])];
    // A racer's place text shows its own row; a spectator's shows the row of the player the camera
    // follows.
    if (me >= 0 ? SortedProfiles[size_t(r)] == me : (followed && p.playerReferences && &p.playerReferences->gameObject() == followed))
      followedRank = r;
  }
  const bool racing = ig->GameStarted && !dead && !GameEnded;
  if (PlaceText && PlaceText->gameObject().activeSelf() != (racing && followedRank >= 0))
    PlaceText->gameObject().SetActive(racing && followedRank >= 0);
  if (ProgressBar && ProgressBar->activeSelf() != (ig->GameStarted && !GameEnded))
    ProgressBar->SetActive(ig->GameStarted && !GameEnded);
  if (followedRank >= 0) {
    // The rank counts from 0 and is shown from 1, so the second of four reads 2/4. The total comes
    // from PlayingPlayerIDs, not from the number of sorted rows.
    const std::string place = std::to_string(followedRank + 1) + "/" + std::to_string(ig->PlayingPlayerIDs.size());
    for (Text* t : {PlaceText.Get(), PlaceTextOutline.Get()})
      if (t) t->text = place;
  }

  // 9. The result rows while they are shown.
  const bool spectating = IsSpectator();
  if (dead || showingScore || spectating) {
    const float to = EndScreenMaximized ? kFramingLarge : kFramingSmall;
    // framingX_ holds the target last asked for, not the camera's present position. A panel
    // toggled during a shift is not lost: the difference remains, and a later frame starts the new
    // shift once EndMaximizing clears.
    if (hub->CMCameraComposer && framingX_ != to && !EndMaximizing) {
      framingX_ = to;
      RestartRoutine("ShiftCamera", ShiftCamera(to));
    }
    FillRows();
  } else if (me >= 0 && !BonusEmeraldAdded) {
    // While the rows are hidden the running bonus is kept up here; FillRows does the same when
    // they are shown. Both stop once the bonus is paid.
    const int rank = RankOf(me);
    MyCurrentBonus = Bonus(rank, int(SortedProfiles.size()), float(WholeMetres(profiles[size_t(me)].Meters)),
                           hub->BonusMultiplier);
  }

  // 10. The progress bar.
  if (hub->GameStarted) ProgressFrame(followed);
}

// Writes SortedProfiles into the rows as it stands, so the order has to be refreshed beforehand.
// It also updates the emerald and bonus numbers in the profiles, not just the texts.
void MultiplayerUI::FillRows() {
  MainReferences* hub = Hub();
  if (!hub) return;
  const int me = LocalIndex();
  const int c = int(SortedProfiles.size());
  for (int i = 0; i < kMaxRows; ++i) {
    ResultRow& row = Rows[size_t(i)];
    if (!row.root) continue;
    const bool on = i < c;
    if (row.root->activeSelf() != on) row.root->SetActive(on);
    if (!on) continue;
    const int index = SortedProfiles[size_t(i)];
    PlayerProfile& p = hub->playerProfiles[size_t(index)];
    InGameNetwork* ig = Net();
    RoomService* rooms = Rooms();
    bool gone = false;
    // Only roster places can be looked up in the room. For a spectator without a roster nobody is
    // marked as gone.
    if (ig && rooms && size_t(index) < ig->Roster.size()) {
      const RoomPlayer* rp = rooms->FindPlayer(ig->Roster[size_t(index)]);
      gone = !rp || rp->isInactive;
    }
    const bool alive = p.Alive && p.playerReferences && !gone;
    const int metres = WholeMetres(p.Meters);
    const int bonus = Bonus(i, c, float(metres), hub->BonusMultiplier);
    if (index == me) {
      // The same division by 8 is used in PayRunEmeralds; the two must stay equal or the panel
      // would show a different amount from the one paid.
      p.EmeraldsCollected = hub->scoreManager ? hub->scoreManager->emeraldRun / 8 : p.EmeraldsCollected;
      if (!BonusEmeraldAdded) MyCurrentBonus = bonus;  // once paid, the paid bonus stays
    }
    // After the payout the local player's row keeps the amount set by PayBonus, while the other
    // rows go on following the current standings.
    if (!BonusEmeraldAdded || index != me) p.BonusEmeralds = bonus;
    const bool nameless = p.Name.empty() || (gone && p.ActorID == 0);
    if (row.rank) row.rank->text = std::to_string(i + 1);
    // A long name is cut so the distance beside it stays readable.
    const std::string shown = p.Name.size() > 13 ? p.Name.substr(0, 12) + "." : p.Name;
    if (row.name) row.name->text = nameless || gone ? texts_("race.disconnected") : shown;
    if (row.distance) row.distance->text = std::to_string(metres) + "m";
    if (row.emeralds) row.emeralds->text = std::to_string(p.EmeraldsCollected) + " +" + std::to_string(p.BonusEmeralds);
    if (row.background) row.background->color = alive ? kRowAlive : kRowDead;
    if (row.head) row.head->sprite = gone || nameless ? HeadGone : alive ? HeadAlive : HeadDead;
  }
  // The distance box shows the followed player's distance while the panel is small.
  if (DistanceBox) {
    const bool show = !EndScreenMaximized;
    if (DistanceBox->activeSelf() != show) DistanceBox->SetActive(show);
  }
}

// Draws the racers and the zone relative to the followed player, who stays in the middle of the
// bar.
void MultiplayerUI::ProgressFrame(GameObject* followed) {
  MainReferences* hub = Hub();
  if (!hub || !IsMultiplayer || !ProgressBar) return;
  if (!followed) return;
  const float fx = followed->transform().position().x;
  if (ZoneMarker && hub->Zone) {
    // The bar's left end is 50 units behind the followed player. A zone 20 units behind gives a
    // width of 30 and a marker of 180 pixels; more than 50 behind is negative and hides it, and
    // more than 50 ahead fills the bar at 600.
    const float width = hub->Zone->transform().position().x - fx + 50;
    const bool show = width >= 0;
    if (ZoneMarker->gameObject().activeSelf() != show) ZoneMarker->gameObject().SetActive(show);
    if (show) ZoneMarker->sizeDelta.x = std::min(width, 100.f) * kProgressPxPerUnit;
  }
  for (size_t i = 0; i < ProgressDots.size(); ++i) {
    RectTransform* dot = ProgressDots[i].Get();
    if (!dot) continue;
    const PlayerProfile* p = i < hub->playerProfiles.size() ? &hub->playerProfiles[i] : nullptr;
    const bool present = p && p->playerReferences;
    if (dot->gameObject().activeSelf() != present) dot->gameObject().SetActive(present);
    if (!present) continue;
    if (Image* img = ProgressDotImages[i].Get()) {
      img->sprite = p->Alive ? DotAlive : DotDead;
      if (i < hub->AllPlayerColors.size()) img->color = hub->AllPlayerColors[i];
    }
    const bool own = &p->playerReferences->gameObject() == followed;
    // Racers beyond the bar's range stick to its ends, 300 pixels from the middle, instead of
    // vanishing.
    const float dx = own ? 0 : std::clamp(p->playerReferences->transform().position().x - fx, -50.f, 50.f);
    dot->anchoredPosition.x = dx * kProgressPxPerUnit;
  }
}

// ------------------------------------------------------------------ name plates

std::vector<float> MultiplayerUI::StackPlates(const std::vector<PlateBox>& plates, float gap) {
  // Plates are placed from the lowest up, and each is raised until it clears those already placed,
  // so the lowest never moves. Two plates at the same x, 0.2 high, at 1.0 and 1.1 with a gap of
  // 0.04 need 0.24 between centres: the upper one goes to 1.24, a lift of 0.14.
  std::vector<size_t> order(plates.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The stable sort keeps plates of equal height in input order, so they do not swap places from
  // call to call.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return plates[a].y < plates[b].y; });
  std::vector<float> lifts(plates.size(), 0.f);
  std::vector<PlateBox> placed;
  for (size_t i : order) {
    PlateBox box = plates[i];
    // Each push lands the plate above one placed plate, so it ends after at most one per plate.
    for (bool moved = true; moved;) {
      moved = false;
      for (const PlateBox& p : placed) {
        const float apartX = (box.width + p.width) / 2, apartY = (box.height + p.height) / 2 + gap;
        // The small tolerance keeps a plate that was just pushed to the exact distance from
        // counting as overlapping through rounding, which could keep the loop going.
        if (std::abs(box.x - p.x) < apartX && std::abs(box.y - p.y) < apartY - 1e-4f) {
          box.y = p.y + apartY;
          moved = true;
        }
      }
    }
    // Stored under the input index, so the lifts match the caller's list and not the sorted order.
    lifts[i] = box.y - plates[i].y;
    placed.push_back(box);
  }
  return lifts;
}

// Measures the visible plates, lets StackPlates work out the lifts and moves only those whose lift
// changed. The lift applied to each plate is remembered between calls.
void MultiplayerUI::KeepNamePlatesApart() {
  MainReferences* hub = Hub();
  if (!hub) return;
  plateLifts_.resize(hub->playerProfiles.size());
  std::vector<PlateBox> boxes;
  std::vector<size_t> owners;
  for (size_t i = 0; i < hub->playerProfiles.size(); ++i) {
    PlayerReferences* r = hub->playerProfiles[i].playerReferences.Get();
    GameObject* plate = r ? r->PlayerCanvas.Get() : nullptr;
    PlateLift& last = plateLifts_[i];
    // A new plate in this slot has not been raised yet, so the old plate's lift must not be
    // subtracted from it.
    if (!(last.plate == plate)) last = {plate, 0};
    Canvas* canvas = plate ? plate->GetComponent<Canvas>() : nullptr;
    if (!canvas || !plate->activeInHierarchy()) continue;
    const Vector3 at = plate->transform().position();
    const Vector3 scale = plate->transform().lossyScale();
    // The earlier lift is taken off to get the plate's natural height. Without that, each call
    // would stack on top of the last one and the plates would climb.
    boxes.push_back({at.x, at.y - last.lift, canvas->worldSize.x * std::abs(scale.x), canvas->worldSize.y * std::abs(scale.y)});
    owners.push_back(i);
  }
  const std::vector<float> lifts = StackPlates(boxes, kPlateGap);
  for (size_t k = 0; k < owners.size(); ++k) {
    PlateLift& l = plateLifts_[owners[k]];
    if (lifts[k] == l.lift) continue;
    Transform& t = l.plate->transform();
    const Vector3 at = t.position();
    // The natural height plus the new lift; a lift of 0 brings the plate back down when the crowd
    // has parted.
    t.SetPosition({at.x, boxes[k].y + lifts[k], at.z});
    l.lift = lifts[k];
  }
}

// ------------------------------------------------------------------ the death and the win

void MultiplayerUI::GameEnd() {
  // The flag and the icons apply outside multiplayer too; only the death sequence below is limited
  // to a match, and it starts once.
  LocalPlayerDied = true;
  // A dead player's items have stopped working: their icons go with them.
  if (MainReferences* hub = Hub())
    if (SetStatusImage* status = hub->setStatusImage.Get()) status->Clear();
  if (!IsMultiplayer || deathStarted_) return;
  deathStarted_ = true;
  StartRoutine("Death", DeathIE());
}

// Both the death and the win sequence come through here, and the flag makes sure the run is paid
// out only once.
void MultiplayerUI::PayRunEmeralds() {
  if (EmeraldsGiven) return;
  EmeraldsGiven = true;
  MainReferences* hub = Hub();
  if (!hub || !hub->scoreManager) return;
  // The run's emeralds reached the backend as they were collected; the device copy takes them now.
  hub->addEmeralds(hub->scoreManager->emeraldRun / 8);
  hub->scoreManager->UpdateScore();
}

// Shared by DeathIE and WinIE: takes away the racing displays, opens the panel with the leave
// button, and fills it at once so that no old rows are seen.
void MultiplayerUI::ShowRaceEnd() {
  MainReferences* hub = Hub();
  for (GameObject* o : {RouletteDisplay.Get(), DistanceBox.Get(), UseButton.Get()})
    if (o) o->SetActive(false);
  for (Text* t : {PlaceText.Get(), PlaceTextOutline.Get()})
    if (t) t->gameObject().SetActive(false);
  if (hub) {
    for (Text* t : {hub->emeraldCurrentText.Get(), hub->emeraldCurrentTextOutline.Get()})
      if (t) t->gameObject().SetActive(false);
    // ... with its icon, which would stand there bare.
    if (GameObject* emeralds = hub->EmeraldInGameTextParent.Get()) emeralds->SetActive(false);
  }
  if (EndScreen) EndScreen->SetActive(true);
  if (LeaveButton) LeaveButton->SetActive(true);
  SortedProfiles = SortProfiles();
  FillRows();
}

Routine MultiplayerUI::DeathIE() {
  // Set before the fade so that neither RaceFrame nor a waiting WinIE can turn this death into a
  // win.
  AboutToDie = true;
  // The character fades out and is switched off; its last distance is set by then.
  for (double waited = 0; waited < 3; waited += 0.02) {
    MainReferences* hub = Hub();
    if (!hub || !hub->LocalPlayer || !hub->LocalPlayer->activeInHierarchy()) break;
    co_await WaitForSecondsRealtime(0.02);
  }
  CountPlayers();
  PayRunEmeralds();
  dead = true;
  ShowRaceEnd();
  co_await WaitForSecondsRealtime(0.05);
  ClearMessages();
  // Counted again because others may have died during the wait. Only when nobody is left is the
  // race reported as over without a winner.
  CountPlayers();
  if (PlayersAlive == 0)
    if (auto* view = GetComponent<NetworkView>()) view->RPC("GameOverDiedBefore", RpcTarget::AllViaServer, {});
}

Routine MultiplayerUI::WinIE(bool loneStart) {
  if (!loneStart) {
    // The lead may have been lost since the routine was requested. Clearing winStarted_ lets
    // RaceFrame try again on a later frame.
    if (PlayersAlive > 0 && !IAmHighest) {
      winStarted_ = false;
      co_return;
    }
    co_await WaitForSecondsRealtime(0.1);
    // A death that began during the short wait takes precedence, and DeathIE handles the rest.
    if (AboutToDie || dead) co_return;
  }
  MainReferences* hub = Hub();
  InGameNetwork* ig = Net();
  const int me = LocalIndex();
  if (!hub || !ig || me < 0) co_return;
  PayRunEmeralds();
  GameEnded = true;
  if (hub->zoneScript) hub->zoneScript->ToggleMoveOn();
  // Set for the winner as well: it makes RaceFrame hide the place text, keep the rows filled and
  // start no further win.
  dead = true;
  // The winner stops where it won: no fall or hazard after the end can touch it.
  if (Rigidbody2D* body = hub->rigid.Get()) {
    body->SetVelocity({0, 0});
    body->SetBodyType(RigidbodyType2D::Kinematic);
  }
  ShowRaceEnd();
  ClearMessages();
  const float meters = hub->playerProfiles[size_t(me)].Meters;
  world().log().Info("Race won at " + std::to_string(WholeMetres(meters)) + "m");
  // Sends the raw distance in world units and the id counted from 1, as GameOver expects. The
  // bonus is not paid here but in that handler.
  if (auto* view = GetComponent<NetworkView>())
    view->RPC("GameOver", RpcTarget::AllViaServer, {meters, int32_t(ig->ThisID)});
}

// ------------------------------------------------------------------ the race end

void MultiplayerUI::PlayGameOver() {
  // GameOver, GameOverDiedBefore and StartNextGame all call this, so it can run several times in
  // one race.
  if (EndScreen && !EndScreen->activeSelf()) EndScreen->SetActive(true);
  if (Animator* a = EndScreenAnimator.Get(); a && a->HasState("gameOver")) a->Play("gameOver");
}

// Freezes the result as pairs of profile index and whole metres, best first. FinalPlace counts
// from 1 and is 0 for a spectator.
void MultiplayerUI::SnapshotStandings() {
  MainReferences* hub = Hub();
  if (!hub) return;
  SortedProfiles = SortProfiles();
  FinalStandings.clear();
  for (int i : SortedProfiles) FinalStandings.emplace_back(i, WholeMetres(hub->playerProfiles[size_t(i)].Meters));
  const int me = LocalIndex();
  FinalPlace = me >= 0 ? RankOf(me) + 1 : 0;
}

// Called from both race end messages, in whichever order they arrive; only the first call pays. A
// spectator has no profile and gets nothing.
void MultiplayerUI::PayBonus() {
  if (BonusEmeraldAdded) return;
  MainReferences* hub = Hub();
  const int me = LocalIndex();
  if (!hub || me < 0) return;
  // The bonus comes from the final standings, here: no frame has computed them yet.
  SortedProfiles = SortProfiles();
  const int rank = RankOf(me);
  PlayerProfile& mine = hub->playerProfiles[size_t(me)];
  MyCurrentBonus = Bonus(rank, int(SortedProfiles.size()), float(WholeMetres(mine.Meters)), hub->BonusMultiplier);
  mine.BonusEmeralds = MyCurrentBonus;
  // Set before the check for an empty bonus, so a result of 0 also settles the matter and stops
  // FillRows from computing a new amount.
  BonusEmeraldAdded = true;
  world().log().Info("Race bonus: " + std::to_string(MyCurrentBonus) + " emeralds for place " +
                     std::to_string(rank + 1));
  if (MyCurrentBonus <= 0) return;
  // The device copy and the backend are credited separately, and both need the same amount.
  hub->addEmeralds(MyCurrentBonus);
  if (hub->scoreManager) hub->scoreManager->CreditRunEmeralds(MyCurrentBonus);
}

void MultiplayerUI::GameOver(float WinnerMeters, int WinnerId, int sender) {
  MainReferences* hub = Hub();
  InGameNetwork* ig = Net();
  if (!hub || !ig) return;
  // The winner names itself: the id must be a place of the race, and the sender its owner.
  if (WinnerId < 1 || size_t(WinnerId) > hub->playerProfiles.size() || !std::isfinite(WinnerMeters)) {
    world().log().Warning("GameOver with winner " + std::to_string(WinnerId) + ": no such player, ignored");
    return;
  }
  // With the roster 3, 7, 9, winner id 2 belongs to actor 7, so the same claim sent by actor 3 is
  // ignored.
  int owner = size_t(WinnerId) <= ig->Roster.size() ? ig->Roster[size_t(WinnerId - 1)] : 0;
  // A spectator has no roster, so the owner of the winner's character is used instead.
  if (ig->Roster.empty())
    if (PlayerReferences* r = hub->playerProfiles[size_t(WinnerId - 1)].playerReferences.Get())
      if (auto* view = r->GetComponent<NetworkView>()) owner = view->OwnerActorNr();
  if (owner == 0 || sender != owner) {
    world().log().Warning("GameOver from actor " + std::to_string(sender) + " for player " + std::to_string(WinnerId) +
                          ": not theirs, ignored");
    return;
  }
  // Stands after the checks, so that a refused message cannot take the winner's place.
  if (WinnerID != 0) return;  // one winner
  WinnerID = WinnerId;
  WinnerActor = owner;
  GameEnded = true;
  if (hub->zoneScript) hub->zoneScript->ToggleMoveOn();
  PlayerProfile& winner = hub->playerProfiles[size_t(WinnerId - 1)];
  // The winner's own figure replaces the local one before the snapshot and the bonus, so both rank
  // the winner by the distance it reported.
  winner.Meters = WinnerMeters;
  if (PlayerReferences* r = winner.playerReferences.Get()) r->DiedAtMetersLast = WinnerMeters;
  PlayGameOver();
  SnapshotStandings();
  PayBonus();
}

void MultiplayerUI::GameOverDiedBefore(int sender) {
  InGameNetwork* ig = Net();
  if (!ig) return;
  // Only racers may report this end. A spectator's empty roster gives nothing to compare with, so
  // there the check is passed over.
  if (!ig->Roster.empty() && std::find(ig->Roster.begin(), ig->Roster.end(), sender) == ig->Roster.end()) {
    world().log().Warning("GameOverDiedBefore from actor " + std::to_string(sender) + ", who is not racing: ignored");
    return;
  }
  GameEnded = true;
  if (MainReferences* hub = Hub(); hub && hub->zoneScript) hub->zoneScript->ToggleMoveOn();
  PlayGameOver();
  // Standings already frozen by GameOver are kept; this message fills them only when it comes
  // first.
  if (FinalStandings.empty()) SnapshotStandings();
  PayBonus();
}

void MultiplayerUI::StartNextGame(double TimeToStart, bool, int sender) {
  RoomService* rooms = Rooms();
  const RoomInfo* room = rooms ? rooms->CurrentRoom() : nullptr;
  if (!room || sender != room->masterClientId || !std::isfinite(TimeToStart)) {
    world().log().Warning("StartNextGame from actor " + std::to_string(sender) + ", who is not the master: ignored");
    return;
  }
  PlayGameOver();
  // ReturnIE reads this value anew on each pass, so a later message from the master moves a
  // countdown that is already running.
  TimeToStartG = TimeToStart;
  StartReturn();
}

void MultiplayerUI::StartReturn() {
  // The room always goes back to the lobby, also when no racer is left: spectators are never
  // left behind in an ended race.
  if (ReturnRunning) return;
  ReturnRunning = true;
  StartRoutine("Return", ReturnIE());
}

void MultiplayerUI::ShowReturn(const std::string& text) {
  for (Text* t : {ReturnText.Get(), ReturnTextOutline.Get()})
    if (t) {
      t->gameObject().SetActive(true);
      t->text = text;
    }
}

void MultiplayerUI::TrimAndLoadLobby() {
  RoomService* rooms = Rooms();
  InGameNetwork* ig = Net();
  if (!rooms) return;
  // The lobby takes 8: the excess goes, spectators who joined last first, also those who never
  // heard of the return.
  const int me = rooms->LocalPlayer().actorNumber;
  // The local player is passed as the one to keep, so a master who is only spectating does not
  // disconnect itself.
  for (int actor : ExcessPlayers(rooms->PlayerList(), ig ? ig->Roster : std::vector<int>{}, kLobbySize, me)) {
    world().log().Info("Room full: actor " + std::to_string(actor) + " disconnected");
    rooms->CloseConnection(actor);
  }
  rooms->ClearRoomCache();
  LoadingManager& lm = LoadingManager::Get(world());
  lm.ActivateLoadingScreen();
  // The loading state is set before LoadLevel starts the change of scene.
  lm.IsMultiplayer = true;
  lm.RC = true;
  rooms->LoadLevel("Lobby");
}

// Runs on every client until the scene changes. The master's role is read again on each pass, so a
// client that becomes master during the countdown takes over loading the lobby.
Routine MultiplayerUI::ReturnIE() {
  bool loading = false;
  while (true) {
    RoomService* rooms = Rooms();
    if (!rooms) co_return;
    const bool master = rooms->IsMasterClient();
    // The master goes when fewer than 2 whole seconds are left; the others only put up the loading
    // screen at 0.
    if (master && countdownToReplay < 2) {
      TrimAndLoadLobby();
      co_return;
    }
    if (!master && countdownToReplay <= 0 && !loading) {
      // The master's scene change brings this client along; a master who takes over does it.
      loading = true;
      LoadingManager::Get(world()).ActivateLoadingScreen();
    }
    const double left = TimeToStartG - rooms->ServerTime();
    // The fraction is dropped and the value never goes below 0: 2.7 seconds left show as 2, and
    // 1.9 show as 1, which sends the master to the lobby on its next pass.
    countdownToReplay = std::max(0, static_cast<int>(left));
    ShowReturn(texts_("race.back_to_lobby", countdownToReplay));
    co_await WaitForSecondsRealtime(kCountdownStep);
    if ((rooms = Rooms()) && TimeToStartG - rooms->ServerTime() <= 2) {
      // Leaving by the button is closed off for the last 2 seconds, when the scene change is near.
      if (LeaveButtonControl) LeaveButtonControl->SetInteractable(false);
      rooms = Rooms();
      if (rooms && IsSpectator() && !RoomFull && !rooms->IsMasterClient()) {
        InGameNetwork* ig = Net();
        // Uses the same rule as TrimAndLoadLobby, with the master as the one to keep, so a surplus
        // spectator can recognise itself and leave with a message before being disconnected.
        const std::vector<int> excess = ExcessPlayers(rooms->PlayerList(), ig ? ig->Roster : std::vector<int>{},
                                                      kLobbySize, rooms->CurrentRoom() ? rooms->CurrentRoom()->masterClientId : 0);
        if (std::find(excess.begin(), excess.end(), rooms->LocalPlayer().actorNumber) != excess.end()) {
          RoomFull = true;
          StartRoutine("RoomFull", RoomFullIE());
          // Ending the countdown here keeps it from writing over the room full text.
          co_return;
        }
      }
    }
  }
}

// Leaves the room text up for 3 seconds after disconnecting, then loads the main scene as a single
// player.
Routine MultiplayerUI::RoomFullIE() {
  ShowReturn(texts_("race.room_full"));
  if (InGameNetwork* ig = Net()) ig->stop = true;
  if (RoomService* rooms = Rooms()) rooms->Disconnect();
  co_await WaitForSecondsRealtime(3);
  LoadingManager& lm = LoadingManager::Get(world());
  lm.IsMultiplayer = false;
  lm.LoadLevelWithLoadingScreen("Main");
}

// ------------------------------------------------------------------ the panel and spectating

Routine MultiplayerUI::ShiftCamera(float to) {
  MainReferences* hub = Hub();
  if (!hub || !hub->CMCameraComposer) co_return;
  // Tells RaceFrame to start no second shift while this one runs.
  EndMaximizing = true;
  float x = hub->CMCameraComposer->screenX;
  // Moves 0.01 per step and stops within half a step, so it cannot swing around the target; the
  // exact value is set afterwards. From 0.36 to 0.73 takes 37 steps.
  while (std::abs(x - to) > 0.005f) {
    x += x < to ? 0.01f : -0.01f;
    // The hub is looked up again on each step, since it may be gone after a wait.
    if ((hub = Hub()) && hub->CMCameraComposer) hub->CMCameraComposer->screenX = x;
    co_await WaitForSecondsRealtime(0.01);
  }
  if ((hub = Hub()) && hub->CMCameraComposer) hub->CMCameraComposer->screenX = to;
  EndMaximizing = false;
}

// Flips the panel's size only; RaceFrame notices the new state and moves the camera to match.
void MultiplayerUI::MaximizeMinimizeEndscreen() {
  EndScreenMaximized = !EndScreenMaximized;
  if (Animator* a = EndScreenAnimator.Get()) {
    const char* state = EndScreenMaximized ? "endscreenmaximize" : "endscreenminimze";
    if (a->HasState(state)) a->Play(state);
  } else if (EndScreen) {
    // Without the panel's clips: small is half the size, in the top left corner.
    const float k = EndScreenMaximized ? 1.f : 0.5f;
    EndScreen->transform().SetLocalScale({k, k, 1});
    if (auto* rt = EndScreen->GetComponent<RectTransform>()) {
      // The full-size position is taken once, before the first move, so repeated toggling does not
      // drift.
      if (endScreenHome_.x == 0 && endScreenHome_.y == 0) endScreenHome_ = rt->anchoredPosition;
      // A home of (100, -50) becomes (60, -220) when small, and maximizing returns exactly to the
      // home.
      rt->anchoredPosition = EndScreenMaximized ? endScreenHome_ : Vector2{endScreenHome_.x * 0.5f + 10, endScreenHome_.y - 170};
    }
  }
  if (DistanceBox) DistanceBox->SetActive(!EndScreenMaximized);
}

// Leaves the room first, then clears the multiplayer state so that the main scene does not load as
// part of a match.
void MultiplayerUI::GoMenu() {
  if (RoomService* rooms = Rooms()) rooms->LeaveRoom(true);
  if (InGameNetwork* ig = Net()) ig->stop = true;
  LoadingManager& lm = LoadingManager::Get(world());
  lm.IsMultiplayer = false;
  lm.RC = false;
  lm.LoadLevelWithLoadingScreen("Main");
}

// The flag alone makes RaceFrame keep the rows current. The panel is switched only for a living
// racer; the dead and spectators keep theirs open. Filling the rows at once avoids showing old
// ones.
void MultiplayerUI::showScores(bool on) {
  showingScore = on;
  if (EndScreen && !dead && !IsSpectator()) EndScreen->SetActive(on);
  if (on) {
    SortedProfiles = SortProfiles();
    FillRows();
  }
}

// ID is a place in SortedProfiles, counted from 0, not a profile index or an actor number. A dead
// or missing player is ignored and the camera stays where it is.
void MultiplayerUI::SpectatePlayer(int ID) {
  MainReferences* hub = Hub();
  if (!hub || !hub->CMCamera || ID < 0 || ID >= int(SortedProfiles.size())) return;
  const PlayerProfile& p = hub->playerProfiles[size_t(SortedProfiles[size_t(ID)])];
  if (!p.Alive || !p.playerReferences) return;
  SpectatedID = ID;
  hub->CMCamera->SetFollow(&p.playerReferences->gameObject());
  hub->CMCamera->SetLookAt(&p.playerReferences->gameObject());
  if (hub->backgroundLoop) hub->backgroundLoop->LoadAgain();
}

void MultiplayerUI::SpectatorControls() {
  // Left and right step through the living players by place; a click on a row picks one.
  Input& input = Input::Of(world());
  const int step = input.GetKeyDown(KeyCode::RightArrow) ? 1 : input.GetKeyDown(KeyCode::LeftArrow) ? -1 : 0;
  if (step == 0 || SortedProfiles.empty()) return;
  MainReferences* hub = Hub();
  GameObject* followed = Followed();
  // The search goes by the followed object and not by SpectatedID, because places change while the
  // race runs. If the followed player has no row, stepping starts from first place.
  int at = 0;
  for (int r = 0; r < int(SortedProfiles.size()); ++r) {
    const PlayerProfile& p = hub->playerProfiles[size_t(SortedProfiles[size_t(r)])];
    if (p.playerReferences && &p.playerReferences->gameObject() == followed) at = r;
  }
  const int n = int(SortedProfiles.size());
  for (int k = 1; k <= n; ++k) {
    // Adding n before the second remainder handles negative values: with four rows, one step left
    // of place 0 gives -1 and wraps to 3. Dead players are skipped, and after n steps the search
    // is back where it began.
    const int r = ((at + step * k) % n + n) % n;
    const PlayerProfile& p = hub->playerProfiles[size_t(SortedProfiles[size_t(r)])];
    if (p.Alive && p.playerReferences) {
      SpectatePlayer(r);
      return;
    }
  }
}

void MultiplayerUI::FollowedRoulette() {
  // A spectator or a dead player sees the followed player's item.
  MainReferences* hub = Hub();
  GameObject* followed = Followed();
  if (!hub || !followed || !RouletteDisplay) return;
  // Stays -1 when the followed object matches no profile, which hides the display.
  int item = -1;
  for (size_t i = 0; i < hub->playerProfiles.size() && i < IsItemActiveOnPlayer.size(); ++i) {
    const PlayerProfile& p = hub->playerProfiles[i];
    if (p.playerReferences && &p.playerReferences->gameObject() == followed) item = IsItemActiveOnPlayer[i];
  }
  // Also guards the index into AllItems below.
  const bool show = item >= 0 && item < kItemCount;
  if (RouletteDisplay->activeSelf() != show) RouletteDisplay->SetActive(show);
  if (show && RouletteImage) RouletteImage->sprite = AllItems[size_t(item)];
}

}  // namespace zv
