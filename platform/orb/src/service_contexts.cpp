// omniORB interceptors that carry the service contexts of orb/service_contexts.hpp.
// omniORB keeps a request's received service contexts behind its internal GIOP_S
// header; that header is used here and nowhere else.
#include "orb/service_contexts.hpp"

#include <omniORB4/CORBA.h>
#include <omniORB4/IOP_S.h>
#include <omniORB4/omniInterceptors.h>
#include <omniORB4/internal/giopStream.h>
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/GIOP_S.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace ZEBOrb {
namespace {

using omni::omniInterceptors;
using omni::GIOP_S;

std::atomic<ClientRequestHandler> g_clientRequest{nullptr};
std::atomic<ClientReplyHandler> g_clientReply{nullptr};
std::atomic<ServerRequestHandler> g_serverRequest{nullptr};
std::atomic<ServerReplyHandler> g_serverReply{nullptr};

const IOP::ServiceContext* find(const IOP::ServiceContextList& list, unsigned long id) {
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    if (list[i].context_id == id) return &list[i];
  return nullptr;
}

// The context's bytes stay in data (a buffer of the calling thread that outlives the
// call): the list only borrows them, so nothing is copied or allocated per call.
void append(IOP::ServiceContextList& list, unsigned long id, std::string& data) {
  const CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n].context_id = static_cast<CORBA::ULong>(id);
  const auto size = static_cast<CORBA::ULong>(data.size());
  list[n].context_data.replace(size, size, reinterpret_cast<CORBA::Octet*>(&data[0]), false);
}

// One buffer per thread and direction, reused from call to call.
thread_local std::string t_requestData;
thread_local std::string t_replyData;

CORBA::Boolean clientSend(omniInterceptors::clientSendRequest_T::info_T& info) {
  auto fn = g_clientRequest.load(std::memory_order_acquire);
  if (!fn) return true;
  std::string& data = t_requestData;
  data.clear();
  if (fn(info.operation(), info.peeraddress(), data))
    append(info.service_contexts, kRequestContextId, data);
  return true;
}

CORBA::Boolean clientReceive(omniInterceptors::clientReceiveReply_T::info_T& info) {
  auto fn = g_clientReply.load(std::memory_order_acquire);
  if (!fn) return true;
  const IOP::ServiceContext* sc = find(info.service_contexts, kReplyContextId);
  fn(info.operation(), info.peeraddress(),
     sc ? sc->context_data.get_buffer() : nullptr, sc ? sc->context_data.length() : 0);
  return true;
}

CORBA::Boolean serverReceive(omniInterceptors::serverReceiveRequest_T::info_T& info) {
  auto fn = g_serverRequest.load(std::memory_order_acquire);
  if (!fn) return true;
  const IOP::ServiceContext* sc = find(info.giop_s.service_contexts(), kRequestContextId);
  fn(info.operation(), sc ? sc->context_data.get_buffer() : nullptr,
     sc ? sc->context_data.length() : 0);
  return true;
}

CORBA::Boolean serverSend(omniInterceptors::serverSendReply_T::info_T& info) {
  auto fn = g_serverReply.load(std::memory_order_acquire);
  if (!fn) return true;
  std::string& data = t_replyData;
  data.clear();
  if (fn(info.operation(), data)) {
    // omniORB uses one list for the request's contexts and the reply's: the reply
    // carries ours only.
    IOP::ServiceContextList& list = info.giop_s.service_contexts();
    list.length(0);
    append(list, kReplyContextId, data);
  }
  return true;
}

}  // namespace

void setClientContextHandlers(ClientRequestHandler request, ClientReplyHandler reply) {
  g_clientRequest.store(request, std::memory_order_release);
  g_clientReply.store(reply, std::memory_order_release);
}

void setServerContextHandlers(ServerRequestHandler request, ServerReplyHandler reply) {
  g_serverRequest.store(request, std::memory_order_release);
  g_serverReply.store(reply, std::memory_order_release);
}

void installContextInterceptors() {
  static std::once_flag once;
  std::call_once(once, [] {
    omniInterceptors* in = omniORB::getInterceptors();
    in->clientSendRequest.add(clientSend);
    in->clientReceiveReply.add(clientReceive);
    in->serverReceiveRequest.add(serverReceive);
    in->serverSendReply.add(serverSend);
  });
}

}  // namespace ZEBOrb
