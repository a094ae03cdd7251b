#pragma once
// A networked view: the component that gives an object an identity in the room, so remote calls
// reach the same object on every client and a networked object knows its owner and creation data.
//
// Components on the object register their remote methods by name (usually in Awake) and call
// them with RPC(name, target, args). A scene object's view gets its id from the scene
// (SetViewID, below kViewIdsPerActor, the same on every client); a networked object's views get
// theirs from RoomService::Instantiate. The view registers with the world's RoomService while it
// exists. Without a room service in the world the view acts as the only client: IsMine is true and
// calls whose targets include the caller run locally.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/GameObject.h"
#include "platform/RoomService.h"

namespace zv {

class NetworkView : public Component {
 public:
  using RpcHandler = std::function<void(const RoomValue::Array& args, const RpcInfo& info)>;

  int ViewID() const { return viewId_; }
  // For scene views, set before the object wakes (with the scene data); ids below kViewIdsPerActor.
  void SetViewID(int id);
  bool IsSceneView() const { return viewId_ > 0 && viewId_ < kViewIdsPerActor; }
  // Actor number of the owner; 0 for a scene view (the room owns it, the master client acts for it).
  int OwnerActorNr() const { return ownerActorNr_; }
  int CreatorActorNr() const { return viewId_ / kViewIdsPerActor; }
  // The local client controls this view: it created the object, or it is a scene view and this
  // client is the master client.
  bool IsMine() const;
  // The creation data given to RoomService::Instantiate (empty for scene views).
  const RoomValue::Array& InstantiationData() const { return instantiationData_; }

  // Registers a remote method; the handler ends with its owner (the registering component).
  void RegisterRpc(Object* owner, std::string methodName, RpcHandler handler);
  // Calls a remote method on this view on the clients of the target. False when it could not be
  // sent (no such method registered here, not in a room).
  bool RPC(std::string_view methodName, RpcTarget target, RoomValue::Array args = {});

  // --- used by room service implementations ---
  // Runs a received call; false (and a warning) when no live handler has that name.
  bool InvokeRpc(std::string_view methodName, const RoomValue::Array& args, const RpcInfo& info);
  bool HasRpc(std::string_view methodName) const;
  // Set by the service on a networked object's views before they wake.
  void SetupNetworked(int viewId, int ownerActorNr, RoomValue::Array data);
  void SetOwnerActorNr(int actorNr) { ownerActorNr_ = actorNr; }
  // The service is going away before the view (world teardown): forget it.
  void DetachFromService() { registeredWith_ = nullptr; registered_ = false; }

  void Awake() override;
  void OnDestroy() override;

 private:
  struct Entry {
    std::shared_ptr<LifeToken> owner;
    RpcHandler handler;
  };
  RoomService* Service() const;

  int viewId_ = 0;
  int ownerActorNr_ = 0;
  RoomValue::Array instantiationData_;
  std::unordered_map<std::string, Entry> rpcs_;
  bool registered_ = false;
  RoomService* registeredWith_ = nullptr;
};

}  // namespace zv
