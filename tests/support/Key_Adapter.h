#ifndef QEL_TEST_SUPPORT_KEY_ADAPTER_H
#define QEL_TEST_SUPPORT_KEY_ADAPTER_H

// An object adapter for tests of the server road below the POA: it finds
// a servant by its object key (the key's octets as a string). A servant of
// skeleton code answers through its own `_dispatch`; a test's skeleton
// function is run the way the POA's synchronous upcall runs a skeleton:
//
// - a SYNC_WITH_SERVER oneway gets its empty reply before the operation
//   runs;
// - a reply is sent when a response is expected, the request is not a
//   SYNC_WITH_SERVER oneway and its reply is not deferred (a
//   LocateRequest's is);
// - a CORBA exception from the skeleton becomes the exception reply when
//   a reply is to be sent and is dropped otherwise; anything else passes
//   on to the GIOP layer.
//
// A key may also be forwarded: the request is then answered with the
// reference the test gave.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "zot/policies/Abstract_ServantBase.h"
#include "zot/orb/Adapter.h"
#include "zot/standard/ObjectKey.h"
#include "zot/requests/ServerRequest.h"
#include "zot/types/SystemException.h"

namespace qel_test {

// Runs a test's skeleton for the request; the adapter sends the reply as
// said above.
typedef std::function<void(ZOT_ServerRequest &)> Servant_Dispatch;

class Key_Adapter : public ZOT_Adapter {
public:
  // The servant stays the caller's.
  void add(const std::string &key, Servant_Dispatch dispatch) {
    serve(key, [dispatch = std::move(dispatch)](ZOT_ServerRequest &r) {
      upcall(r, dispatch);
    });
  }
  // A servant of generated skeleton code: its `_dispatch` finds the
  // skeleton (CORBA::BAD_OPERATION when there is none) and answers the
  // request itself, as under a POA.
  void add(const std::string &key, ZOT_Abstract_ServantBase *servant) {
    serve(key,
          [servant](ZOT_ServerRequest &r) { servant->_dispatch(r, nullptr); });
  }
  // `upcall` answers the request itself, as a servant's `_dispatch` does.
  void serve(const std::string &key, Servant_Dispatch upcall) {
    auto entry = std::make_shared<const Servant_Dispatch>(std::move(upcall));
    std::lock_guard<std::mutex> guard(lock_);
    servants_[key] = std::move(entry);
  }
  // Requests for `key` are forwarded to `target` (one reference taken).
  void forward(const std::string &key, CORBA::Object_ptr target) {
    std::lock_guard<std::mutex> guard(lock_);
    CORBA::Object_var &slot = forwards_[key];
    slot = CORBA::Object::_duplicate(target);
  }

  // The key's octets, looked up in place as the POA's object map does.
  static std::string_view text_of(const ZOT::ObjectKey &key) {
    return std::string_view(reinterpret_cast<const char *>(key.get_buffer()),
                            key.length());
  }

  int dispatch(ZOT::ObjectKey &key, ZOT_ServerRequest &request,
               CORBA::Object_out forward_to) override {
    // The servant's entry is shared, not copied: a servant added again
    // under the same key meanwhile leaves this upcall's entry alive.
    std::shared_ptr<const Servant_Dispatch> servant;
    {
      std::lock_guard<std::mutex> guard(lock_);
      const std::string_view name = text_of(key);
      const auto f = forwards_.find(name);
      if (f != forwards_.end()) {
        forward_to = CORBA::Object::_duplicate(f->second.in());
        request.forward_location(CORBA::Object::_duplicate(f->second.in()));
        return 0;
      }
      const auto s = servants_.find(name);
      if (s == servants_.end())
        return DS_MISMATCHED_KEY;
      servant = s->second;
    }
    (*servant)(request);
    return 0;
  }

  void open() override {}
  void close(int) override {}
  void check_close(int) override {}
  int priority() const override { return 0; }
  const char *name() const override { return "Key_Adapter"; }
  CORBA::Object_ptr root() override { return nullptr; }
  CORBA::Object_ptr create_collocated_object(ZOT_Stub *,
                                             const ZOT_MProfile &) override {
    return nullptr;
  }
  CORBA::Long initialize_collocated_object(ZOT_Stub *) override { return 1; }

private:
  static void upcall(ZOT_ServerRequest &request,
                     const Servant_Dispatch &servant) {
    if (request.sync_with_server() && !request.collocated())
      request.send_no_exception_reply();
    const bool send_reply = !request.sync_with_server() &&
                            request.response_expected() &&
                            !request.deferred_reply();
    try {
      servant(request);
      if (send_reply)
        request.zot_send_reply();
    } catch (const CORBA::Exception &ex) {
      if (send_reply)
        request.zot_send_reply_exception(ex);
    }
  }

  std::mutex lock_;
  std::map<std::string, std::shared_ptr<const Servant_Dispatch>, std::less<>>
      servants_;
  std::map<std::string, CORBA::Object_var, std::less<>> forwards_;
};

} // namespace qel_test

#endif // QEL_TEST_SUPPORT_KEY_ADAPTER_H
