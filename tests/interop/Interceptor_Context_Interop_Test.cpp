// A client interceptor of ours talking to omniORB 4.2.5's Echo server
// through service contexts: send_request adds a context holding a
// codec-encoded Any of a struct, a server interceptor of omniORB's reads
// it and sends the Any it read back as a reply context, which our
// receive_reply decodes. omniORB has no standard interceptors; its own
// hooks see the GIOP message's context lists. It sends reply contexts in
// GIOP 1.0 and 1.2 but none in 1.1.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/Echo_Peer_Process.h"
#include "Echo_Stub.h"
#include "support/Own_ORB.h"
#include "support/Test_Service.h"
#include "zot/PI/ClientRequestInfo.h"
#include "zot/PI/ClientRequestInterceptor_Adapter_Factory_Impl.h"
#include "zot/PI/Interceptor.h"
#include "zot/any_typecode/Any.h"
#include "zot/codec_factory/CodecFactory.h"
#include "zot/codec_factory/Encoding.h"
#include "zot/orb/ORB.h"
#include "zot/orb/ORB_Core.h"
#include "zot/policies/LocalObject.h"

namespace {

// Makes one add call per GIOP version with an interceptor attached, then judges the exchange by
// what the interceptor recorded. The test keeps a pointer to the interceptor it registers with the
// ORB: during a call send_request attaches the context, and receive_reply sets either decoded or
// missing_minor, which the test reads once add has returned. Both fields therefore have to be
// cleared before each call. The peer gets the context id on its command line, so both processes
// use the same one.
const CORBA::ULong context_id = 0x5A4F0F40;

// Sends `sent` in a request context; notes what the reply context held.
class Context_Interceptor
    : public PortableInterceptor::ClientRequestInterceptor,
      public CORBA::LocalObject {
public:
  explicit Context_Interceptor(IOP::Codec_ptr codec)
      : codec_(IOP::Codec::_duplicate(codec)) {}

  // The caller frees the returned string, hence a fresh copy rather than the literal.
  char *name() override { return CORBA::string_dup("context"); }
  void destroy() override {}
  void send_request(PortableInterceptor::ClientRequestInfo_ptr ri) override {
    CORBA::Any value;
    value <<= sent;
    std::unique_ptr<CORBA::OctetSeq> octets(codec_->encode(value));
    IOP::ServiceContext context;
    context.context_id = context_id;
    context.context_data = *octets;
    // With false, a context already present under this id is an error instead of being replaced.
    ri->add_request_service_context(context, false);
  }
  void send_poll(PortableInterceptor::ClientRequestInfo_ptr) override {}
  void receive_reply(PortableInterceptor::ClientRequestInfo_ptr ri) override {
    try {
      std::unique_ptr<IOP::ServiceContext> context(
          ri->get_reply_service_context(context_id));
      CORBA::Any_var value(codec_->decode(context->context_data));
      const IOP::Encoding_1_2 *back = nullptr;
      // The extracted pointer refers to memory held by value, so value must outlive it; a failed
      // extraction stops the && chain before back is dereferenced.
      decoded = (value.in() >>= back) && back->format == sent.format &&
                back->major_version == sent.major_version &&
                back->minor_version == sent.minor_version &&
                back->char_codeset == sent.char_codeset &&
                back->wchar_codeset == sent.wchar_codeset;
    } catch (const CORBA::BAD_PARAM &e) {
      // A reply without the context lands here, leaving decoded as the test set it.
      missing_minor = e.minor();
    }
  }
  void receive_exception(PortableInterceptor::ClientRequestInfo_ptr) override {}
  void receive_other(PortableInterceptor::ClientRequestInfo_ptr) override {}

  // The five values all differ, so fields swapped on the way would fail the comparison.
  IOP::Encoding_1_2 sent{0, 1, 2, 0x00010001, 0x00010109};
  bool decoded = false;
  CORBA::ULong missing_minor = 0;

private:
  IOP::Codec_var codec_;
};

// An empty path, when the build defines no server, makes the test skip.
std::string server_path() {
#ifdef QEL_OMNI_ECHO_SERVER
  return QEL_OMNI_ECHO_SERVER;
#else
  return std::string();
#endif
}

TEST(Interceptor_Context_Interop, ContextsBothWaysWithOmniORB) {
  if (server_path().empty())
    GTEST_SKIP() << "omniORB's compiler or library is not installed";
  zot_test::Echo_Peer_Process peer(
      server_path(), {"--echo-context", std::to_string(context_id)});
  ASSERT_FALSE(peer.ior().empty()) << "the omniORB server did not start";

  CORBA::ORB_ptr orb =
      zot_test::own_orb("context-interop", {"-ORBGestalt", "LOCAL"});
  const QEL_Static_Svc_Descriptor factory = zot_test::service_descriptor<
      ZOT_ClientRequestInterceptor_Adapter_Factory_Impl>(
      "ClientRequestInterceptor_Adapter_Factory");
  ASSERT_EQ(
      0, orb->orb_core()->configuration()->process_directive(factory, false));
  CORBA::Object_var obj = orb->resolve_initial_references("CodecFactory");
  IOP::CodecFactory_var codecs = IOP::CodecFactory::_narrow(obj.in());
  ASSERT_FALSE(CORBA::is_nil(codecs.in()));
  // This 1.2 is the codec's CDR version and stays fixed while the loop varies the GIOP version.
  IOP::Encoding encoding{0, 1, 2};
  IOP::Codec_var codec = codecs->create_codec(encoding);
  // mine is only for reading the results; held owns the reference and keeps the object alive.
  auto *const mine = new Context_Interceptor(codec.in());
  PortableInterceptor::ClientRequestInterceptor_var held(mine);
  orb->orb_core()->add_interceptor(held.in());

  struct Case {
    const char *version;
    bool decoded;
    CORBA::ULong missing_minor;
  };
  const Case cases[] = {
      {"1.0", true, 0},
      {"1.1", false, 0x4F4D001A},
      {"1.2", true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    // Without the reset the 1.1 row would still see decoded true from the 1.0 row, and the 1.2 row
    // the minor code left by 1.1.
    mine->decoded = false;
    mine->missing_minor = 0;
    CORBA::Object_var target =
        orb->string_to_object(peer.corbaloc(c.version).c_str());
    Demo::Echo_var echo = Demo::Echo::_unchecked_narrow(target.in());
    EXPECT_EQ(echo->add(2, 3), 5);
    EXPECT_EQ(mine->decoded, c.decoded);
    EXPECT_EQ(mine->missing_minor, c.missing_minor);
  }
  CORBA::Object_var target = orb->string_to_object(peer.ior().c_str());
  // The peer is told to stop before wait_exit waits for its exit status.
  Demo::Echo_var(Demo::Echo::_unchecked_narrow(target.in()))->shutdown();
  EXPECT_EQ(peer.wait_exit(), 0);
  orb->destroy();
  CORBA::release(orb);
}

} // namespace
