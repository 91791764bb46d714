// Structs, sequences of structs above 8 KiB, long long values, a user
// exception with members and Anys between our ORB and omniORB 4.2.5 (the
// Shapes interface, tests/interop/idl/Shapes.idl): our client calling
// omniORB's server and omniORB's client calling our server, in GIOP 1.0,
// 1.1 and 1.2.
//
// omniORB sends any message above its 8 KiB buffer in fragments in 1.1 and
// 1.2, each 1.1 Fragment's data aligned from that Fragment's own header;
// ours are cut by "-ORBMaxMessageSize", into 1.2 fragments (1.0 and 1.1
// messages go out whole). The points of support/Shapes_Cases.h have all
// eight octets of y set, so a value read four octets off shows.
//
// TypeCodes travel both ways too: the peer's forms read and echoed
// unchanged, and ours (a TypeCode met again written as an indirection to
// the first) read by omniORB and echoed back.
//
// Skipped when the omniORB peers were not built. Our server serves on a
// std::thread of its harness.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "Test_Paths.h"
#include "support/Child_Process.h"
#include "support/Echo_Peer_Process.h"
#include "support/Echo_Test_Server.h"
#include "support/GIOP_Relay.h"
#include "support/Raw_GIOP_Client.h"
#include "support/Shapes_Cases.h"
#include "support/Shapes_Skeleton.h"
#include "support/Shapes_Stub.h"
#include "support/Temp_Dir.h"
#include "support/TypeCode_Bytes.h"
#include "zot/any_typecode/Dynamic_Variants.h"
#include "zot/any_typecode/TypeCode_Constants.h"
#include "zot/orb/ORB.h"
#include "zot/types/CORBA_String.h"
#include "zot/types/SystemException.h"

namespace {

using zot_test::octet_at;
using zot_test::shape_long_long;
using zot_test::shape_point;

const char *const versions[] = {"1.0", "1.1", "1.2"};

bool runnable(const std::string &path) {
  return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

Demo::Point to_point(const zot_test::Shape_Point &s) {
  Demo::Point p;
  p.x = s.x;
  p.y = s.y;
  p.tag = s.tag.c_str();
  return p;
}

Demo::Points points(size_t count) {
  Demo::Points seq;
  seq.length(static_cast<CORBA::ULong>(count));
  for (size_t i = 0; i < count; ++i)
    seq[static_cast<CORBA::ULong>(i)] = to_point(shape_point(i));
  return seq;
}

// The octets of a file of the Any tests' data.
qel_test::Bytes any_data(const char *name) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) +
                       "/tests/zot/any_typecode/data/" + name,
                   std::ios::binary);
  return qel_test::Bytes((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
}

// The CDR form of an Any of struct S of the doubling chain (support/
// TypeCode_Bytes.h) of `levels`: its TypeCode and levels + 1 counts of 0.
qel_test::Bytes doubling_any(int levels) {
  qel_test::LE le;
  le.b = qel_test::doubling_chain(levels);
  for (int i = 0; i <= levels; ++i)
    le.u32(0);
  return le.b;
}

Demo::Octets octets(size_t size) {
  Demo::Octets seq;
  seq.length(static_cast<CORBA::ULong>(size));
  for (size_t i = 0; i < size; ++i)
    seq[static_cast<CORBA::ULong>(i)] = octet_at(i);
  return seq;
}

// The first octet that differs from octet_at, or the length.
size_t first_wrong_octet(const Demo::Octets &seq) {
  for (CORBA::ULong i = 0; i < seq.length(); ++i)
    if (seq[i] != octet_at(i))
      return i;
  return seq.length();
}

// The first point that differs from the table's, or the length.
size_t first_wrong(const Demo::Points &seq) {
  for (CORBA::ULong i = 0; i < seq.length(); ++i) {
    const zot_test::Shape_Point s = shape_point(i);
    if (seq[i].x != s.x || seq[i].y != s.y || s.tag != seq[i].tag.in())
      return i;
  }
  return seq.length();
}

class Shapes_Interop : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    orb_ = init("shapes_interop", {});
    // Our requests cut into 1.2 fragments of at most 4 KiB.
    fragmenting_orb_ =
        init("shapes_fragmenting", {"-ORBMaxMessageSize", "4096"});
  }
  static void TearDownTestSuite() {
    for (CORBA::ORB_ptr *orb : {&orb_, &fragmenting_orb_}) {
      if (*orb != nullptr) {
        (*orb)->destroy();
        CORBA::release(*orb);
      }
      *orb = nullptr;
    }
  }

  static CORBA::ORB_ptr init(const char *id, std::vector<std::string> options) {
    std::vector<std::string> words = {"shapes_interop"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &w : words)
      argv.push_back(&w[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    return CORBA::ORB_init(argc, argv.data(), id);
  }

  static Demo::Shapes_var shapes(CORBA::ORB_ptr orb,
                                 const std::string &reference) {
    CORBA::Object_var obj = orb->string_to_object(reference.c_str());
    return Demo::Shapes::_unchecked_narrow(obj.in());
  }

  // Every call of the table through `s`.
  static void run_table(Demo::Shapes_ptr s) {
    for (size_t count : zot_test::shape_counts) {
      SCOPED_TRACE(std::to_string(count) + " points");
      Demo::Points_var back = s->echo_points(points(count));
      EXPECT_EQ(count, back->length());
      EXPECT_EQ(back->length(), first_wrong(back.in()));
      EXPECT_EQ(shape_long_long, s->last_of(points(count), shape_long_long));
    }
    for (CORBA::LongLong v : {CORBA::LongLong{0}, CORBA::LongLong{-1},
                              CORBA::LongLong{shape_long_long},
                              CORBA::LongLong{-0x7FFFFFFFFFFFFFFFLL - 1},
                              CORBA::LongLong{0x7FFFFFFFFFFFFFFFLL}})
      EXPECT_EQ(v, s->echo_longlong(v));
    const Demo::Point where = to_point(shape_point(5));
    try {
      s->reject(zot_test::rejected_code, zot_test::rejected_reason(), where);
      ADD_FAILURE() << "reject raised nothing";
    } catch (const Demo::Rejected &ex) {
      EXPECT_EQ(zot_test::rejected_code, ex.code);
      EXPECT_STREQ(zot_test::rejected_reason(), ex.reason.in());
      EXPECT_EQ(where.x, ex.where.x);
      EXPECT_EQ(where.y, ex.where.y);
      EXPECT_STREQ(where.tag.in(), ex.where.tag.in());
    }
  }

  // Every block size of the table echoed through `s`.
  static void run_octets(Demo::Shapes_ptr s) {
    for (size_t size : zot_test::octet_sizes) {
      SCOPED_TRACE(std::to_string(size) + " octets");
      Demo::Octets_var back = s->echo_octets(octets(size));
      EXPECT_EQ(size, back->length());
      EXPECT_EQ(back->length(), first_wrong_octet(back.in()));
    }
  }

  static inline CORBA::ORB_ptr orb_ = nullptr;
  static inline CORBA::ORB_ptr fragmenting_orb_ = nullptr;
};

// ------------------------------------------------ our client, omniORB server

class Our_Shapes_Client : public Shapes_Interop {
protected:
  void SetUp() override {
    if (!runnable(QEL_OMNI_SHAPES_SERVER))
      GTEST_SKIP() << "omniORB's Shapes server was not built";
    peer_ =
        std::make_unique<zot_test::Echo_Peer_Process>(QEL_OMNI_SHAPES_SERVER);
    ASSERT_FALSE(peer_->ior().empty()) << "the omniORB server did not start";
  }
  void TearDown() override {
    if (peer_ == nullptr || peer_->ior().empty())
      return;
    shapes(orb_, peer_->ior())->shutdown();
    EXPECT_EQ(peer_->wait_exit(), 0);
  }

  std::string corbaloc(const char *version) const {
    return std::string("corbaloc:iiop:") + version +
           "@127.0.0.1:" + std::to_string(peer_->port()) + "/Shapes";
  }

  std::unique_ptr<zot_test::Echo_Peer_Process> peer_;
};

// omniORB's replies above 8 KiB come in fragments in 1.1 and 1.2.
TEST_F(Our_Shapes_Client, EveryValueComesBackInEveryGiopVersion) {
  for (const char *version : versions) {
    SCOPED_TRACE(version);
    run_table(shapes(orb_, corbaloc(version)));
  }
}

// Our requests cut into 1.2 fragments (and sent whole in 1.0 and 1.1).
TEST_F(Our_Shapes_Client, OurFragmentedRequestsReachOmniORB) {
  for (const char *version : versions) {
    SCOPED_TRACE(version);
    run_table(shapes(fragmenting_orb_, corbaloc(version)));
  }
}

// Large octet blocks both ways, whole and cut into our 1.2 fragments.
TEST_F(Our_Shapes_Client, OctetsComeBackFromOmniORB) {
  for (CORBA::ORB_ptr orb : {orb_, fragmenting_orb_}) {
    for (const char *version : versions) {
      SCOPED_TRACE(std::string(version) + (orb == orb_ ? "" : " fragmenting"));
      run_octets(shapes(orb, corbaloc(version)));
    }
  }
}

// An Any read from its CDR form (little-endian).
CORBA::Any any_of(const qel_test::Bytes &octets) {
  ZOT_InputCDR in(reinterpret_cast<const char *>(octets.data()), octets.size(),
                  QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  CORBA::Any a;
  EXPECT_TRUE(in >> a);
  return a;
}

qel_test::Bytes written(const CORBA::Any &a) {
  ZOT_OutputCDR out(static_cast<size_t>(0), QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
  EXPECT_TRUE(out << a);
  ZOT_InputCDR in(out);
  return qel_test::Bytes(in.rd_ptr(), in.rd_ptr() + in.length());
}

// TypeCodes we write with indirections, to a TypeCode met again (an enum
// in two members, the structs of a chain standing for 753 KB written out
// in full; omniORB takes far too long over a deeper one), to an
// enclosing struct (a recursive type) and to the outermost alias (omniORB's
// SSeq as we read it), and a struct nested in one of the same empty id:
// omniORB reads each and echoes it, and it comes back as sent.
TEST_F(Our_Shapes_Client, OurTypeCodesComeBackFromOmniORB) {
  std::vector<std::pair<const char *, CORBA::Any>> anys;
  anys.emplace_back("empty ids", any_of(any_data("empty_ids.bin")));
  anys.emplace_back("SSeq", any_of(any_data("sseq.bin")));
  anys.emplace_back("chain of 12", any_of(doubling_any(12)));
  {
    CORBA::TypeCode_var const side(new ZOT::TypeCode::Dynamic_Enum(
        "IDL:Demo/Side:1.0", "Side",
        {CORBA::String_var("left"), CORBA::String_var("right")}, 2));
    std::vector<ZOT::TypeCode::Dynamic_Struct_Field> f;
    f.push_back({"from", side});
    f.push_back({"to", side});
    CORBA::TypeCode_var const edge(new ZOT::TypeCode::Dynamic_Struct(
        CORBA::tk_struct, "IDL:Demo/Edge:1.0", "Edge", std::move(f), 2));
    qel_test::LE value;
    value.u32(1).u32(0);
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    ASSERT_TRUE(out << edge.in());
    ASSERT_TRUE(out.write_octet_array(value.b.data(), value.b.size()));
    ZOT_InputCDR in(out);
    qel_test::Bytes edge_any(in.rd_ptr(), in.rd_ptr() + in.length());
    anys.emplace_back("Edge", any_of(edge_any));
  }
  {
    // struct Node { sequence<Node> kids; } holding [ { [] } ].
    auto *const node =
        new ZOT::TypeCode::Recursive_Struct(CORBA::tk_struct, "IDL:Node:1.0");
    CORBA::TypeCode_var const owned(node);
    CORBA::TypeCode_var const kids(new ZOT::TypeCode::Dynamic_Sequence(
        CORBA::tk_sequence, CORBA::TypeCode::_duplicate(node), 0));
    std::vector<ZOT::TypeCode::Dynamic_Struct_Field> f;
    f.push_back({"kids", kids});
    node->set_members("Node", f, 1U);
    ZOT_OutputCDR out(static_cast<size_t>(0),
                      QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN);
    ASSERT_TRUE(out << node);
    ASSERT_TRUE(out << CORBA::ULong{1});
    ASSERT_TRUE(out << CORBA::ULong{0});
    ZOT_InputCDR in(out);
    anys.emplace_back("Node", any_of(qel_test::Bytes(
                                  in.rd_ptr(), in.rd_ptr() + in.length())));
  }
  for (const char *version : versions) {
    Demo::Shapes_var s = shapes(orb_, corbaloc(version));
    for (const auto &a : anys) {
      SCOPED_TRACE(std::string(version) + " " + a.first);
      CORBA::Any_var back = s->echo_any(a.second);
      CORBA::TypeCode_var const sent = a.second.type();
      CORBA::TypeCode_var const got = back->type();
      EXPECT_TRUE(got->equal(sent.in()));
      EXPECT_EQ(written(back.in()), written(a.second));
    }
  }
}

// The lengths of `messages`: each within `max`, and more than one (a
// message was cut).
void expect_cut_within(const std::vector<size_t> &messages, size_t max) {
  EXPECT_GT(messages.size(), 1u);
  for (size_t i = 0; i < messages.size(); ++i)
    EXPECT_LE(messages[i], max) << "message " << i;
}

// Octets from the caller's own array are cut like any value: on the wire,
// seen through a relay, every request message fits the maximum, and
// omniORB joins the fragments.
TEST_F(Our_Shapes_Client, OurOctetRequestsFitTheMaximumOnTheWire) {
  zot_test::GIOP_Relay relay(peer_->port());
  ASSERT_NE(0, relay.port());
  Demo::Shapes_var s =
      shapes(fragmenting_orb_, "corbaloc:iiop:1.2@127.0.0.1:" +
                                   std::to_string(relay.port()) + "/Shapes");
  for (size_t size : {size_t{6000}, size_t{100 * 1024}}) {
    SCOPED_TRACE(size);
    Demo::Octets_var back = s->echo_octets(octets(size));
    EXPECT_EQ(size, back->length());
    EXPECT_EQ(back->length(), first_wrong_octet(back.in()));
  }
  expect_cut_within(relay.to_server(), 4096);
}

// ------------------------------------------------ omniORB client, our server

class Shapes_Servant : public POA_Demo::Shapes {
public:
  Demo::Points *echo_points(const Demo::Points &p) override {
    return new Demo::Points(p);
  }
  CORBA::LongLong last_of(const Demo::Points &p, CORBA::LongLong v) override {
    std::lock_guard<std::mutex> lock(lock_);
    last_points_ = p;
    return v;
  }
  CORBA::LongLong echo_longlong(CORBA::LongLong v) override { return v; }
  void reject(CORBA::Long code, const char *reason,
              const Demo::Point &where) override {
    throw Demo::Rejected(code, reason, where);
  }
  void shutdown() override {}
  Demo::Octets *echo_octets(const Demo::Octets &data) override {
    return new Demo::Octets(data);
  }
  CORBA::Any *echo_any(const CORBA::Any &a) override {
    return new CORBA::Any(a);
  }

  Demo::Points last_points() {
    std::lock_guard<std::mutex> lock(lock_);
    return last_points_;
  }

private:
  std::mutex lock_;
  Demo::Points last_points_;
};

class Omni_Shapes_Client : public Shapes_Interop {
protected:
  void SetUp() override {
    ASSERT_TRUE(server_.opened());
    ASSERT_TRUE(fragmenting_server_.opened());
    server_.add("Shapes", &servant_);
    fragmenting_server_.add("Shapes", &servant_);
  }

  static std::string corbaloc(const char *version, unsigned short port) {
    return std::string("corbaloc:iiop:") + version +
           "@127.0.0.1:" + std::to_string(port) + "/Shapes";
  }

  // omniORB's client running `command` ("table" or "anys") in `version`
  // against `port`.
  static void run_omni(const char *version, unsigned short port,
                       const char *command = "table",
                       const std::vector<std::string> &args = {}) {
    int status = -1;
    std::vector<std::string> words = {"-ORBmaxGIOPVersion", version,
                                      corbaloc(version, port), command};
    words.insert(words.end(), args.begin(), args.end());
    const std::string output =
        qel_test::run_program(QEL_OMNI_SHAPES_CLIENT, words, status);
    EXPECT_EQ(0, status) << output;
  }

  Shapes_Servant servant_; // outlives the servers that serve it
  zot_test::Echo_Test_Server server_;
  // Our replies cut into 1.2 fragments of at most 4 KiB.
  zot_test::Echo_Test_Server fragmenting_server_{4096};
};

// omniORB's requests above 8 KiB come in fragments in 1.1 and 1.2; the
// second server's replies are cut into 1.2 fragments.
TEST_F(Omni_Shapes_Client, EveryValueComesBackInEveryGiopVersion) {
  if (!runnable(QEL_OMNI_SHAPES_CLIENT))
    GTEST_SKIP() << "omniORB's Shapes client was not built";
  for (const zot_test::Echo_Test_Server *server :
       {&server_, &fragmenting_server_}) {
    for (const char *version : versions) {
      SCOPED_TRACE(std::string(version) +
                   (server == &server_ ? "" : " fragmenting"));
      run_omni(version, server->port());
    }
  }
}

// Anys whose TypeCodes omniORB writes with a TypeCode met again as an
// indirection (two members of one enum, two of one sequence typedef, a
// union's discriminator used again in its branches) and with the default
// index -2, echoed by our server: each comes back to omniORB unchanged.
TEST_F(Omni_Shapes_Client, AnysWithRepeatedTypeCodesComeBack) {
  if (!runnable(QEL_OMNI_SHAPES_CLIENT))
    GTEST_SKIP() << "omniORB's Shapes client was not built";
  for (const char *version : versions) {
    SCOPED_TRACE(version);
    run_omni(version, server_.port(), "anys");
  }
}

// Anys whose TypeCodes omniORB's client reads from their CDR form and
// sends: a struct nested in one of the same empty id, omniORB's SSeq
// (members referring to the outermost alias, an enum of 2,000
// enumerators) and a chain whose shared structs stand for 753 KB written
// out in full. Each comes back to omniORB with an equal TypeCode and the
// same value.
TEST_F(Omni_Shapes_Client, PeerTypeCodesComeBackUnchanged) {
  if (!runnable(QEL_OMNI_SHAPES_CLIENT))
    GTEST_SKIP() << "omniORB's Shapes client was not built";
  qel_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string chain = dir.file("chain.bin");
  {
    const qel_test::Bytes b = doubling_any(12);
    std::ofstream out(chain, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()),
              static_cast<std::streamsize>(b.size()));
  }
  const std::string data =
      std::string(QEL_SOURCE_DIR) + "/tests/zot/any_typecode/data/";
  for (const char *version : versions) {
    SCOPED_TRACE(version);
    run_omni(version, server_.port(), "captured",
             {data + "empty_ids.bin", data + "sseq.bin", chain});
  }
}

// Large octet blocks through our server from our own client, over TCP,
// with replies whole and cut into 1.2 fragments.
TEST_F(Omni_Shapes_Client, OctetsComeBackFromOurServer) {
  for (const zot_test::Echo_Test_Server *server :
       {&server_, &fragmenting_server_}) {
    for (const char *version : versions) {
      SCOPED_TRACE(std::string(version) +
                   (server == &server_ ? "" : " fragmenting"));
      run_octets(shapes(orb_, corbaloc(version, server->port())));
    }
  }
}

// A reply of octets, the request's own octets sent back from the block
// they were read into, is cut like any value: through a relay, every reply
// message to omniORB's client and to ours fits the maximum, and so does
// every request of ours.
TEST_F(Omni_Shapes_Client, OurOctetRepliesFitTheMaximumOnTheWire) {
  zot_test::GIOP_Relay relay(fragmenting_server_.port());
  ASSERT_NE(0, relay.port());
  if (runnable(QEL_OMNI_SHAPES_CLIENT)) {
    run_omni("1.2", relay.port());
    expect_cut_within(relay.to_client(), 4096);
  }
  zot_test::GIOP_Relay own(fragmenting_server_.port());
  run_octets(shapes(fragmenting_orb_, corbaloc("1.2", own.port())));
  expect_cut_within(own.to_client(), 4096);
  expect_cut_within(own.to_server(), 4096);
}

// Bytes omniORB's client wrote once (GIOP 1.1, little-endian), replayed on
// a raw socket: last_of with the points of the table, the first one's tag
// changed, and the long long after them. In the first capture the long
// long is all the last Fragment holds, after 4 octets of padding counted
// from that Fragment's header; in the second strings run across Fragments.
TEST_F(Omni_Shapes_Client, CapturedOmniORBFragmentsReadAsOmniORBWroteThem) {
  const struct {
    const char *file;
    size_t count;
    std::string first_tag;
  } cases[] = {
      {"omniORB_GIOP11_last_of_long_long_at_fragment_start.bin", 284,
       std::string(8, '#')},
      {"omniORB_GIOP11_last_of_1200_points.bin", 1200, shape_point(0).tag},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/tests/zot/giop/data/" +
                         c.file,
                     std::ios::binary);
    const qel_test::Bytes capture((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    ASSERT_FALSE(capture.empty());
    zot_test::Raw_Client client(server_.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(capture));
    const qel_test::Bytes reply = client.next_message();
    // A 1.1 reply in our order: no contexts, the id, NO_EXCEPTION, then
    // the long long 8-aligned at 24.
    ASSERT_EQ(32u, reply.size());
    ASSERT_EQ(1, reply[6] & 1) << "little-endian";
    EXPECT_EQ(0u, reply[20]) << "NO_EXCEPTION";
    CORBA::ULongLong v = 0;
    for (int i = 7; i >= 0; --i)
      v = v << 8 | reply[24 + i];
    EXPECT_EQ(static_cast<CORBA::ULongLong>(shape_long_long), v);
    Demo::Points got = servant_.last_points();
    ASSERT_EQ(c.count, got.length());
    EXPECT_STREQ(c.first_tag.c_str(), got[0].tag.in());
    got[0].tag = shape_point(0).tag.c_str();
    EXPECT_EQ(c.count, first_wrong(got));
  }
}

} // namespace
