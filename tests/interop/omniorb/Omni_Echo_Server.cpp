// An omniORB Echo server, the independent peer our client calls.
//
//   omni_echo_server <port> [--echo-context <id> | --forwarders]
//                    [-ORB options...]
//
// Serves one Echo object under the object key "Echo" (the start-up,
// listening and exit codes are those of Omni_Server_Main.h). With
// --echo-context, a request's service context <id> (decimal) holding an
// encapsulated Any of a struct is read by a server interceptor, and the
// Any it read goes back, encapsulated again, as the reply's context <id>.
// With --forwarders, objects that forward every call but shutdown(), as
// omniORB's servants may (omniORB::LOCATION_FORWARD), serve beside it:
// "Hop3" to "Hop2" to "Hop1" to "Echo", and "Loop" to itself (its first
// 200 calls; then it answers as Echo).

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <omniORB4/omniInterceptors.h>
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/giopStream.h>
#include <omniORB4/internal/GIOP_S.h>

#include "Echo.hh"
#include "Omni_Server_Main.h"

namespace {

CORBA::ULong context_id = 0;
// Read at the request, written into its reply: the same thread runs both.
thread_local bool have_reply_context = false;
thread_local IOP::ServiceContext reply_context;

CORBA::Boolean read_request_context(
    omni::omniInterceptors::serverReceiveRequest_T::info_T &info) {
  have_reply_context = false;
  IOP::ServiceContextList &contexts = info.giop_s.service_contexts();
  for (CORBA::ULong i = 0; i < contexts.length(); ++i) {
    if (contexts[i].context_id != context_id)
      continue;
    try {
      cdrEncapsulationStream in(contexts[i].context_data.get_buffer(),
                                contexts[i].context_data.length(), 1);
      CORBA::Any value;
      value <<= in;
      CORBA::TypeCode_var tc = value.type();
      if (tc->kind() != CORBA::tk_struct)
        return 1;
      cdrEncapsulationStream out(CORBA::ULong(0), 1);
      value >>= out;
      CORBA::Octet *buffer = nullptr;
      CORBA::ULong max = 0;
      CORBA::ULong length = 0;
      out.getOctetStream(buffer, max, length);
      reply_context.context_id = context_id;
      reply_context.context_data.replace(max, length, buffer, 1);
      have_reply_context = true;
    } catch (const CORBA::Exception &) {
      // Unreadable: no reply context.
    }
  }
  return 1;
}

CORBA::Boolean
write_reply_context(omni::omniInterceptors::serverSendReply_T::info_T &info) {
  if (!have_reply_context)
    return 1;
  // The list may still hold the request's contexts: only the one written
  // here goes back under the id.
  IOP::ServiceContextList &contexts = info.giop_s.service_contexts();
  CORBA::ULong kept = 0;
  for (CORBA::ULong i = 0; i < contexts.length(); ++i)
    if (contexts[i].context_id != context_id)
      contexts[kept++] = contexts[i];
  contexts.length(kept + 1);
  contexts[kept] = reply_context;
  have_reply_context = false;
  return 1;
}

class Echo_Impl : public POA_Demo::Echo {
public:
  explicit Echo_Impl(CORBA::ORB_ptr orb) : orb_(CORBA::ORB::_duplicate(orb)) {}

  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    // Wraps like two's complement, without signed overflow.
    return static_cast<CORBA::Long>(static_cast<CORBA::ULong>(a) +
                                    static_cast<CORBA::ULong>(b));
  }
  void ping() override { ++pings_; }
  void shutdown() override { orb_->shutdown(false); }

private:
  CORBA::ORB_var orb_;
  unsigned long pings_ = 0;
};

// Forwards the calls to `next` until it has forwarded `limit` of them.
class Forwarding_Echo : public Echo_Impl {
public:
  Forwarding_Echo(CORBA::ORB_ptr orb, unsigned long limit)
      : Echo_Impl(orb), limit_(limit) {}
  void next(CORBA::Object_ptr next) { next_ = CORBA::Object::_duplicate(next); }

  char *echo_string(const char *s) override {
    forward();
    return Echo_Impl::echo_string(s);
  }
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    forward();
    return Echo_Impl::add(a, b);
  }
  void ping() override {
    forward();
    Echo_Impl::ping();
  }

private:
  void forward() {
    if (forwarded_++ < limit_)
      throw omniORB::LOCATION_FORWARD(CORBA::Object::_duplicate(next_));
  }

  const unsigned long limit_;
  std::atomic<unsigned long> forwarded_{0};
  CORBA::Object_var next_;
};

// Activates a forwarding object under `key` and gives its reference.
CORBA::Object_ptr activate_forwarding(CORBA::ORB_ptr orb,
                                      PortableServer::POA_ptr poa,
                                      const char *key, CORBA::Object_ptr next,
                                      unsigned long limit) {
  Forwarding_Echo *const servant = new Forwarding_Echo(orb, limit);
  PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(key);
  poa->activate_object_with_id(id, servant);
  servant->_remove_ref();
  CORBA::Object_ptr ref = poa->id_to_reference(id);
  servant->next(next != nullptr ? next : ref);
  return ref;
}

void activate_forwarding_objects(CORBA::ORB_ptr orb,
                                 PortableServer::POA_ptr poa) {
  PortableServer::ObjectId_var echo =
      PortableServer::string_to_ObjectId("Echo");
  CORBA::Object_var next = poa->id_to_reference(echo);
  for (const char *hop : {"Hop1", "Hop2", "Hop3"})
    next = activate_forwarding(orb, poa, hop, next, ULONG_MAX);
  CORBA::Object_var loop = activate_forwarding(orb, poa, "Loop", nullptr, 200);
}

} // namespace

int main(int argc, char *argv[]) {
  std::function<void()> add_interceptors;
  std::function<void(CORBA::ORB_ptr, PortableServer::POA_ptr)> activate_more;
  if (argc > 2 && std::strcmp(argv[2], "--forwarders") == 0) {
    activate_more = activate_forwarding_objects;
    // The port stays first; the flag is not the ORB's.
    for (int i = 3; i <= argc; ++i)
      argv[i - 1] = argv[i];
    argc -= 1;
  } else if (argc > 3 && std::strcmp(argv[2], "--echo-context") == 0) {
    context_id = static_cast<CORBA::ULong>(std::strtoul(argv[3], nullptr, 10));
    add_interceptors = [] {
      omniORB::getInterceptors()->serverReceiveRequest.add(
          read_request_context);
      omniORB::getInterceptors()->serverSendReply.add(write_reply_context);
    };
    // The port stays first; the flag is not the ORB's.
    for (int i = 4; i <= argc; ++i)
      argv[i - 2] = argv[i];
    argc -= 2;
  }
  return omni_serve(
      argc, argv, "Echo",
      [](CORBA::ORB_ptr orb) {
        return static_cast<PortableServer::ServantBase *>(new Echo_Impl(orb));
      },
      add_interceptors, activate_more);
}
