#ifndef ZOT_TEST_SUPPORT_RECORDING_INTERCEPTOR_H
#define ZOT_TEST_SUPPORT_RECORDING_INTERCEPTOR_H

// A client request interceptor that notes each point it is called at in a
// log shared by the test's interceptors, as the point's letter and the
// interceptor's name ("sA": A's send_request; r receive_reply, e
// receive_exception, o receive_other, d destroy), and then runs what the
// test put under that letter (typically: raise something).
//
//   std::string log;
//   auto a = zot_test::recording_interceptor("A", log);
//   zot_test::recording(a).at['s'] = [](auto) { throw CORBA::TRANSIENT(); };

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "zot/policies/LocalObject.h"
#include "zot/PI/Interceptor.h"
#include "zot/types/CORBA_String.h"

namespace zot_test {

class Recording_Interceptor
    : public PortableInterceptor::ClientRequestInterceptor,
      public CORBA::LocalObject {
public:
  Recording_Interceptor(std::string name, std::string &log)
      : name_(std::move(name)), log_(log) {}

  char *name() override { return CORBA::string_dup(name_.c_str()); }
  void destroy() override { point('d', nullptr); }
  void send_request(PortableInterceptor::ClientRequestInfo_ptr ri) override {
    point('s', ri);
  }
  void send_poll(PortableInterceptor::ClientRequestInfo_ptr ri) override {
    point('p', ri);
  }
  void receive_reply(PortableInterceptor::ClientRequestInfo_ptr ri) override {
    point('r', ri);
  }
  void
  receive_exception(PortableInterceptor::ClientRequestInfo_ptr ri) override {
    point('e', ri);
  }
  void receive_other(PortableInterceptor::ClientRequestInfo_ptr ri) override {
    point('o', ri);
  }

  // What to do after noting a point, by the point's letter.
  std::map<char,
           std::function<void(PortableInterceptor::ClientRequestInfo_ptr)>>
      at;

private:
  void point(char letter, PortableInterceptor::ClientRequestInfo_ptr ri) {
    if (!log_.empty())
      log_ += ' ';
    log_ += letter;
    log_ += name_;
    const auto action = at.find(letter);
    if (action != at.end())
      action->second(ri);
  }

  const std::string name_;
  std::string &log_;
};

// A new recording interceptor, held by the returned reference.
inline PortableInterceptor::ClientRequestInterceptor_var
recording_interceptor(const char *name, std::string &log) {
  return PortableInterceptor::ClientRequestInterceptor_var(
      new Recording_Interceptor(name, log));
}

inline Recording_Interceptor &
recording(const PortableInterceptor::ClientRequestInterceptor_var &ref) {
  return dynamic_cast<Recording_Interceptor &>(*ref.in());
}

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_RECORDING_INTERCEPTOR_H
