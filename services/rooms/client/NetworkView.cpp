/*
 * Ties a networked object to the room service: it registers the view under its id, decides whether
 * the local client controls it, and runs remote methods by name. RPC checks the handler table and
 * hands the call to the service, which comes back through InvokeRpc to run the handler. Without a
 * service, calls that include the caller run locally at once.
 */
#include "platform/NetworkView.h"

#include "platform/World.h"

namespace zv {

RoomService* NetworkView::Service() const {
  if (registeredWith_) return registeredWith_;
  return world().GetSystem<RoomService>();
}

void NetworkView::Awake() {
  if (auto* s = world().GetSystem<RoomService>()) {
    registeredWith_ = s;
    registered_ = true;
    s->RegisterView(*this);
  }
}

void NetworkView::OnDestroy() {
  if (registeredWith_) registeredWith_->UnregisterView(*this);
  registeredWith_ = nullptr;
  registered_ = false;
}

void NetworkView::SetViewID(int id) {
  // Unregister before viewId_ changes, since the service finds the entry by the view's current id.
  // Before Awake nothing is registered, so the id is just stored and Awake registers it.
  if (registeredWith_) registeredWith_->UnregisterView(*this);
  viewId_ = id;
  if (registeredWith_) registeredWith_->RegisterView(*this);
}

void NetworkView::SetupNetworked(int viewId, int ownerActorNr, RoomValue::Array data) {
  ownerActorNr_ = ownerActorNr;
  instantiationData_ = std::move(data);
  SetViewID(viewId);
}

bool NetworkView::IsMine() const {
  RoomService* s = Service();
  if (!s) return true;
  if (IsSceneView() || viewId_ == 0) return s->IsMasterClient();
  // The test against 0 keeps an unowned view from counting as ours while the local actor number is
  // also 0, as it is after leaving a room.
  return ownerActorNr_ != 0 && ownerActorNr_ == s->LocalPlayer().actorNumber;
}

void NetworkView::RegisterRpc(Object* owner, std::string methodName, RpcHandler handler) {
  Entry e;
  // Without an owner the entry has no life token and counts as live. Registering the same name
  // again replaces the handler.
  if (owner) e.owner = owner->Life();
  e.handler = std::move(handler);
  rpcs_[std::move(methodName)] = std::move(e);
}

bool NetworkView::HasRpc(std::string_view methodName) const {
  auto it = rpcs_.find(std::string(methodName));
  return it != rpcs_.end() && (!it->second.owner || it->second.owner->alive);
}

bool NetworkView::RPC(std::string_view methodName, RpcTarget target, RoomValue::Array args) {
  if (!HasRpc(methodName)) {
    world().log().Warning("NetworkView " + name() + ": no remote method " + std::string(methodName));
    return false;
  }
  if (RoomService* s = Service()) return s->SendRpc(*this, methodName, target, std::move(args));
  // Alone in the world: every target that includes the caller runs here.
  if (target != RpcTarget::Others && target != RpcTarget::OthersBuffered)
    InvokeRpc(methodName, args, RpcInfo{0, world().time().time});
  return true;
}

bool NetworkView::InvokeRpc(std::string_view methodName, const RoomValue::Array& args,
                            const RpcInfo& info) {
  auto it = rpcs_.find(std::string(methodName));
  if (it == rpcs_.end() || (it->second.owner && !it->second.owner->alive)) {
    world().log().Warning("NetworkView " + name() + ": received unknown remote method " +
                          std::string(methodName));
    return false;
  }
  // Copy: the handler may register methods again and rehash the table.
  RpcHandler handler = it->second.handler;
  handler(args, info);
  return true;
}

}  // namespace zv
