#ifndef ZOT_TEST_SUPPORT_OWNING_ACTIVATOR_H
#define ZOT_TEST_SUPPORT_OWNING_ACTIVATOR_H

// A servant activator that owns its servants as applications do: each
// incarnation makes a new counted servant (or the test's), and etherealize
// drops its reference once it is told no activation of it is left. It
// notes every call in order, as "incarnate <id> #<n>" and "etherealize
// <id> #<n>" with " cleanup" and " remaining" for the two flags, where n
// numbers the servants in the order they were made; and it counts the
// incarnations of an id whose previous servant had not been etherealized
// yet. A servant given back twice, or never, shows under ASan and
// LeakSanitizer.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/Gate_Servant.h"
#include "zot/policies/LocalObject.h"
#include "zot/portable_server/ServantActivator.h"

namespace zot_test {

// A Gate_Servant that deletes itself with its last reference.
class Counted_Gate_Servant : public Gate_Servant {
public:
  void _add_ref() override { ++references_; }
  void _remove_ref() override {
    if (--references_ == 0)
      delete this;
  }
  CORBA::ULong _refcount_value() const override { return references_; }

private:
  std::atomic<CORBA::ULong> references_{1};
};

class Owning_Activator : public virtual PortableServer::ServantActivator,
                         public virtual CORBA::LocalObject {
public:
  // Gives the servant for an id: a new one unless the test says otherwise
  // (a servant made once for several ids, say).
  std::function<Counted_Gate_Servant *(const std::string &id)> make;
  // Runs inside incarnate with the servant about to be returned.
  std::function<void(Gate_Servant &)> on_incarnate;

  PortableServer::Servant incarnate(const PortableServer::ObjectId &oid,
                                    PortableServer::POA_ptr) override {
    const std::string id = text(oid);
    Counted_Gate_Servant *const servant =
        make ? make(id) : new Counted_Gate_Servant;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (numbers_.count(servant) == 0)
        numbers_[servant] = ++made_;
      if (live_[id]++ != 0)
        ++overlapping_;
      log_.push_back("incarnate " + id + " #" +
                     std::to_string(numbers_[servant]));
    }
    if (on_incarnate)
      on_incarnate(*servant);
    return servant;
  }

  void etherealize(const PortableServer::ObjectId &oid, PortableServer::POA_ptr,
                   PortableServer::Servant servant,
                   CORBA::Boolean cleanup_in_progress,
                   CORBA::Boolean remaining_activations) override {
    const std::string id = text(oid);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      --live_[id];
      log_.push_back("etherealize " + id + " #" +
                     std::to_string(numbers_[servant]) +
                     (cleanup_in_progress ? " cleanup" : "") +
                     (remaining_activations ? " remaining" : ""));
      if (remaining_activations)
        return;
      numbers_.erase(servant);
    }
    servant->_remove_ref();
  }

  std::vector<std::string> log() {
    std::lock_guard<std::mutex> guard(mutex_);
    return log_;
  }
  int overlapping() {
    std::lock_guard<std::mutex> guard(mutex_);
    return overlapping_;
  }
  // Servants made and not given up yet.
  size_t kept() {
    std::lock_guard<std::mutex> guard(mutex_);
    return numbers_.size();
  }

private:
  static std::string text(const PortableServer::ObjectId &oid) {
    return std::string(reinterpret_cast<const char *>(oid.get_buffer()),
                       oid.length());
  }

  std::mutex mutex_;
  std::map<const void *, int> numbers_;
  std::map<std::string, int> live_;
  std::vector<std::string> log_;
  int made_ = 0;
  int overlapping_ = 0;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_OWNING_ACTIVATOR_H
